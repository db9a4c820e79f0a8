# Starts a private PipeWire with its PulseAudio service and WirePlumber, a null sink as the
# default, for tests and benchmarks. Source it; it exports the same client variables as
# soundserver.sh and defines stop_pipewire, which ends exactly what it started. Each process
# also ends with the shell that started it, should that shell die without stopping them.
# Works with or without systemd-logind; where the server cannot be set up, start_pipewire says
# which part failed, shows that part's log and returns 1.
start_pipewire() { # start_pipewire DIR
    PW_DIR="$1"
    PW_PIDS=()
    mkdir -p -m 700 "$PW_DIR/runtime"
    printf 'autospawn = no\n' >"$PW_DIR/client.conf"
    # No Bluetooth: its part of WirePlumber watches seats through systemd-logind, and where
    # there is none (a container, a chroot) WirePlumber then never names a default sink.
    mkdir -p "$PW_DIR/wireplumber/bluetooth.lua.d"
    : >"$PW_DIR/wireplumber/bluetooth.lua.d/90-enable-all.lua"

    # A folder used before (a server started again): what the last run left must not look
    # ready before this run has made it.
    rm -f "$PW_DIR/bus.address" "$PW_DIR/runtime/pipewire-0" "$PW_DIR/runtime/pipewire-0-manager" \
        "$PW_DIR/runtime/pulse/native"
    setpriv --pdeathsig TERM dbus-daemon --session --nofork --nopidfile --print-address=1 \
        >"$PW_DIR/bus.address" 2>"$PW_DIR/bus.log" &
    PW_BUS_PID=$!
    _pw_wait "the session bus for WirePlumber (dbus-daemon)" "$PW_DIR/bus.log" \
        test -s "$PW_DIR/bus.address" || return 1
    local env=(env -u DISPLAY XDG_RUNTIME_DIR="$PW_DIR/runtime" XDG_CONFIG_HOME="$PW_DIR"
               XDG_STATE_HOME="$PW_DIR" HOME="$PW_DIR" PULSE_RUNTIME_PATH="$PW_DIR/runtime/pulse"
               DBUS_SESSION_BUS_ADDRESS="$(head -1 "$PW_DIR/bus.address")"
               setpriv --pdeathsig TERM)
    "${env[@]}" pipewire >"$PW_DIR/pipewire.log" 2>&1 &
    PW_PIDS+=($!)
    _pw_wait "pipewire's socket" "$PW_DIR/pipewire.log" test -S "$PW_DIR/runtime/pipewire-0" ||
        return 1
    "${env[@]}" wireplumber >"$PW_DIR/wireplumber.log" 2>&1 &
    PW_PIDS+=($!)
    "${env[@]}" pipewire-pulse >"$PW_DIR/pipewire-pulse.log" 2>&1 &
    PW_PIDS+=($!)
    export PULSE_SERVER="unix:$PW_DIR/runtime/pulse/native" PULSE_COOKIE="$PW_DIR/cookie"
    export PULSE_CLIENTCONFIG="$PW_DIR/client.conf" SORVELIN_SERVER_PIDS="${PW_PIDS[*]}"
    _pw_wait "pipewire-pulse, the PulseAudio service" "$PW_DIR/pipewire-pulse.log" \
        pactl info || return 1
    pactl load-module module-null-sink sink_name=null >/dev/null ||
        { _pw_failed "the null sink (pactl load-module module-null-sink)" \
              "$PW_DIR/pipewire-pulse.log"; return 1; }
    # WirePlumber keeps the default sink; it can be set once it has seen the new sink.
    _pw_wait "a default sink (WirePlumber did not take 'null' as the default)" \
        "$PW_DIR/wireplumber.log" _pw_default_is_null || return 1
}

_pw_default_is_null() {
    pactl set-default-sink null 2>/dev/null &&
        [ "$(pactl get-default-sink 2>/dev/null)" = null ]
}

# _pw_wait WHAT LOG COMMAND...: runs COMMAND until it succeeds, for 10 s at most.
_pw_wait() {
    local what="$1" log="$2"
    shift 2
    for _ in $(seq 100); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    _pw_failed "$what" "$log"
    return 1
}

_pw_failed() {
    echo "The private PipeWire could not be set up: no $1." >&2
    echo "Its log, $2:" >&2
    tail -20 "$2" >&2
}

stop_pipewire() {
    local pid
    for pid in "${PW_PIDS[@]:-}"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null
    done
    for pid in "${PW_PIDS[@]:-}"; do
        [ -n "$pid" ] && wait "$pid" 2>/dev/null
    done
    if [ -n "${PW_BUS_PID:-}" ]; then
        kill "$PW_BUS_PID" 2>/dev/null || true
        wait "$PW_BUS_PID" 2>/dev/null || true
    fi
    PW_PIDS=()
    PW_BUS_PID=""
    return 0
}
