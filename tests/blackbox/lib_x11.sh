# The tool on an X display, driven the way a person does: clicks at the controls, typing,
# copying text out of a box through the clipboard. Needs BB_SCRATCH, BB_OUT, BB_TOOL,
# BB_CLOSE_WINDOW and BB_CONTROL_CENTRES. Every X call is bounded by `timeout`.

readonly BB_MAIN_TITLE='配置软件'
readonly BB_BOX_TITLE='bleconf' # the application title: the executable's name, first letter as it is

# Control centres ("x y"), relative to the window's client area, by control name.
declare -A BB_AT=()

# Reads the centres from the control table, as bb_control_centres prints them.
load_control_centres() {
  local name centre_x centre_y
  while read -r name centre_x centre_y; do
    BB_AT[$name]="$centre_x $centre_y"
  done < <("$BB_CONTROL_CENTRES")
  [ -n "${BB_AT[btnOpen]:-}" ]
}

x() { timeout 10 "$@"; }

# Starts an X server on a free display; sets DISPLAY. The display is a high number picked at
# random, not the first free one: twice a tool was refused by display :0, which another X
# server (one whose lock file this process cannot see) may answer as well. The server counts
# as ours once it answers a client, still runs, and its display's lock file holds its process
# id: a server that finds its display taken ends, but maybe only after another run's server
# has answered for it.
start_x() {
  local attempt display pid
  for attempt in 1 2 3 4 5; do
    display=$((100 + RANDOM % 800))
    [ -e "/tmp/.X$display-lock" ] && continue
    Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >>"$BB_OUT/xvfb.log" 2>&1 &
    pid=$!
    bb_track "$pid"
    if wait_until 10 x xdpyinfo -display ":$display" >/dev/null 2>&1 && kill -0 "$pid" 2>/dev/null &&
      [ "$(tr -d ' \n' <"/tmp/.X$display-lock" 2>/dev/null)" = "$pid" ]; then
      export DISPLAY=":$display"
      return 0
    fi
    kill "$pid" 2>/dev/null
  done
  echo "Xvfb did not start" >&2
  return 1
}

# start_tool FOLDER: copies the tool into FOLDER (config.ini is written beside it), starts it
# and waits for its window; sets TOOL_PID, TOOL_WINDOW, TOOL_X, TOOL_Y. It returns half a
# second after the window appeared, or BB_SETTLE_S seconds when that is set.
start_tool() {
  local folder=$1
  # A folder that already holds the program (it may be read-only) keeps it.
  cmp -s "$BB_TOOL" "$folder/bleconf" || { mkdir -p "$folder" && cp "$BB_TOOL" "$folder/bleconf"; } || return 1
  local logged
  logged=$(stat -c %s "$BB_OUT/tool.log" 2>/dev/null || echo 0)
  launch_tool "$folder" && return 0
  # Rarely the X server refuses the tool ("could not connect to display") though it answered a
  # client just before; the cause is not found. Once more on a new server, and said so.
  if tail -c +$((logged + 1)) "$BB_OUT/tool.log" | grep -q "could not connect to display"; then
    echo "NOTE: the tool could not connect to display $DISPLAY; started once more on a new X server"
    start_x && launch_tool "$folder" && return 0
  fi
  bb_fail "the window did not appear"
  return 1
}

# launch_tool FOLDER: starts the tool in FOLDER and waits for its window.
launch_tool() {
  (cd "$1" && exec env -u QT_QPA_PLATFORM ./bleconf >>"$BB_OUT/tool.log" 2>&1) &
  TOOL_PID=$!
  bb_track "$TOOL_PID"
  TOOL_WINDOW=
  wait_until 15 find_tool_window || return 1
  # No window manager moves it; still, click where it really is.
  eval "$(x xdotool getwindowgeometry --shell "$TOOL_WINDOW" | grep -E '^[XY]=[0-9]+$')"
  TOOL_X=$X TOOL_Y=$Y
  sleep "${BB_SETTLE_S:-0.5}" # let the first paint and the focus settle
}

find_tool_window() {
  TOOL_WINDOW=$(x xdotool search --all --pid "$TOOL_PID" --onlyvisible --name "^$BB_MAIN_TITLE\$" 2>/dev/null | head -n 1)
  [ -n "$TOOL_WINDOW" ]
}

# The visible window of the application's error box, if one is open.
error_box() {
  x xdotool search --all --pid "$TOOL_PID" --onlyvisible --name "^$BB_BOX_TITLE\$" 2>/dev/null | head -n 1
}
error_box_open() { [ -n "$(error_box)" ]; }
error_box_closed() { [ -z "$(error_box)" ]; }

# click CONTROL: one click at its centre, then long enough apart that the next click on the
# same control is not a double click (a double click on Memo1 clears the log).
click() {
  local at
  read -r -a at <<<"${BB_AT[$1]}"
  # No --sync: it waits for the pointer to move, forever when it already is there.
  x xdotool mousemove $((TOOL_X + at[0])) $((TOOL_Y + at[1])) click 1
  sleep 0.6
}

# read_box CONTROL: prints the whole text of an edit box or of the log.
read_box() {
  click "$1"
  clipboard_copy_of key ctrl+a ctrl+c
}

# clipboard_copy_of XDOTOOL-ARGS...: runs xdotool (a copy command) and prints what the
# clipboard then holds. The clipboard is first set to a marker, so a copy that did nothing
# reads as that marker instead of an older text.
clipboard_copy_of() {
  local marker="<nothing was copied>" holder
  printf '%s' "$marker" | timeout 30 xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
  holder=$!
  wait_until 5 clipboard_is "$marker"
  x xdotool "$@"
  wait_until 3 clipboard_is_not "$marker"
  x xclip -o -selection clipboard 2>/dev/null
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
}
clipboard_is() { [ "$(x xclip -o -selection clipboard 2>/dev/null)" = "$1" ]; }
clipboard_is_not() { ! clipboard_is "$1"; }

# type_into CONTROL TEXT: replaces the text of an edit box by typing, and reads it back. On a
# loaded machine xdotool may drop a character it types through a borrowed key (the non-ASCII
# ones): the text is then typed again, up to three times.
type_into() {
  local attempt
  for attempt in 1 2 3; do
    click "$1"
    x xdotool key ctrl+a
    x xdotool type --delay 60 -- "$2"
    sleep 0.3
    [ "$(read_box "$1")" = "$2" ] && return 0
  done
  bb_fail "typing into $1 kept giving $(printf '%q' "$(read_box "$1")")"
  return 1
}

# Counts the lines of the log equal to TEXT.
log_count() { read_box Memo1 | grep -cxF -- "$1"; }
log_count_is() { [ "$(log_count "$1")" -eq "$2" ]; }

screenshot() {
  x import -window root "$BB_OUT/$1.png" 2>/dev/null || bb_fail "no screenshot $1.png"
}

# close_tool: asks the window to close as a window manager would; true when the program
# then ends within 10 s.
close_tool() {
  x "$BB_CLOSE_WINDOW" "$TOOL_WINDOW" || return 1
  wait_until 10 bb_gone "$TOOL_PID" || return 1
  wait "$TOOL_PID" 2>/dev/null
  return 0
}
