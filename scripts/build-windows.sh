#!/usr/bin/env bash
# Installs what is missing and cross-builds the Windows executables with MinGW-w64, linked
# statically: 64-bit with its tests into build-win64, 32-bit without tests into build-win32
# (the tests run on the 64-bit build). The identity pool's libraries, SQLite and libpq, are built
# first for each architecture from Debian's sources and cached (scripts/windows-pool-libs.sh).
# Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

for bits in 64 32; do
  arch=x86_64 tests=ON
  [ "$bits" = 32 ] && arch=i686 tests=OFF
  echo "== Windows build, $bits-bit"
  pool_libs=$(scripts/windows-pool-libs.sh "$arch")
  cmake -S . -B "build-win$bits" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-mingw-$arch.cmake" -DBLECONF_BUILD_TESTS=$tests \
    -DBLECONF_POOL_LIBS="$pool_libs" \
    "$@" >/dev/null
  cmake --build "build-win$bits" -j "$(nproc)"
done
