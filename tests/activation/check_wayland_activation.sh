#!/usr/bin/env bash
# A launcher's activation token on Wayland, on a headless sway of this check's own (weston 10
# has no xdg_activation_v1), with windows brought up as smart activation has it: the player
# runs on a session bus of its own, another window takes the focus, and a second start with
# no token leaves the focus there, while one with a token the compositor gave (as a launcher
# gets it) brings the player's window to the front. Everything it starts ends with it.
#   check_wayland_activation.sh PROGRAM TOKEN_HELPER
set -euo pipefail
PROGRAM="$1"
TOKEN="$2"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/sorvelin-activation.XXXXXX")"
PIDS=()
cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
    echo "check_wayland_activation: $*" >&2
    tail -5 "$WORK/sway.log" >&2 || true
    exit 1
}

# sway refuses to run as root: as root, the compositor runs as nobody, in a folder of its own.
COMPOSITOR="$WORK/compositor"
mkdir -p -m 700 "$COMPOSITOR"
AS_USER=()
if [ "$(id -u)" -eq 0 ]; then
    chmod 711 "$WORK" # the compositor reaches its own folder through it
    chown 65534:65534 "$COMPOSITOR"
    AS_USER=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
printf 'focus_on_window_activation smart\noutput HEADLESS-1 resolution 1024x768\n' \
    >"$WORK/sway.conf"
env -u WAYLAND_DISPLAY -u DISPLAY -u SWAYSOCK XDG_RUNTIME_DIR="$COMPOSITOR" HOME="$COMPOSITOR" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    setpriv --pdeathsig TERM "${AS_USER[@]}" sway -c "$WORK/sway.conf" >"$WORK/sway.log" 2>&1 &
PIDS+=($!)
socket=""
for _ in $(seq 100); do
    socket="$(find "$COMPOSITOR" -maxdepth 1 -type s -name 'wayland-[0-9]*' | head -1)"
    ipc="$(find "$COMPOSITOR" -maxdepth 1 -type s -name 'sway-ipc.*' | head -1)"
    [ -n "$socket" ] && [ -n "$ipc" ] && break
    sleep 0.1
done
[ -n "$socket" ] || fail "sway did not start"
export WAYLAND_DISPLAY="$socket" SWAYSOCK="$ipc"

setpriv --pdeathsig TERM dbus-daemon --session --nofork --nopidfile --print-address=3 \
    3>"$WORK/bus" 2>"$WORK/bus.log" &
PIDS+=($!)
for _ in $(seq 100); do [ -s "$WORK/bus" ] && break; sleep 0.1; done
BUS="$(head -n 1 "$WORK/bus")"
export XDG_RUNTIME_DIR="$WORK/runtime" HOME="$WORK/home" QT_QPA_PLATFORM=wayland
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$HOME" "$WORK/tracks"
unset DISPLAY XDG_ACTIVATION_TOKEN DESKTOP_STARTUP_ID

# The pid of the window that has the focus, or nothing.
focused() {
    swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node):
    if node.get("focused") and node.get("pid"):
        print(node["pid"])
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))'
}
await_focus() { # await_focus PID WHAT
    for _ in $(seq 100); do [ "$(focused)" = "$1" ] && return 0; sleep 0.1; done
    fail "$2 (the focus is on $(focused || true))"
}

DBUS_SESSION_BUS_ADDRESS="$BUS" setpriv --pdeathsig TERM "$PROGRAM" "$WORK/tracks" \
    >"$WORK/player.log" 2>&1 &
PLAYER=$!
PIDS+=($PLAYER)
await_focus "$PLAYER" "the player's window did not show"
# Another window, with no bus: a player of its own, which takes the focus.
DBUS_SESSION_BUS_ADDRESS=disabled: setpriv --pdeathsig TERM "$PROGRAM" "$WORK/tracks" \
    >"$WORK/other.log" 2>&1 &
OTHER=$!
PIDS+=($OTHER)
await_focus "$OTHER" "the other window did not take the focus"

DBUS_SESSION_BUS_ADDRESS="$BUS" "$PROGRAM" || fail "a second start without a token failed"
sleep 1 # what must not happen: a raise that the compositor was not asked for with a token
[ "$(focused)" = "$OTHER" ] || fail "a second start without a token took the focus"

token="$("$TOKEN")" || fail "the compositor gave no token"
DBUS_SESSION_BUS_ADDRESS="$BUS" XDG_ACTIVATION_TOKEN="$token" "$PROGRAM" ||
    fail "a second start with a token failed"
await_focus "$PLAYER" "a second start with a token did not bring the player to the front"

# A second start with a track does the same.
await_other() { swaymsg "[pid=$OTHER] focus" >/dev/null; await_focus "$OTHER" "$1"; }
await_other "the other window did not take the focus back"
token="$("$TOKEN")" || fail "the compositor gave no token"
DBUS_SESSION_BUS_ADDRESS="$BUS" XDG_ACTIVATION_TOKEN="$token" "$PROGRAM" "$WORK/tracks" ||
    fail "a second start with a folder and a token failed"
await_focus "$PLAYER" "a second start with a folder and a token did not bring the player up"
echo "check_wayland_activation: the token brought the running player to the front"
