#!/usr/bin/env bash
# Builds the Debian package: a release build with prefix /usr, hardened with Debian's build
# flags, packed by CPack into build/package/sorvelin_VERSION_ARCH.deb.
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$ROOT/tools/deps.sh" "${BUILD_PACKAGES[@]}" dpkg-dev file # file: for CPack's dependency scan
BUILD_DIR="${SORVELIN_PACKAGE_BUILD_DIR:-$ROOT/build/package-build}"
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
export CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
export LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
build "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DSORVELIN_TESTS=OFF -DSORVELIN_BENCH=OFF -DSORVELIN_SANITIZE=OFF -DSORVELIN_FUZZ=OFF
mkdir -p "$ROOT/build/package"
(cd "$BUILD_DIR" && cpack -G DEB -B "$ROOT/build/package" >/dev/null)
rm -rf "$ROOT/build/package/_CPack_Packages"
ls "$ROOT"/build/package/sorvelin_*.deb
