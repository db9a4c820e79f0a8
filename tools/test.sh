#!/usr/bin/env bash
# Builds the player and runs every test: the unit and window tests on Qt's offscreen
# platform, the playback tests against a private PulseAudio server with a null sink.
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$ROOT/tools/deps.sh" "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

BUILD_DIR="${SORVELIN_BUILD_DIR:-$ROOT/build/test}"
build "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVELIN_TESTS=ON

RUN_DIR="$(mktemp -d /tmp/sorvelin-test.XXXXXX)"
source "$ROOT/tools/soundserver.sh"
cleanup() {
    stop_sound_server
    rm -rf "$RUN_DIR"
}
trap cleanup EXIT
start_sound_server "$RUN_DIR/pulse"
export SORVELIN_REQUIRE_SOUND=1 QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled:
export XDG_RUNTIME_DIR="$RUN_DIR/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY

ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)"
