#!/usr/bin/env bash
# Installs what is missing, checks which layers include Qt and the operating system, builds,
# and runs every test: the plain build (logic, the form on a recording view, serial link on
# pseudo-terminals, the window offscreen, a screenshot under Xvfb), then the same tests under
# AddressSanitizer + UndefinedBehaviorSanitizer, and the serial link, form and window tests
# under ThreadSanitizer, with a short run of every fuzz target in between.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

echo "== layers: Qt, operating-system and project includes"
scripts/check-layers.sh

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

build() {  # build FOLDER [cmake options...]
  local folder=$1
  shift
  cmake -S . -B "$folder" -G Ninja "$@" >/dev/null
  cmake --build "$folder" -j "$jobs"
}

echo "== plain build"
# scripts/run.sh builds in the same folder without the tests: turn them back on.
build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBLECONF_BUILD_TESTS=ON -DBLECONF_BUILD_BENCH=ON
ctest --test-dir build --output-on-failure -j 2

echo "== Windows build, tests under Wine"
scripts/test-windows.sh

echo "== window picture under Xvfb"
mkdir -p build/screenshots
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" build/tests/app/window_screenshot \
  build/screenshots/window.png

echo "== the .deb: file list, lintian, menu entry, AppStream, a start as a user who is not root"
scripts/check-package.sh

echo "== AddressSanitizer (with LeakSanitizer) + UndefinedBehaviorSanitizer"
build build-asan -DCMAKE_BUILD_TYPE=Debug -DBLECONF_SANITIZE=address -DBLECONF_BUILD_BENCH=OFF
# The line under stress (label stress: 24 processes at once) runs in the plain build only; under
# the sanitizers on two cores it would take many minutes and find nothing the plain run misses.
# Leaks inside other projects' libraries are not this project's: see tests/lsan.supp.
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
  ctest --test-dir build-asan --output-on-failure -j 2 -LE stress

echo "== fuzz targets, a short fixed run each"
scripts/fuzz.sh 15

echo "== ThreadSanitizer"
# Qt's own locking is invisible to the sanitizer (Qt is not built with it): see tests/tsan.supp.
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp ignore_noninstrumented_modules=1 halt_on_error=1"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBLECONF_SANITIZE=thread \
  -DBLECONF_BUILD_BENCH=OFF >/dev/null
# Only the programs of the labels this run takes: the rest would be built for nothing.
cmake --build build-tsan -j "$jobs" --target thread_checked_tests
ctest --test-dir build-tsan --output-on-failure -L 'tsan|form|window'
