#!/usr/bin/env bash
# Started with no display, the tool says so in one line and exits non-zero, without Qt's
# abort trace.
set -u
tool=$1
output=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tool" 2>&1)
status=$?
lines=$(printf '%s\n' "$output" | wc -l)
echo "exit status $status, $lines line(s): $output"
[ "$status" -ne 0 ] && [ "$lines" -eq 1 ] && [[ "$output" == *"no display"* ]]
