#!/usr/bin/env bash
# The packaging check: installs a build into a scratch DESTDIR under a prefix with a space,
# runs the distributions' validators on what was installed, starts the staged bin/sorvelin
# and reads its window through the probe plugin; then builds the Debian package and checks
# its contents, its Depends and lintian's verdict.
#
#   check_install.sh BUILD_DIR    (a configured and built tree with the tests)
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD_DIR="$(cd "$1" && pwd)"
WORK="$(mktemp -d /tmp/sorvelin-install.XXXXXX)"
trap '[ -n "${KEEP:-}" ] || rm -rf "$WORK"' EXIT
PREFIX="/opt/sorvelin check"
STAGE="$WORK/stage$PREFIX"
APP_ID="$(sed -n 's/^SORVELIN_APP_ID:STRING=//p' "$BUILD_DIR/CMakeCache.txt")"

passed=0
failed=0
check() { # check NAME COMMAND...: runs the command, counts and reports the outcome
    local name="$1"
    shift
    local out
    if out="$("$@" 2>&1)"; then
        passed=$((passed + 1))
        echo "PASS   $name"
    else
        failed=$((failed + 1))
        echo "FAIL   $name"
        [ -n "$out" ] && printf '%s\n' "$out" | sed 's/^/       /'
    fi
}
silent() { # silent COMMAND...: succeeds when the command succeeds and prints nothing
    local out
    out="$("$@" 2>&1)" || { printf '%s\n' "$out"; return 1; }
    [ -z "$out" ] || { printf '%s\n' "$out"; return 1; }
}
contains() { # contains TEXT PATTERN...: every extended regular expression matches a line
    local text="$1" pattern
    shift
    for pattern in "$@"; do
        grep -qE -- "$pattern" <<<"$text" || { echo "missing: $pattern"; return 1; }
    done
}

# Runs the staged player with the probe; prints what its window showed.
probe_window() {
    local out="$WORK/probe.txt"
    rm -f "$out"
    (cd "$WORK" && env -u DISPLAY QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled: \
        QT_PLUGIN_PATH="$BUILD_DIR/tests/install/plugins" QT_QPA_GENERIC_PLUGINS=sorvelinprobe \
        SORVELIN_PROBE_OUT="$out" timeout 30 "$STAGE/bin/sorvelin" >/dev/null 2>&1) || return 1
    cat "$out"
}

echo "== Installed tree ($PREFIX)"
check "cmake --install into a DESTDIR" \
    env DESTDIR="$WORK/stage" cmake --install "$BUILD_DIR" --prefix "$PREFIX"
check "bin/sorvelin is a relative link into lib/sorvelin" \
    test "$(readlink "$STAGE/bin/sorvelin")" = "../lib/sorvelin/sorvelin" -a -x "$STAGE/bin/sorvelin"
check "the window's module is beside the program" \
    test -f "$STAGE/lib/sorvelin/sorvelin-window.so"
check "the program itself needs none of the window's libraries (a second start loads them not)" \
    bash -c '! readelf -d "$1" | grep -E "NEEDED.*(Qt6Widgets|Qt6Gui|libpulse|libmpg123|libxcb)"' \
    _ "$STAGE/lib/sorvelin/sorvelin"
check "the demo tracks are beside the program" \
    test "$(ls "$STAGE/lib/sorvelin/"*.mp3 | wc -l)" -eq 3
check "desktop-file-validate prints nothing" \
    silent desktop-file-validate "$STAGE/share/applications/$APP_ID.desktop"
check "the launcher starts sorvelin with the files given, offered for MP3 files, with its icon" \
    contains "$(cat "$STAGE/share/applications/$APP_ID.desktop")" '^Exec=sorvelin %F$' \
    '^MimeType=audio/mpeg;$' "^Icon=$APP_ID$"
check "appstreamcli validate: no errors, no warnings" \
    bash -c "out=\$(appstreamcli validate --no-net --no-color '$STAGE/share/metainfo/$APP_ID.metainfo.xml' 2>&1) \
             || { echo \"\$out\"; exit 1; }; ! grep -E '^(E|W):' <<<\"\$out\""
check "the icon theme has the SVG and six PNG sizes" \
    bash -c "test -s '$STAGE/share/icons/hicolor/scalable/apps/$APP_ID.svg' &&
             for n in 16 32 48 64 128 256; do
                 file '$STAGE/share/icons/hicolor/'\${n}x\${n}/apps/$APP_ID.png | grep -q \"\$n x \$n\" || exit 1
             done"
check "the SVG icon is a drawing of paths, not the window's pixels scaled up" \
    bash -c "grep -q '<path ' '$STAGE/share/icons/hicolor/scalable/apps/$APP_ID.svg' &&
             ! grep -qE '<rect|crispEdges' '$STAGE/share/icons/hicolor/scalable/apps/$APP_ID.svg'"
check "groff -man -ww -z prints nothing" \
    silent bash -c "zcat '$STAGE/share/man/man1/sorvelin.1.gz' | groff -man -ww -z"
check "man -l shows the page" \
    contains "$(MANWIDTH=80 man -l "$STAGE/share/man/man1/sorvelin.1.gz" 2>&1)" '^NAME' 'sorvelin - tiny MP3 player'
check "the licence is installed with the documentation" \
    cmp "$ROOT/LICENSE" "$STAGE/share/doc/sorvelin/copyright"

window="$(probe_window)"
check "bin/sorvelin lists its own folder with the demo tracks" \
    contains "$window" "^folder: $STAGE/lib/sorvelin/\$" '^track: 01 A Major Chord\.mp3$' \
    '^track: 02 C Minor Arpeggio\.mp3$' '^track: 03 Tuning Tone 440 Hz\.mp3$'
# The file manager's way in: the launcher made the default for MP3 files in a private home,
# then xdg-open on a track, which must start the player on it, playing.
xdg_open_plays() {
    local home="$WORK/home" out="$WORK/xdg-probe.txt"
    # xdg-open splits its search paths at spaces, and the staged prefix has one: the entry
    # goes into the private home, and a link to the program into a folder on PATH.
    mkdir -p "$home/.local/share/applications" "$WORK/bin"
    cp "$STAGE/share/applications/$APP_ID.desktop" "$home/.local/share/applications/"
    ln -sf "$STAGE/bin/sorvelin" "$WORK/bin/sorvelin"
    # xdg-open asks for the desktop's default only where there is a display; the player itself
    # runs on Qt's offscreen platform.
    local env=(env -u WAYLAND_DISPLAY -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION
               -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID DISPLAY=:99 HOME="$home"
               XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
               XDG_DATA_DIRS=/usr/share PATH="$WORK/bin:$PATH")
    "${env[@]}" xdg-mime default "$APP_ID.desktop" audio/mpeg || return 1
    local default
    default="$("${env[@]}" xdg-mime query default audio/mpeg)"
    [ "$default" = "$APP_ID.desktop" ] || { echo "the default for audio/mpeg is '$default'"; return 1; }
    cp "$STAGE/lib/sorvelin/01 A Major Chord.mp3" "$WORK/track.mp3"
    (cd "$WORK" && "${env[@]}" QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=disabled: \
        QT_PLUGIN_PATH="$BUILD_DIR/tests/install/plugins" QT_QPA_GENERIC_PLUGINS=sorvelinprobe \
        SORVELIN_PROBE_OUT="$out" SORVELIN_PROBE_MS=1500 timeout 30 xdg-open "$WORK/track.mp3") ||
        return 1
    for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.1; done
    # The staged program, not one installed elsewhere: it lists the copy's folder.
    contains "$(cat "$out" 2>/dev/null)" "^folder: $WORK/\$" '^selected: track\.mp3$' \
        '^playing: yes$'
}
check "xdg-open on an MP3 file, with the player as its default, plays it" xdg_open_plays

rm "$STAGE/lib/sorvelin/"*.mp3
window="$(probe_window)"
check "without the demo tracks the list starts empty" \
    bash -c 'grep -q "^window: Sorvelin" <<<"$1" && ! grep -q "^track:" <<<"$1"' _ "$window"
rm "$STAGE/lib/sorvelin/sorvelin-window.so"
check "without its module the program says so and ends with status 1" \
    bash -c 'out=$(timeout 30 "$1" 2>&1); rc=$?; [ "$rc" -eq 1 ] && grep -q "^sorvelin: cannot load the window: " <<<"$out"' \
    _ "$STAGE/bin/sorvelin"

echo "== Debian package"
check "tools/package.sh builds the package" "$ROOT/tools/package.sh"
deb="$(ls "$ROOT"/build/package/sorvelin_*.deb 2>/dev/null | head -n 1)"
check "the package's contents" \
    contains "$(dpkg-deb -c "$deb" 2>&1)" '\./usr/bin/sorvelin -> \.\./lib/sorvelin/sorvelin$' \
    '\./usr/lib/sorvelin/sorvelin$' '\./usr/lib/sorvelin/sorvelin-window\.so$' \
    '\./usr/lib/sorvelin/01 A Major Chord\.mp3$' \
    "\./usr/share/applications/$APP_ID\.desktop$" "\./usr/share/metainfo/$APP_ID\.metainfo\.xml$" \
    "\./usr/share/icons/hicolor/256x256/apps/$APP_ID\.png$" '\./usr/share/man/man1/sorvelin\.1\.gz$' \
    '\./usr/share/doc/sorvelin/copyright$' '\./usr/share/doc/sorvelin/changelog\.gz$'
check "the package's fields, Depends from dpkg-shlibdeps" \
    contains "$(dpkg-deb -f "$deb" Package Section Depends Recommends 2>&1)" '^Package: sorvelin$' \
    '^Section: sound$' 'libmpg123-0 \(>= ' 'libpulse0 \(>= ' 'libqt6widgets6 \(>= ' 'libc6 \(>= ' 'zlib1g \(>= ' \
    '^Recommends: .*qt6-wayland'
lintian_errors() { # prints lintian's tags; fails on any error
    local out rc=0
    out="$(lintian --fail-on error "$1" 2>&1)" || rc=$?
    printf '%s\n' "$out" | grep -v 'root privileges'
    [ "$rc" -eq 0 ] && ! grep -q '^E:' <<<"$out"
}
check "lintian reports no errors" lintian_errors "$deb"

echo "install: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
