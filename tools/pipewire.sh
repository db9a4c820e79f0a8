# Starts a private PipeWire with its PulseAudio service and WirePlumber, a null sink as the
# default, for tests and benchmarks. Source it; it exports the same client variables as
# soundserver.sh and defines stop_pipewire, which ends exactly what it started.
start_pipewire() { # start_pipewire DIR
    PW_DIR="$1"
    mkdir -p -m 700 "$PW_DIR/runtime"
    printf 'autospawn = no\n' >"$PW_DIR/client.conf"
    dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=2 \
        >"$PW_DIR/bus.address" 2>"$PW_DIR/bus.pid"
    PW_BUS_PID="$(cat "$PW_DIR/bus.pid")"
    local env=(env -u DISPLAY XDG_RUNTIME_DIR="$PW_DIR/runtime" XDG_CONFIG_HOME="$PW_DIR"
               XDG_STATE_HOME="$PW_DIR" HOME="$PW_DIR" PULSE_RUNTIME_PATH="$PW_DIR/runtime/pulse"
               DBUS_SESSION_BUS_ADDRESS="$(cat "$PW_DIR/bus.address")")
    "${env[@]}" pipewire >"$PW_DIR/pipewire.log" 2>&1 &
    PW_PIDS=($!)
    for _ in $(seq 50); do [ -S "$PW_DIR/runtime/pipewire-0" ] && break; sleep 0.1; done
    "${env[@]}" wireplumber >"$PW_DIR/wireplumber.log" 2>&1 &
    PW_PIDS+=($!)
    "${env[@]}" pipewire-pulse >"$PW_DIR/pipewire-pulse.log" 2>&1 &
    PW_PIDS+=($!)
    export PULSE_SERVER="unix:$PW_DIR/runtime/pulse/native" PULSE_COOKIE="$PW_DIR/cookie"
    export PULSE_CLIENTCONFIG="$PW_DIR/client.conf" SORVELIN_SERVER_PIDS="${PW_PIDS[*]}"
    for _ in $(seq 100); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.1
    done
    pactl info >/dev/null 2>&1 || { tail -20 "$PW_DIR"/*.log; return 1; }
    pactl load-module module-null-sink sink_name=null >/dev/null
    pactl set-default-sink null
}

stop_pipewire() {
    local pid
    for pid in "${PW_PIDS[@]:-}"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null
    done
    for pid in "${PW_PIDS[@]:-}"; do
        [ -n "$pid" ] && wait "$pid" 2>/dev/null
    done
    [ -n "${PW_BUS_PID:-}" ] && kill "$PW_BUS_PID" 2>/dev/null
    PW_PIDS=()
    PW_BUS_PID=""
    return 0
}
