#!/usr/bin/env bash
# Builds the player and runs every test: the unit and window tests on Qt's offscreen
# platform, the playback tests each against a private PulseAudio server with a null sink; the
# playback, device and fault suites again on PipeWire (SORVELIN_PIPEWIRE=0 skips it); the
# window suite on a headless Wayland compositor (SORVELIN_WAYLAND=0 skips it); the seek bar
# read and set by a real AT-SPI client; then the packaging check (tests/install/check_install.sh); then the same suite built with
# AddressSanitizer and UndefinedBehaviorSanitizer; then each libFuzzer target for
# SORVELIN_FUZZ_SECONDS (60) seconds. Exits non-zero on any failure.
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$ROOT/tools/deps.sh" "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

BUILD_DIR="${SORVELIN_BUILD_DIR:-$ROOT/build/test}"
# The benchmarks are built and run by bench/run.sh; no pass here runs them.
build "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVELIN_TESTS=ON -DSORVELIN_BENCH=OFF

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
unset DISPLAY WAYLAND_DISPLAY

# Counts the tests of a ctest run for the closing line.
count_tests() { ctest --test-dir "$1" -N | sed -n 's/^Total Tests: //p'; }

echo "== Tests"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)"
passed=$(count_tests "$BUILD_DIR")

# The same playback, device, fault and restart suites on PipeWire's PulseAudio service: each suite
# starts a private PipeWire of its own, and ends exactly what it started.
if [ "${SORVELIN_PIPEWIRE:-1}" != 0 ]; then
    echo "== Playback, device, fault and restart suites on PipeWire"
    SORVELIN_SOUND_SERVER=pipewire ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" \
        -R '^(tst_mediadevice|tst_playback|tst_faults|tst_serverrestart)$'
    passed=$((passed + 4))
fi

# The window suite under a headless Wayland compositor of its own, drawing with the CPU and
# letting clients take screenshots; then the real program on it, which must keep to shared
# memory. Not the folder dialog's suite: Qt 6.4's Wayland client crashes drawing a focused
# line edit's cursor where the compositor has no input seat, as the headless one has none.
if [ "${SORVELIN_WAYLAND:-1}" != 0 ]; then
    echo "== Window suite on Wayland (weston, headless)"
    (
        WAYLAND_RUNTIME="$RUN_DIR/wayland"
        mkdir -p -m 700 "$WAYLAND_RUNTIME"
        XDG_RUNTIME_DIR="$WAYLAND_RUNTIME" setpriv --pdeathsig TERM \
            weston --backend=headless-backend.so --use-pixman --debug \
            --socket=wayland-sorvelin --idle-time=0 \
            >"$RUN_DIR/weston.log" 2>&1 &
        WESTON_PID=$!
        trap 'kill "$WESTON_PID" 2>/dev/null; wait "$WESTON_PID" 2>/dev/null' EXIT
        for _ in $(seq 100); do [ -S "$WAYLAND_RUNTIME/wayland-sorvelin" ] && break; sleep 0.1; done
        for suite in tst_mainwindow tst_clock tst_infocommands tst_errorhandler; do
            XDG_RUNTIME_DIR="$WAYLAND_RUNTIME" WAYLAND_DISPLAY=wayland-sorvelin QT_QPA_PLATFORM=wayland \
                "$BUILD_DIR/tests/$suite" -silent
        done
        XDG_RUNTIME_DIR="$WAYLAND_RUNTIME" WAYLAND_DISPLAY=wayland-sorvelin QT_QPA_PLATFORM=wayland \
            SORVELIN_TEST_COMPOSITOR=1 \
            "$BUILD_DIR/tests/tst_commandline" -silent onWaylandTheWindowKeepsToSharedMemory
    )
    passed=$((passed + 5))
fi

echo "== The seek bar over AT-SPI (Xvfb, at-spi2-core's bus, pyatspi)"
"$ROOT/tests/a11y/check_atspi.sh" "$BUILD_DIR"
passed=$((passed + 1))

echo "== Packaging: installed tree, validators, Debian package"
"$ROOT/tests/install/check_install.sh" "$BUILD_DIR"
passed=$((passed + 1))

echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_DIR="$ROOT/build/asan"
build "$ASAN_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVELIN_SANITIZE=ON -DSORVELIN_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$ASAN_DIR" --output-on-failure -j "$(nproc)"
passed=$((passed + $(count_tests "$ASAN_DIR")))

echo "== Fuzzing, ${SORVELIN_FUZZ_SECONDS:-60} s a target"
FUZZ_DIR="$ROOT/build/fuzz"
# Only the targets and the layers they take: the rest of the tree is built and tested above.
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSORVELIN_FUZZ=ON -DSORVELIN_TESTS=OFF -DSORVELIN_BENCH=OFF >/dev/null
cmake --build "$FUZZ_DIR" -j "$(nproc)" --target fuzz_tagreader fuzz_decoder
# Crash, leak and timeout inputs are kept under build/fuzz-artifacts/TARGET/, and the seed is
# printed, so that a failure can be replayed (SORVELIN_FUZZ_SEED=N repeats a run's search).
SEED="${SORVELIN_FUZZ_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}"
for target in tagreader decoder; do
    found="$RUN_DIR/fuzz-$target"
    artifacts="$ROOT/build/fuzz-artifacts/$target"
    mkdir -p "$found" "$artifacts"
    # New inputs go to a scratch folder; the committed seeds are only read.
    log="$ROOT/build/fuzz-artifacts/$target.log"
    echo "fuzz_$target: seed $SEED"
    if (cd "$RUN_DIR" && "$FUZZ_DIR/tests/fuzz/fuzz_$target" -seed="$SEED" \
            -max_total_time="${SORVELIN_FUZZ_SECONDS:-60}" -timeout=25 -rss_limit_mb=2048 \
            -artifact_prefix="$artifacts/" -print_final_stats=1 \
            "$found" "$ROOT/tests/fuzz/corpus/$target" >"$log" 2>&1); then
        passed=$((passed + 1))
        echo "fuzz_$target: $(grep -E '^Done' "$log") $(grep -E 'stat::number_of_executed_units|stat::average_exec_per_sec' "$log" | tr '\n' ' ')"
    else
        tail -60 "$log"
        echo "fuzz_$target failed (seed $SEED); the inputs it found are kept:"
        for input in "$artifacts"/*; do
            [ -f "$input" ] && echo "  replay: $FUZZ_DIR/tests/fuzz/fuzz_$target '$input'"
        done
        echo "  search again: SORVELIN_FUZZ_SEED=$SEED ./tools/test.sh   (log: $log)"
        exit 1
    fi
done

# Every step above stops the script on a failure, so reaching here means all passed.
echo "all: $passed passed, 0 failed"
