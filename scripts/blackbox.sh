#!/usr/bin/env bash
# Builds the tool and the module simulator, then drives the real program as a person would:
# under Xvfb, with a simulated FTDI adapter in a private mount namespace (needs root; skipped
# otherwise). Screenshots and logs land in build-blackbox/tests/blackbox/blackbox-out/; the station
# window's run, an operator swapping modules on four slots, leaves its own in station-blackbox-out/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-blackbox -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBLECONF_BUILD_BENCH=OFF >/dev/null
cmake --build build-blackbox -j 2 --target bleconf bleconf-sim bb_close_window bb_control_centres sim_logic_test sim_process_test \
  bleconf-station bleconf-cli
ctest --test-dir build-blackbox --output-on-failure -L 'blackbox|sim'
