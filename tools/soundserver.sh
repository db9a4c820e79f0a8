# Starts a private PulseAudio server with a null sink as default, for tests and benchmarks.
# Source it; it exports the client variables and defines stop_sound_server. The server also
# ends with the shell that started it, should that shell die without stopping it.
start_sound_server() { # start_sound_server DIR
    PULSE_DIR="$1"
    mkdir -p "$PULSE_DIR"
    printf 'autospawn = no\n' >"$PULSE_DIR/client.conf"
    env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
        XDG_RUNTIME_DIR="$PULSE_DIR" XDG_CONFIG_HOME="$PULSE_DIR" XDG_STATE_HOME="$PULSE_DIR" \
        PULSE_RUNTIME_PATH="$PULSE_DIR" PULSE_STATE_PATH="$PULSE_DIR" HOME="$PULSE_DIR" \
        setpriv --pdeathsig TERM \
        pulseaudio --daemonize=no --use-pid-file=no --system=no -n --exit-idle-time=-1 \
        --disallow-exit --load="module-null-sink sink_name=null" \
        --load="module-native-protocol-unix socket=$PULSE_DIR/native auth-anonymous=1" \
        >"$PULSE_DIR/server.log" 2>&1 &
    PULSE_PID=$!
    export PULSE_SERVER="unix:$PULSE_DIR/native" PULSE_COOKIE="$PULSE_DIR/cookie"
    export PULSE_CLIENTCONFIG="$PULSE_DIR/client.conf" PULSE_DIR PULSE_PID
    export SORVELIN_SERVER_PIDS="$PULSE_PID"
    for _ in $(seq 100); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.1
    done
    pactl info >/dev/null 2>&1 || { cat "$PULSE_DIR/server.log"; return 1; }
    pactl set-default-sink null
}

stop_sound_server() {
    [ -n "${PULSE_PID:-}" ] || return 0
    kill "$PULSE_PID" 2>/dev/null || true
    wait "$PULSE_PID" 2>/dev/null || true
    PULSE_PID=""
}
