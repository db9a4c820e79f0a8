#!/usr/bin/env bash
# Runs a test program against a sound server of its own, so that the suites that play, record
# or kill servers can run side by side: a private PulseAudio with a null sink, or with
# SORVELIN_SOUND_SERVER=pipewire a private PipeWire with its PulseAudio service. The server
# ends with this script, also when the test program dies.
#   withownserver.sh PROGRAM [ARGUMENTS...]
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"
dir="$(mktemp -d "${TMPDIR:-/tmp}/sorvelin-server.XXXXXX")"
case "${SORVELIN_SOUND_SERVER:-pulseaudio}" in
pipewire)
    source "$ROOT/tools/pipewire.sh"
    trap 'stop_pipewire; rm -rf "$dir"' EXIT
    start_pipewire "$dir" || exit 1
    ;;
*)
    source "$ROOT/tools/soundserver.sh"
    trap 'stop_sound_server; rm -rf "$dir"' EXIT
    start_sound_server "$dir" >/dev/null || exit 1
    ;;
esac
"$@"
