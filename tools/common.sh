# Shared by run.sh and test.sh: the packages and the build.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_PACKAGES=(build-essential cmake ninja-build pkg-config qt6-base-dev libmpg123-dev libpulse-dev libxcb1-dev
                zlib1g-dev libgl-dev)
TEST_PACKAGES=(pulseaudio pulseaudio-utils xvfb x11-utils lame mpg123 clang libclang-rt-14-dev strace
               dpkg-dev desktop-file-utils appstream lintian groff man-db file dbus-daemon playerctl
               pipewire pipewire-pulse wireplumber weston qt6-wayland fuse3 libfuse3-dev
               eyed3 python3-mutagen id3v2 xdg-utils at-spi2-core python3-pyatspi
               sway libwayland-dev wayland-protocols)

build() { # build DIR [cmake options...]
    local dir="$1"
    shift
    cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$(nproc)"
}
