#!/usr/bin/env bash
# Builds the player and starts it; arguments go to the player (sorvelin --help).
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$ROOT/tools/deps.sh" "${BUILD_PACKAGES[@]}"
build "$ROOT/build/release" -DCMAKE_BUILD_TYPE=Release -DSORVELIN_TESTS=OFF -DSORVELIN_BENCH=OFF
exec "$ROOT/build/release/sorvelin" "$@"
