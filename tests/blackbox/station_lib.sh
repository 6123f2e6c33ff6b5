# The station window seen from outside, as an operator sees it: which colour each slot's tile
# shows, where its buttons are, and the modules in the slots (one bleconf-sim a slot, taken out
# and seated through its control FIFO). Needs BB_OUT, BB_SCRATCH, BB_STATION, BB_CLI, BB_SIM and
# BB_CLOSE_WINDOW, and lib_check.sh, lib_x11.sh and lib_adapter.sh sourced.

# The tile colours the station draws (station/line/tile.cpp), as upper-case RRGGBB, by state.
declare -A ST_COLOUR_OF=(
  [EMPTY]=9E9E9E [WORKING]=1E63C8 [PASS]=2E8B3A [FAIL]=C62828
  [IN DOUBT]=F0A000 [PAUSED]=5C5C8A [LOST]=303030
)
declare -A ST_STATE_OF=()
for st_state in "${!ST_COLOUR_OF[@]}"; do ST_STATE_OF[${ST_COLOUR_OF[$st_state]}]=$st_state; done
unset st_state

# ---- screen grabs -------------------------------------------------------------------------------

# The last grab: a PPM of the whole screen, and where its pixels start.
ST_GRAB=
ST_GRAB_WIDTH=0
ST_GRAB_OFFSET=0

# Grabs the screen into the scratch folder (a raw PPM: its pixels are read in place).
grab() {
  ST_GRAB=$BB_SCRATCH/grab.ppm
  x import -window root -depth 8 "ppm:$ST_GRAB" 2>/dev/null || return 1
  # "P6", the size and the largest value: three lines of text before the pixels.
  local header
  header=$(head -c 64 "$ST_GRAB" | head -n 3)
  ST_GRAB_WIDTH=$(sed -n '2s/ .*//p' <<<"$header")
  ST_GRAB_OFFSET=$(($(printf '%s\n' "$header" | wc -c)))
  [ "$(head -n 1 <<<"$header")" = P6 ] && [ "$(sed -n 3p <<<"$header")" = 255 ]
}

# pixel X Y: the grabbed colour at a screen position, as RRGGBB.
pixel() {
  od -An -v -tx1 -j $((ST_GRAB_OFFSET + ($2 * ST_GRAB_WIDTH + $1) * 3)) -N 3 "$ST_GRAB" |
    tr -d ' \n' | tr 'a-f' 'A-F'
}

# column_colours X Y0 Y1: the grabbed colours down column X from Y0 to Y1, one a line.
column_colours() {
  x convert "$ST_GRAB" -crop "1x$(($3 - $2 + 1))+$1+$2" +repage -depth 8 rgb:- |
    od -An -v -tx1 -w3 | tr -d ' ' | tr 'a-f' 'A-F'
}

# row_colours Y X0 X1: the grabbed colours along row Y from X0 to X1, one a line.
row_colours() {
  od -An -v -tx1 -w3 -j $((ST_GRAB_OFFSET + ($1 * ST_GRAB_WIDTH + $2) * 3)) -N $((($3 - $2 + 1) * 3)) \
    "$ST_GRAB" | tr -d ' ' | tr 'a-f' 'A-F'
}

# runs_of COLOUR START / runs_other_than COLOUR START: read one colour a line; print the runs of
# lines that are (or are not) COLOUR as "FIRST LAST", counted from START.
runs_of() { runs_where '$0 == colour' "$@"; }
runs_other_than() { runs_where '$0 != colour' "$@"; }
runs_where() {
  awk -v colour="$2" -v start="$3" "
    $1 { if (first == \"\") first = NR - 1; last = NR - 1; next }
    first != \"\" { print first + start, last + start; first = \"\" }
    END { if (first != \"\") print first + start, last + start }"
}

# save_grab NAME: keeps the last grab as NAME.png in the output folder.
save_grab() {
  x convert "$ST_GRAB" "$BB_OUT/$1.png" 2>/dev/null || bb_fail "could not save $1.png"
}

# ---- the window and its tiles -------------------------------------------------------------------

# start_station FILE: starts bleconf-station on the station file and waits for its window; sets
# STATION_PID and STATION_WINDOW.
start_station() {
  (cd "$(dirname "$1")" && exec env -u QT_QPA_PLATFORM "$BB_STATION" "$(basename "$1")" \
    >>"$BB_OUT/station.log" 2>&1) &
  STATION_PID=$!
  bb_track "$STATION_PID"
  STATION_WINDOW=
  wait_until 20 find_station_window || { bb_fail "the station window did not appear"; return 1; }
  sleep 0.5 # the first paint
}

find_station_window() {
  STATION_WINDOW=$(x xdotool search --all --pid "$STATION_PID" --onlyvisible --name \
    '^bleconf-station' 2>/dev/null | head -n 1)
  [ -n "$STATION_WINDOW" ]
}

# Where each slot's tile is in the last grab. The tiles stand in a 2 x 2 grid, slot 1 top left,
# in reading order, but the columns share the window's width by what the tiles hold, and a banner
# in the heading moves the rows: so the tiles are found anew in each grab, as what is not the
# window's own background colour (taken in the window's bottom left corner, inside its margin)
# down a line 8 pixels into the left tiles and across a line in the bottom tiles' bottom margin.
# Sets TILE_LEFT, TILE_RIGHT, TILE_TOP, TILE_BOTTOM by slot: each tile with its frame.
declare -A TILE_LEFT=() TILE_RIGHT=() TILE_TOP=() TILE_BOTTOM=()
locate_tiles() {
  local X Y WIDTH HEIGHT background rows=() columns=() first last
  eval "$(x xdotool getwindowgeometry --shell "$STATION_WINDOW" | grep -E '^(X|Y|WIDTH|HEIGHT)=[0-9]+$')"
  [ -n "${HEIGHT:-}" ] || return 1
  background=$(pixel $((X + 4)) $((Y + HEIGHT - 4)))
  # The window's layout keeps 12 pixels to its left edge; a tile's frame is 2 pixels, its own
  # margin 14: 20 pixels in lies in the left tiles' plain background. A tile is 280 pixels high
  # at least; a heading's banner far less.
  while read -r first last; do
    [ $((last - first)) -ge 150 ] && rows+=("$first $last")
  done < <(column_colours $((X + 20)) "$Y" $((Y + HEIGHT - 1)) | runs_other_than "$background" "$Y")
  # Adapters plugged in that are no slot's may show in a row of their own below the slots'.
  [ ${#rows[@]} -ge 2 ] || { ST_LOCATE_PROBLEM="tile rows found: ${rows[*]}"; return 1; }
  rows=("${rows[@]:0:2}")
  read -r first last <<<"${rows[1]}"
  while read -r first last; do
    [ $((last - first)) -ge 150 ] && columns+=("$first $last")
  done < <(row_colours $((last - 5)) "$X" $((X + WIDTH - 1)) | runs_other_than "$background" "$X")
  [ ${#columns[@]} -eq 2 ] || { ST_LOCATE_PROBLEM="tile columns found: ${columns[*]}"; return 1; }
  local slot=1 row column
  for row in "${rows[@]}"; do
    for column in "${columns[@]}"; do
      read -r TILE_TOP[$slot] TILE_BOTTOM[$slot] <<<"$row"
      read -r TILE_LEFT[$slot] TILE_RIGHT[$slot] <<<"$column"
      slot=$((slot + 1))
    done
  done
}

# Grabs the screen until four tiles are found there (up to 10 s).
find_tiles() {
  ST_LOCATE_PROBLEM=
  wait_until 10 grab_and_locate
}
grab_and_locate() { grab && locate_tiles; }

# The point read for a tile's colour: its vertical middle, in the plain strip along its left
# edge where no text or button ever is (the middle itself may hold the state's word or advice).
tile_point() { echo "$((TILE_LEFT[$1] + 8)) $(((TILE_TOP[$1] + TILE_BOTTOM[$1]) / 2))"; }

# tile_state SLOT: what the slot's tile shows in the last grab (EMPTY, WORKING, ...), or "?"
# and the colour.
tile_state() {
  local colour
  colour=$(pixel $(tile_point "$1"))
  echo "${ST_STATE_OF[$colour]:-? $colour}"
}

# Grabs the screen and sets TILES[slot] to what each tile shows.
declare -A TILES=()
read_tiles() {
  grab_and_locate || return 1
  local slot
  for slot in 1 2 3 4; do TILES[$slot]=$(tile_state "$slot"); done
}

tiles_text() { echo "1:${TILES[1]} 2:${TILES[2]} 3:${TILES[3]} 4:${TILES[4]}"; }

# tile_shows SLOT STATE: grabs the screen; true when the tile shows STATE.
tile_shows() { read_tiles && [ "${TILES[$1]}" = "$2" ]; }

# shot_of SLOT STATE NAME: waits (up to 20 s) for the tile to show STATE, keeps that very grab as
# NAME.png and checks the colour there once more.
shot_of() {
  if ! wait_until 20 tile_shows "$1" "$2"; then
    save_grab "$3-not-shown"
    bb_fail "slot $1 did not show $2 (tiles: $(tiles_text))"
    return 1
  fi
  save_grab "$3"
}

# button_in SLOT X: the vertical centre of the lowest button of the tile crossing column X: the
# first area up from the tile's bottom margin that is not the tile's colour.
button_in() {
  local slot=$1 column=$2 background first last
  background=$(pixel "$column" $((TILE_BOTTOM[$slot] - 3)))
  # The runs of the background colour from the bottom up: the button starts where the first
  # one ends.
  local runs=()
  # Runs of a few pixels are left out: a button's border may have the tile's colour.
  mapfile -t runs < <(column_colours "$column" "${TILE_TOP[$slot]}" "${TILE_BOTTOM[$slot]}" |
    runs_of "$background" "${TILE_TOP[$slot]}" | awk '$2 - $1 >= 4')
  [ ${#runs[@]} -ge 2 ] || return 1
  read -r first last <<<"${runs[-2]}"
  local above=$last
  read -r first last <<<"${runs[-1]}"
  [ $((first - above)) -ge 30 ] || return 1 # a button is 60 pixels high
  echo $(((above + first) / 2))
}

# press SLOT pause|retry: clicks the tile's Pause (bottom right) or "Retry same identity" (above
# the bottom row, left) button, found in the last grab.
press() {
  local slot=$1 column y
  case $2 in
    pause) column=$((TILE_RIGHT[$slot] - 40)) ;;
    retry) column=$((TILE_LEFT[$slot] + 60)) ;;
  esac
  y=$(button_in "$slot" "$column") || { bb_fail "no $2 button found on slot $slot"; return 1; }
  x xdotool mousemove "$column" "$y" click 1
  sleep 0.3
}

# close_station: asks the window to close as a window manager's close button does; checks that
# the program then ends, with exit status 0.
close_station() {
  x "$BB_CLOSE_WINDOW" "$STATION_WINDOW" || { bb_fail "could not ask the window to close"; return 1; }
  if ! wait_until 20 bb_gone "$STATION_PID"; then
    bb_fail "bleconf-station did not end after its window was closed"
    return 1
  fi
  wait "$STATION_PID"
  local status=$?
  STATION_PID=
  expect_eq "bleconf-station's exit status after closing its window" 0 "$status"
}

# ---- the modules --------------------------------------------------------------------------------

# start_slot_sim SLOT NAME [options...]: the adapter of a slot, no module seated; sets
# SLOT_PORT, SLOT_SIM, SLOT_RECORD and SLOT_CONTROL for the slot.
declare -A SLOT_PORT=() SLOT_SIM=() SLOT_RECORD=() SLOT_CONTROL=()
start_slot_sim() {
  local slot=$1 name=$2
  shift 2
  SLOT_RECORD[$slot]=$BB_OUT/$name.jsonl
  SLOT_CONTROL[$slot]=$BB_SCRATCH/$name.ctl
  start_sim "${SLOT_RECORD[$slot]}" --control "${SLOT_CONTROL[$slot]}" --start-removed "$@" ||
    return 1
  SLOT_PORT[$slot]=$SIM_SLAVE
  SLOT_SIM[$slot]=$SIM_PID
}

# control SLOT remove|seat: takes the slot's module out, or seats a new one.
control() { timeout 5 sh -c 'printf "%s\n" "$1" >"$2"' - "$2" "${SLOT_CONTROL[$1]}"; }

# The record's lines that seated modules received: "MODULE LINE", one a line.
module_lines() {
  sed -n 's/^{"t_ms": [0-9.]*, "line": "\(.*\)", "hex": "[0-9A-F]*", "module": \([0-9]*\)}$/\2 \1/p' "$1"
}
# The names seated modules received: "MODULE NAME", one a line.
module_names() { module_lines "$1" | sed -n 's/^\([0-9]*\) AT+NAME/\1 /p'; }
# What each seated module that got a name received as its name and MAC: "MODULE NAME MAC" (MAC
# "-" when none came), one a line, by module.
module_identities() {
  module_lines "$1" | awk '
    $2 ~ /^AT\+NAME/ { name[$1] = substr($2, 8) }
    $2 ~ /^AT\+MAC/ { mac[$1] = substr($2, 7) }
    END { for (m in name) print m, name[m], (m in mac ? mac[m] : "-") }' | sort -n
}
# Every line received, seated or not, without its time: the record's other fields.
record_lines() { sed -n 's/^{"t_ms": [0-9.]*, \("line": .*\)$/\1/p' "$1"; }

# ---- the pool -----------------------------------------------------------------------------------

# pool_counts POOL: sets POOL_FREE, POOL_CLAIMED, POOL_DONE and POOL_IN_DOUBT from the pool's
# status; false when it cannot be read.
pool_counts() {
  local counts
  counts=$("$BB_CLI" pool status --pool "$1" --json 2>>"$BB_OUT/cli.log") || return 1
  counts=$(sed -n 's/.*"counts":{\([^}]*\)}.*/\1/p' <<<"$counts")
  POOL_FREE=$(sed -n 's/.*"free":\([0-9]*\).*/\1/p' <<<"$counts")
  POOL_CLAIMED=$(sed -n 's/.*"claimed":\([0-9]*\).*/\1/p' <<<"$counts")
  POOL_DONE=$(sed -n 's/.*"done":\([0-9]*\).*/\1/p' <<<"$counts")
  POOL_IN_DOUBT=$(sed -n 's/.*"in_doubt":\([0-9]*\).*/\1/p' <<<"$counts")
  [ -n "$POOL_FREE" ] && [ -n "$POOL_DONE" ]
}

# pool_names POOL STATE: the names of the identities the pool holds in STATE, sorted.
pool_names() {
  "$BB_CLI" pool export --pool "$1" 2>>"$BB_OUT/cli.log" |
    grep "\"state\":\"$2\"" | sed -n 's/.*"name":"\([^"]*\)".*/\1/p' | sort
}

# pool_identities POOL STATE: "NAME MAC" of each identity the pool holds in STATE, sorted.
pool_identities() {
  "$BB_CLI" pool export --pool "$1" 2>>"$BB_OUT/cli.log" | grep "\"state\":\"$2\"" |
    sed -n 's/.*"mac":"\([^"]*\)".*"name":"\([^"]*\)".*/\2 \1/p' | sort
}
