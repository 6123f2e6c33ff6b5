#!/usr/bin/env bash
# Installs what building and running need (only what is missing), builds every program a
# user may try (the tool, the module simulator, the command-line program when present) and
# starts the tool.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBLECONF_BUILD_TESTS=OFF -DBLECONF_BUILD_BENCH=OFF >/dev/null
cmake --build build -j 2
exec build/app/bleconf
