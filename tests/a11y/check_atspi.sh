#!/usr/bin/env bash
# The seek bar as assistive technology sees it, over AT-SPI with a real client: an Xvfb, a
# session bus and an accessibility bus of this check's own (at-spi2-core's launcher), the
# player's slider read and set by pyatspi, and the bar's suite's check that its value is told
# no more often than it moves, on a bridge that is on. Everything it starts ends with it.
#   check_atspi.sh BUILD_DIR
set -euo pipefail
BUILD_DIR="$1"
HERE="$(cd "$(dirname "$0")" && pwd)"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/sorvelin-atspi.XXXXXX")"
PIDS=()
cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT

setpriv --pdeathsig TERM Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$WORK/display" 2>"$WORK/xvfb.log" &
PIDS+=($!)
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$WORK/display")"
setpriv --pdeathsig TERM dbus-daemon --session --nofork --nopidfile --print-address=3 \
    3>"$WORK/bus" 2>"$WORK/bus.log" &
PIDS+=($!)
for _ in $(seq 100); do [ -s "$WORK/bus" ] && break; sleep 0.1; done
export DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$WORK/bus")"
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
setpriv --pdeathsig TERM /usr/libexec/at-spi-bus-launcher --launch-immediately \
    >"$WORK/launcher.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        >/dev/null 2>&1 && break
    sleep 0.1
done
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
export GTK_MODULES= NO_AT_BRIDGE=

fail() {
    echo "check_atspi: $*" >&2
    for log in "$WORK"/*.log; do echo "--- $log"; tail -20 "$log"; done >&2
    exit 1
}

# The bar's own suite, with the bridge on: what it tells, and how often.
"$BUILD_DIR/tests/tst_progressbar" screenReadersSeeASliderThatSeeks \
    itsValueIsToldNoMoreOftenThanItMoves || fail "the bar's suite failed on the bridge"

# A 30 s track, played by the real program; the client sets the bar to 20 s.
/usr/bin/python3 - "$WORK/tone.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(22050)
    w.writeframes(b"".join(struct.pack("<h", int(3000 * math.sin(i * 440 * 2 * math.pi / 22050)))
                           for i in range(22050 * 30)))
PY
lame --quiet -b 64 "$WORK/tone.wav" "$WORK/tone.mp3"
"$BUILD_DIR/sorvelin" "$WORK/tone.mp3" >"$WORK/player.log" 2>&1 &
PLAYER=$!
PIDS+=("$PLAYER")
/usr/bin/python3 "$HERE/read_seek_bar.py" 20 >"$WORK/seen.txt" 2>"$WORK/client.log" ||
    fail "the client found no seek bar: $(cat "$WORK/seen.txt")"
cat "$WORK/seen.txt"
grep -qx "role: slider" "$WORK/seen.txt" || fail "not a slider"
grep -qx "minimum: 0" "$WORK/seen.txt" || fail "its minimum is not 0"
grep -qx "maximum: 30" "$WORK/seen.txt" || fail "its maximum is not the track's 30 s"
after="$(sed -n 's/^after setting: //p' "$WORK/seen.txt")"
[ -n "$after" ] && [ "$after" -ge 20 ] && [ "$after" -lt 26 ] ||
    fail "setting its value to 20 s did not seek there (it reads $after)"
echo "check_atspi: 1 passed"
