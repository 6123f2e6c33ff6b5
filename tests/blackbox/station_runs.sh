# The station window's black-box runs. Each starts its own simulators, pool and station file in
# the scratch folder and leaves its records in the output folder.

readonly ST_UUID=FDA50693A4E24FB1AFCFC6EB07647825
readonly ST_LINE_IDENTITIES=40

# make_pool POOL COUNT NAME-PATTERN: a pool of COUNT identities (name, MAC, iBeacon triple).
make_pool() {
  "$BB_CLI" pool init --pool "$1" >>"$BB_OUT/cli.log" 2>&1 &&
    "$BB_CLI" pool add --pool "$1" --count "$2" --name-pattern "$3" --mac-first 0C1A2B3C0001 \
      --ibeacon "$ST_UUID" --major 7 --minor-first 1 >>"$BB_OUT/cli.log" 2>&1 ||
    { bb_fail "could not make the pool $1 (see cli.log)"; return 1; }
}

# make_station FILE POOL: a station file for the four slots' simulators, on the pool, with the
# probe on and each line waiting for its reply.
make_station() {
  local slots=() slot
  for slot in 1 2 3 4; do slots+=(--slot "$slot=${SLOT_PORT[$slot]}"); done
  "$BB_CLI" station init -o "$1" --pool "$(basename "$2")" --station st-blackbox \
    --report "$(basename "$1" .json)-report.jsonl" "${slots[@]}" --pace reply --no-sounds \
    >>"$BB_OUT/cli.log" 2>&1 || { bb_fail "could not write the station file $1 (see cli.log)"; return 1; }
}

# A line of four slots gives out 40 identities: the operator takes each module out when its tile
# shows PASS and seats a new one, while the pool has identities left. Every identity done reached
# exactly one module, no module got two, and a module left seated after its PASS gets nothing but
# the probe. Screenshots: EMPTY, PAUSED, WORKING, PASS.
station_run_line() {
  local folder=$BB_SCRATCH/line slot
  mkdir -p "$folder"
  make_pool "$folder/line.db" "$ST_LINE_IDENTITIES" "LINE-##" || return
  for slot in 1 2 3 4; do
    start_slot_sim "$slot" "line-slot$slot" --reply-delay-ms 100 || return
  done
  make_station "$folder/line.json" "$folder/line.db" || return
  start_station "$folder/line.json" || return
  if ! find_tiles; then
    save_grab line-no-tiles
    bb_fail "four tiles were not found in the window: $ST_LOCATE_PROBLEM (see line-no-tiles.png)"
    return
  fi

  # No module anywhere: every tile EMPTY.
  read_tiles
  expect_eq "tiles before any module is seated" "1:EMPTY 2:EMPTY 3:EMPTY 4:EMPTY" "$(tiles_text)"
  save_grab empty

  # The operator pauses slot 4 and resumes it: only that tile changes.
  press 4 pause
  shot_of 4 PAUSED paused
  expect_eq "tiles with slot 4 paused" "1:EMPTY 2:EMPTY 3:EMPTY 4:PAUSED" "$(tiles_text)"
  press 4 pause
  wait_until 10 tile_shows 4 EMPTY || bb_fail "slot 4 did not resume (tiles: $(tiles_text))"

  operate_line "$folder/line.db" || return
  check_line_records "$folder/line.db"
  check_left_seated
  save_grab line-done
  close_station
}

# The slots whose module the operator has taken out and not replaced yet.
declare -A ST_OUT=()

# The operator at work until the pool has every identity done: a tile showing PASS gets its
# module taken out; a slot whose module is out gets a new one once its tile shows EMPTY. Only
# while the pool has an identity for the new module: the last modules stay seated.
operate_line() {
  local pool=$1 slot other deadline=$((SECONDS + 150)) swaps=0 unknown=0 wanting
  local -A seen=()
  ST_OUT=()
  for slot in 1 2 3 4; do control "$slot" seat; done
  while :; do
    read_tiles || { bb_fail "could not grab the screen"; return 1; }
    pool_counts "$pool" || { bb_fail "could not read the pool's status"; return 1; }
    for slot in 1 2 3 4; do
      case ${TILES[$slot]} in
        WORKING | PASS)
          # The first tile seen in each state is the screenshot of that state.
          if [ -z "${seen[${TILES[$slot]}]:-}" ]; then
            seen[${TILES[$slot]}]=1
            save_grab "$(tr 'A-Z' 'a-z' <<<"${TILES[$slot]}")"
          fi ;;
        EMPTY) ;;
        \?*) unknown=$((unknown + 1)) ;;
        *) bb_fail "slot $slot showed ${TILES[$slot]} on the line (tiles: $(tiles_text))"
           save_grab "line-unexpected-$slot"
           return 1 ;;
      esac
    done
    [ "$POOL_DONE" -eq "$ST_LINE_IDENTITIES" ] && break
    for slot in 1 2 3 4; do
      # The modules that will ask for an identity before this one's successor: those out and
      # those seated that have not started yet.
      wanting=0
      for other in 1 2 3 4; do
        [ -n "${ST_OUT[$other]:-}" ] || [ "${TILES[$other]}" = EMPTY ] && wanting=$((wanting + 1))
      done
      if [ "${TILES[$slot]}" = PASS ] && [ -z "${ST_OUT[$slot]:-}" ] && [ "$POOL_FREE" -gt "$wanting" ]; then
        control "$slot" remove
        ST_OUT[$slot]=1
        swaps=$((swaps + 1))
      elif [ -n "${ST_OUT[$slot]:-}" ] && [ "${TILES[$slot]}" = EMPTY ] && [ "$POOL_FREE" -gt 0 ]; then
        control "$slot" seat
        unset "ST_OUT[$slot]"
      fi
    done
    if [ "$SECONDS" -ge "$deadline" ]; then
      bb_fail "the line did not get its $ST_LINE_IDENTITIES identities done in 150 s (done $POOL_DONE, free $POOL_FREE, claimed $POOL_CLAIMED, in doubt $POOL_IN_DOUBT; tiles: $(tiles_text))"
      save_grab line-stuck
      return 1
    fi
    sleep 0.2
  done
  echo "   $ST_LINE_IDENTITIES done after $swaps module swaps; grabs in an unknown colour: $unknown"
  [ -n "${seen[WORKING]:-}" ] || bb_fail "no tile was ever seen WORKING"
  [ -n "${seen[PASS]:-}" ] || bb_fail "no tile was ever seen PASS"
  expect_eq "identities in doubt after the line" 0 "$POOL_IN_DOUBT"
}

# Every identity the pool has as done reached exactly one module, once; no module got two names;
# no unit line went to an adapter with no module in it.
check_line_records() {
  local pool=$1 slot module name
  local -A holder=()
  local received=() problems=()
  for slot in 1 2 3 4; do
    while read -r module name; do
      if [ -n "${holder[$name]:-}" ]; then
        problems+=("$name reached slot ${holder[$name]} and slot $slot module $module")
      else
        holder[$name]="$slot module $module"
        received+=("$name")
      fi
    done < <(module_names "${SLOT_RECORD[$slot]}")
    while read -r module; do
      problems+=("slot $slot module $module received $(module_names "${SLOT_RECORD[$slot]}" | grep -c "^$module ") names")
    done < <(module_names "${SLOT_RECORD[$slot]}" | cut -d' ' -f1 | sort | uniq -d)
    local stray
    stray=$(record_lines "${SLOT_RECORD[$slot]}" | grep '"removed": true' | grep -v '^"line": "AT",' | head -n 3)
    [ -z "$stray" ] || problems+=("slot $slot: lines beyond the probe went to an empty adapter: $stray")
  done
  [ ${#problems[@]} -eq 0 ] || bb_fail "$(printf '%s\n' "${problems[@]}")"
  local done_names
  done_names=$(pool_names "$pool" "done")
  expect_eq "identities done in the pool" "$ST_LINE_IDENTITIES" "$(grep -c . <<<"$done_names")"
  expect_eq "names the pool has as done against names the modules received" "$done_names" \
    "$(printf '%s\n' "${received[@]}" | sort)"
  # Each module got the MAC of the identity whose name it got.
  expect_eq "name and MAC of each identity done against what each module received" \
    "$(pool_identities "$pool" "done")" \
    "$(for slot in 1 2 3 4; do module_identities "${SLOT_RECORD[$slot]}"; done | cut -d' ' -f2- | sort)"
}

# The modules still seated once the line is done keep showing PASS and get nothing but the probe
# for ten seconds; a slot whose module is out shows EMPTY.
check_left_seated() {
  local slot before=() seated=0 shown
  for slot in "${!ST_OUT[@]}"; do
    wait_until 20 tile_shows "$slot" EMPTY || bb_fail "slot $slot did not show EMPTY after its module went (tiles: $(tiles_text))"
  done
  read_tiles
  shown=$(tiles_text)
  for slot in 1 2 3 4; do
    if [ -z "${ST_OUT[$slot]:-}" ]; then
      seated=$((seated + 1))
      expect_eq "slot $slot's tile with its module seated after the line" PASS "${TILES[$slot]}"
    fi
    before[slot]=$(record_count "${SLOT_RECORD[$slot]}")
  done
  [ "$seated" -ge 1 ] || bb_fail "no module was left seated (tiles: $(tiles_text))"
  sleep 10
  for slot in 1 2 3 4; do
    local added
    added=$(tail -n +$((before[slot] + 1)) "${SLOT_RECORD[$slot]}" | grep '^{' )
    echo "   slot $slot (${TILES[$slot]}): $(grep -c . <<<"$added") lines in 10 s, $(grep -c '"line": "AT",' <<<"$added") of them the probe"
    expect_eq "what slot $slot received in the 10 s after the line was done, beyond the probe" "" \
      "$(grep -v '"line": "AT",' <<<"$added" | grep '"line"')"
  done
  read_tiles
  expect_eq "tiles after 10 s left seated" "$shown" "$(tiles_text)"
}

# What goes wrong on a line: a module taken out in the middle of its unit (IN DOUBT), a module
# that answers every line twice, retried with the same identity and failing again (FAIL), an
# adapter that goes away (LOST). Both identities stay in doubt in the pool, each having reached
# only its own module.
station_run_faults() {
  local folder=$BB_SCRATCH/faults slot
  mkdir -p "$folder"
  make_pool "$folder/faults.db" 4 "ODD-#" || return
  start_slot_sim 1 faults-slot1 --reply-delay-ms 200 || return
  start_slot_sim 2 faults-slot2 --double-reply || return
  start_slot_sim 3 faults-slot3 || return
  start_slot_sim 4 faults-slot4 || return
  make_station "$folder/faults.json" "$folder/faults.db" || return
  start_station "$folder/faults.json" || return
  if ! find_tiles; then
    save_grab faults-no-tiles
    bb_fail "four tiles were not found in the window: $ST_LOCATE_PROBLEM (see faults-no-tiles.png)"
    return
  fi

  # Slot 1: the module is taken out as soon as its name line has reached it.
  control 1 seat
  wait_until 20 got_name 1 || bb_fail "slot 1's module received no name line"
  control 1 remove
  shot_of 1 "IN DOUBT" in-doubt

  # Slot 2: the module's unit ends in doubt; the operator retries with the same identity.
  control 2 seat
  if shot_of 2 "IN DOUBT" faults-slot2-in-doubt; then
    press 2 retry
    shot_of 2 FAIL fail
  fi

  # Slot 1's module is out: its tile goes back to EMPTY. Slot 2's stays seated: it holds FAIL.
  wait_until 20 tile_shows 1 EMPTY || bb_fail "slot 1 did not show EMPTY after its module went (tiles: $(tiles_text))"
  sleep 3
  read_tiles
  expect_eq "tiles after the faults" "1:EMPTY 2:FAIL 3:EMPTY 4:EMPTY" "$(tiles_text)"

  # Slot 3: the adapter goes away with its simulator. (The last thing before closing: a pseudo
  # terminal opened later by anyone may take its number, and the station would take it up.)
  kill -KILL "${SLOT_SIM[3]}"
  shot_of 3 LOST lost

  local first second name
  first=$(module_names "${SLOT_RECORD[1]}")
  second=$(module_names "${SLOT_RECORD[2]}")
  expect_match "names slot 1's module received" '^1 ODD-[1-4]$' "$first"
  # Slot 2's one module: its unit's name and the retry's, the same.
  name=$(head -n 1 <<<"$second")
  expect_match "first name slot 2's module received" '^1 ODD-[1-4]$' "$name"
  expect_eq "names slot 2's module received (its unit and the retry)" "$name"$'\n'"$name" "$second"
  expect_eq "identities in doubt" "$(printf '%s\n' "${first#1 }" "${name#1 }" | sort)" \
    "$(pool_names "$folder/faults.db" in_doubt)"
  expect_eq "identities done" "" "$(pool_names "$folder/faults.db" "done")"
  expect_eq "what slot 4 received beyond the probe" "" "$(record_lines "${SLOT_RECORD[4]}" | grep -v '^"line": "AT",')"
  read_tiles && save_grab faults-done
  close_station
}

# got_name SLOT: whether the slot's seated module has received a name line.
got_name() { [ -n "$(module_names "${SLOT_RECORD[$1]}")" ]; }
