# Asked to close the moment its window appears, and right after a Chinese name and a UUID were
# typed, the window closes on the first request and config.ini holds what the boxes showed,
# every time of many in a row; the same again with a window manager (twm) managing the window,
# where twm is installed.
scenario_close_at_once() {
  close_rounds "on its own"
  if ! command -v twm >/dev/null; then
    echo "NOTE: twm is not installed (scripts/install-deps.sh installs it); the rounds under a window manager are left out"
    return
  fi
  start_twm && close_rounds "under twm"
  stop_pid "$TWM_PID"
  TWM_PID=""
}

# close_rounds WHERE: the rounds that close at once after the start, then those that close
# right after typing, each one whatever the rounds before it gave. WHERE names them in a
# failure.
close_rounds() {
  local where=$1 round at_once_rounds=17 typed_rounds=8
  for ((round = 1; round <= at_once_rounds; ++round)); do
    close_at_once "$where, round $round"
  done
  for ((round = 1; round <= typed_rounds; ++round)); do
    close_after_typing "$where, round $round" "$round"
  done
}

# close_at_once WHAT: a start in an empty folder, closed as soon as the window is there; the
# boxes' starting values are saved.
close_at_once() {
  local folder=$BB_SCRATCH/close-at-once
  rm -f "$folder/config.ini"
  BB_SETTLE_S=0 start_tool "$folder" || return
  managed_as_asked "$1"
  closed_at_first_request "$1 (at once after the start)" || return
  expect_eq "config.ini, $1 (at once after the start)" \
    "$(printf '[default]\r\nname=BTMAC\r\nMAC=5a3c7e19b2d4 \r\nUUID=fda50693a4e24fb1afcfc6eb07647825\r\nMAJOR=10001\r\nMIMOR=19641\r\nIBSING=-65\r\n')" \
    "$(cat "$folder/config.ini" 2>/dev/null)"
}

# close_after_typing WHAT ROUND: a Chinese name typed into edtname, then a UUID that ends in
# the round's number into edtuuid, and the close asked the moment the last key is typed.
# Under load xdotool may drop a character it types through a borrowed key: config.ini must
# hold what the box showed, which must still hold Chinese text.
close_after_typing() {
  local folder=$BB_SCRATCH/close-after-typing uuid shown
  uuid=$(printf '0123ABCD-4567-89EF-0123-4567%08d' "$2")
  rm -f "$folder/config.ini"
  start_tool "$folder" || return
  managed_as_asked "$1"
  click edtname
  x xdotool key ctrl+a
  x xdotool type --delay 60 -- "蓝牙一号"
  sleep 0.3
  shown=$(read_box edtname)
  printf '%s' "$shown" | grep -qP '[^\x00-\x7F]' || bb_fail "no Chinese text reached edtname, $1: $shown"
  click edtuuid
  x xdotool key ctrl+a
  x xdotool type --delay 20 -- "$uuid"
  closed_at_first_request "$1 (right after typing)" || return
  # The name in code page 936, CR LF.
  expect_match "name in config.ini, $1" \
    "6E616D653D$(printf '%s' "$shown" | iconv -f UTF-8 -t GBK | od -An -v -tx1 | tr -d ' \n' | tr 'a-f' 'A-F')0D0A" \
    "$(file_hex "$folder/config.ini" 2>/dev/null)"
  expect_match "UUID in config.ini, $1" $'\r\nUUID='"$uuid"$'\r\n' "$(cat "$folder/config.ini" 2>/dev/null)"
}

# closed_at_first_request WHAT: one request to close; the program must end on it.
closed_at_first_request() {
  close_tool && return 0
  bb_fail "the window did not close on the first request, $1"
  stop_pid "$TOOL_PID"
  TOOL_PID=""
  return 1
}

# managed_as_asked WHAT: under twm the window must have been taken into a frame of twm's, on
# its own it must sit right on the root window.
managed_as_asked() {
  local parent root
  root=$(x xwininfo -root | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p')
  parent=$(x xwininfo -tree -id "$TOOL_WINDOW" | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
  if [ -n "${TWM_PID:-}" ]; then
    [ "$parent" != "$root" ] && return 0
    bb_fail "twm did not take the window into a frame, $1"
  else
    [ "$parent" = "$root" ] && return 0
    bb_fail "a window manager took the window, $1 (parent $parent)"
  fi
  return 1
}

# start_twm: starts twm on the display with fonts the X server has built in and no placing by
# hand; sets TWM_PID once twm manages the screen (it marks the root window then).
start_twm() {
  local rc=$BB_SCRATCH/twmrc font
  : >"$rc"
  for font in TitleFont ResizeFont MenuFont IconFont IconManagerFont; do echo "$font \"fixed\"" >>"$rc"; done
  echo RandomPlacement >>"$rc"
  x xprop -root -remove _MIT_PRIORITY_COLORS 2>/dev/null
  LANG=C twm -f "$rc" >>"$BB_OUT/twm.log" 2>&1 &
  TWM_PID=$!
  bb_track "$TWM_PID"
  wait_until 10 twm_manages && return 0
  bb_fail "twm did not start (see twm.log)"
  return 1
}
twm_manages() { kill -0 "$TWM_PID" 2>/dev/null && x xprop -root _MIT_PRIORITY_COLORS | grep -q CARDINAL; }
