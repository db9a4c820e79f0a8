#!/usr/bin/env bash
# Builds the player and starts it.
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$ROOT/tools/deps.sh" "${BUILD_PACKAGES[@]}"
build "$ROOT/build/release" -DCMAKE_BUILD_TYPE=Release -DSORVELIN_TESTS=OFF -DSORVELIN_BENCH=OFF
exec "$ROOT/build/release/sorvelin"
