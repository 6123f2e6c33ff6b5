#!/usr/bin/env bash
# scripts/check-layers.sh on throw-away trees, one per case: a tree holding one source file whose
# third line is the include under test. A refused include must fail the check and be named with
# its file and line; an accepted one must pass it; a file outside every layer (unplaced) must
# fail it, named as such. The trees are no git work trees, so the
# script finds their files itself.
# Usage: check_layers_test.sh SCRIPT
set -uo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# verdict | file | include
cases='
refused  | core/serial/port.cpp        | #include "core/form/unit1.h"
refused  | core/serial/port.cpp        | #include "form/unit1.h"
refused  | core/serial/port.cpp        | #include "../form/unit1.h"
refused  | core/serial/port.cpp        | #include <form/unit1.h>
refused  | cli/main.cpp                | #include "core/form/unit1.h"
refused  | cli/main.cpp                | #include "tests/support/temp_folder.h"
refused  | platform/linux/serial.cpp   | #include "sim/module_logic.h"
refused  | app/main_window.cpp         | #include "bench/cli/bench_harness.h"
refused  | station/pool/sqlite_pool.cpp| #include "station/batch/unit_job.h"
refused  | station/pool/sqlite_pool.cpp| #include "station/plan/unit_lines.h"
refused  | station/plan/plan.cpp       | #include "station/wire/port_link.h"
refused  | station/wire/port_link.cpp  | #include "cli/argument_error.h"
refused  | station/wire/port_link.cpp  | #include "../../cli/argument_error.h"
refused  | core/form/unit1.cpp         | #include "station/plan/plan.h"
refused  | win32/window.cpp            | #include "station/identity/identity_text.h"
refused  | core/text/tool_error.cpp    | #include <QString>
refused  | station/wire/port_link.cpp  | #include <unistd.h>
refused  | station/report/report.cpp   | #include "platform/posix/fd.h"
accepted | station/wire/port_link.cpp  | #include "station/plan/unit_lines.h"
accepted | station/batch/unit_job.cpp  | #include "station/pool/identity_pool.h"
accepted | station/pool/sqlite_pool.cpp| #include "station/identity/identity_text.h"
accepted | cli/main.cpp                | #include "station/batch/batch_run.h"
accepted | cli/pool/pool_commands.cpp  | #include "cli/argument_error.h"
accepted | cli/main.cpp                | #include <nlohmann/json.hpp>
accepted | core/form/unit1.cpp         | #include "core/serial/comm_port.h"
accepted | core/serial/port.cpp        | #include "../text/tool_error.h"
accepted | tests/cli/unit_job_test.cpp | #include "sim/module_logic.h"
accepted | bench/cli/bench_pool.cpp    | #include "tests/support/temp_folder.h"
accepted | sim/main.cpp                | #include "tests/support/pty_module.h"
accepted | win32/window.cpp            | #include <windows.h>
refused  | station/watch/line_figures.cpp | #include "station/batch/unit_job.h"
refused  | station/pool/sqlite_pool.cpp   | #include "station/watch/line_figures.h"
accepted | station/watch/line_figures.cpp | #include "station/pool/unit_events.h"
accepted | cli/serve_command.cpp          | #include "station/watch/line_figures.h"
refused  | web/web_files.h                | #include "station/pool/identity_pool.h"
accepted | cli/serve_command.cpp          | #include "web/web_files.h"
unplaced | station/helpers.cpp            | #include "station/plan/plan.h"
unplaced | core/helpers.cpp               | #include "text/tool_error.h"
refused  | station/line/station_run.cpp   | #include <httplib.h>
refused  | station/wire/port_link.cpp     | #include <sqlite3.h>
refused  | cli/pool_commands.cpp          | #include <libpq-fe.h>
refused  | station/batch/batch_run.cpp    | #include <CLI/CLI.hpp>
refused  | core/text/zip.cpp              | #include <zlib.h>
accepted | station/pool/sqlite_pool.cpp   | #include <sqlite3.h>
accepted | station/pool/libpq_calls.h     | #include <libpq-fe.h>
accepted | cli/serve_command.cpp          | #include <httplib.h>
accepted | tests/serve/serve_test.cpp     | #include <httplib.h>
accepted | bench/watch/bench_watch.cpp    | #include <libpq-fe.h>
refused  | station/line/tile.cpp          | #include <X11/Xlib.h>
refused  | app/form1_window.cpp           | #include <xcb/xcb.h>
refused  | station/pool/postgres_pool.cpp | #include <netdb.h>
refused  | cli/commands.cpp               | #include <winreg.h>
refused  | station_win32/tones.cpp        | #include <mmsystem.h>
accepted | platform/qt/window_image.cpp   | #include <xcb/xcb.h>
accepted | bench/startup/x_window_watch.h | #include <X11/Xlib.h>
accepted | platform/windows/tones.cpp     | #include <mmsystem.h>
refused  | station/line/tile.cpp          | #include "station/view/tile_look.h"
refused  | station/batch/batch_run.cpp    | #include "station/view/tile_look.h"
refused  | station/view/tile_look.cpp     | #include "station_app/slot_tile.h"
refused  | station/view/tile_look.cpp     | #include "station_win32/slot_tile_win32.h"
refused  | station/view/tile_look.cpp     | #include <QString>
refused  | station/view/tile_look.cpp     | #include <windows.h>
accepted | station/view/tile_look.cpp     | #include "station/line/tile.h"
accepted | station/view/heading_look.cpp  | #include "station/wire/exit_codes.h"
accepted | station_app/slot_tile.cpp      | #include "station/view/tile_look.h"
accepted | station_win32/slot_tile_win32.cpp | #include "station/view/tile_look.h"
'

trim() { sed -E 's/^ +| +$//g' <<<"$1"; }
failures=0
n=0
while IFS='|' read -r verdict file include; do
  verdict=$(trim "$verdict") file=$(trim "$file") include=$(trim "$include")
  [ -n "$verdict" ] || continue
  n=$((n + 1))
  tree=$work/$n
  mkdir -p "$tree/$(dirname "$file")"
  printf '// %s\n#include <string>\n%s\n' "$file" "$include" >"$tree/$file"
  out=$("$script" "$tree" 2>&1)
  status=$?
  named="check-layers: $file:3 includes ${include#\#include }:"
  if [ "$verdict" = refused ] && { [ "$status" -ne 1 ] || ! grep -qF "$named" <<<"$out"; }; then
    echo "FAIL: $file: $include: not refused with its file and line (exit status $status): $out"
    failures=$((failures + 1))
  elif [ "$verdict" = unplaced ] && { [ "$status" -ne 1 ] || ! grep -qF "check-layers: $file belongs to no layer" <<<"$out"; }; then
    echo "FAIL: $file: not refused as a file outside every layer (exit status $status): $out"
    failures=$((failures + 1))
  elif [ "$verdict" = accepted ] && [ "$status" -ne 0 ]; then
    echo "FAIL: $file: $include: refused (exit status $status): $out"
    failures=$((failures + 1))
  fi
done <<<"$cases"

if [ "$failures" -gt 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "every case judged as expected"
