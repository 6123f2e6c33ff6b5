#!/usr/bin/env bash
# Installs what building needs, then builds the .deb in build-package/ with Debian's
# hardening flags, and prints the package's path as its last line. With --install it then
# installs the package with apt-get (as root: directly, through sudo, or by printing the
# `su -c` command to run).
#
#   scripts/package.sh             # build-package/bleconf_<version>_<arch>.deb
#   scripts/package.sh --install   # the same, then apt-get install ./build-package/bleconf_….deb
#
# BLECONF_PACKAGE_BUILD names the build folder (default build-package).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib_root.sh
case ${1:-} in
  '' | --install) ;;
  *) echo "usage: $0 [--install]" >&2; exit 2 ;;
esac
scripts/install-deps.sh run

build=${BLECONF_PACKAGE_BUILD:-build-package}
umask 022 # the files packed keep the modes they have here
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBLECONF_BUILD_TESTS=OFF -DBLECONF_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
rm -f "$build"/bleconf_*.deb
cmake --build "$build" -j 2 --target package >&2
package=$(ls "$build"/bleconf_*.deb)
if [ "${1:-}" = --install ]; then
  # apt-get takes a local package only as a path with a slash in it.
  as_root "apt-get install -y $(printf '%q' "$PWD/$package")" >&2
fi
echo "$package"
