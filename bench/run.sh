#!/usr/bin/env bash
# Builds and runs the benchmarks: listing and start-up need nothing more; playback runs
# against a private PulseAudio server with a null sink. Pass "listing", "startup" or
# "playback [start|position|steady|pause|resume|repeat|handover|load|tags|cpu|calls|stall|hang|memory]" or "idle" to
# run one. The CPU and idle benchmarks show the player's window on X (on DISPLAY, or on an Xvfb
# of its own) and on a headless Wayland compositor of their own.
# SORVELIN_SOUND_SERVER=pipewire plays on a private PipeWire instead of PulseAudio.
set -euo pipefail
source "$(dirname "$0")/../tools/common.sh"
"$ROOT/tools/deps.sh" "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" audacious audacious-plugins
BUILD_DIR="$ROOT/build/bench"
build "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DSORVELIN_TESTS=ON -DSORVELIN_BENCH=ON
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" DBUS_SESSION_BUS_ADDRESS=disabled:
what="${1:-all}"
if [ "$what" = all ] || [ "$what" = listing ]; then
    echo "== FillMp3List against the bare directory read"
    "$BUILD_DIR/bench/bench_listing"
fi
if [ "$what" = all ] || [ "$what" = startup ]; then
    echo; "$BUILD_DIR/bench/bench_startup"
fi
if [ "$what" = all ] || [ "$what" = playback ] || [ "$what" = idle ]; then
    RUN_DIR="$(mktemp -d /tmp/sorvelin-bench.XXXXXX)"
    XVFB_PID=""
    WESTON_PID=""
    STOP_SERVER=true
    cleanup() {
        if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null; fi
        if [ -n "$WESTON_PID" ]; then kill "$WESTON_PID" 2>/dev/null; wait "$WESTON_PID" 2>/dev/null; fi
        "$STOP_SERVER"
        rm -rf "$RUN_DIR"
    }
    trap cleanup EXIT
    if [ "${SORVELIN_SOUND_SERVER:-pulseaudio}" = pipewire ]; then
        source "$ROOT/tools/pipewire.sh"
        STOP_SERVER=stop_pipewire
        start_pipewire "$RUN_DIR/pipewire"
    else
        source "$ROOT/tools/soundserver.sh"
        STOP_SERVER=stop_sound_server
        start_sound_server "$RUN_DIR/pulse"
    fi
    pactl info | sed -n 's/^Server Name: /sound server: /p'
    export XDG_RUNTIME_DIR="$RUN_DIR"
    # The CPU benchmark shows the player's window on X: an X server of its own where there is
    # none, ended with this script.
    if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
        setpriv --pdeathsig TERM Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
            3>"$RUN_DIR/display" >"$RUN_DIR/xvfb.log" 2>&1 &
        XVFB_PID=$!
        for _ in $(seq 100); do [ -s "$RUN_DIR/display" ] && break; sleep 0.1; done
        export DISPLAY=":$(head -1 "$RUN_DIR/display")"
    fi
    # The CPU and idle benchmarks show the window on Wayland as well: a headless compositor of
    # their own, ended with this script.
    if command -v weston >/dev/null; then
        setpriv --pdeathsig TERM weston --backend=headless-backend.so --socket=sorvelin-bench \
            --idle-time=0 >"$RUN_DIR/weston.log" 2>&1 &
        WESTON_PID=$!
        for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/sorvelin-bench" ] && break; sleep 0.1; done
        export SORVELIN_BENCH_WAYLAND=sorvelin-bench
    fi
    if [ "$what" = idle ]; then
        "$BUILD_DIR/bench/bench_idle"
    else
        "$BUILD_DIR/bench/bench_playback" ${2:-}
        if [ "$what" = all ]; then "$BUILD_DIR/bench/bench_idle"; fi
    fi
fi
