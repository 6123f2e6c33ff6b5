# Another program holds the port: opening shows the error box (its text, "串口打开失败" and a
# second line naming the holder, is in the screenshot: a message box here offers no copy) and logs nothing; once the port is free
# the same window opens it.
scenario_port_held() {
  local record=$BB_OUT/port_held.jsonl holder
  start_sim "$record" && plug_adapter && start_tool "$BB_SCRATCH/port_held" || return
  # The holder takes the port's lock as a terminal program does, then sleeps while holding it.
  (exec 9<>/dev/ttyUSB0 && flock -x -n 9 && touch "$BB_SCRATCH/held" && exec sleep 120) &
  holder=$!
  bb_track "$holder"
  wait_until 5 test -e "$BB_SCRATCH/held" || { bb_fail "the holder could not take the port"; return; }

  click btnOpen
  if wait_until 5 error_box_open; then
    screenshot port_held_error_box
    x xdotool windowfocus "$(error_box)"
    sleep 0.3
    x xdotool key Return
    wait_until 5 error_box_closed || bb_fail "Return did not dismiss the error box"
  else
    bb_fail "no error box titled $BB_BOX_TITLE"
    screenshot port_held_error_box
  fi
  expect_eq "log after the failed open" 0 "$(log_count "端口打开成功")"

  stop_pid "$holder"
  click btnOpen
  wait_until 5 log_count_is "端口打开成功" 1 || bb_fail "the freed port did not open"
  click btnreboot
  wait_until 5 record_has_lines "$record" 1 || bb_fail "no AT+RST after the open"
  expect_eq "line after the open" "AT+RST" "$(record_texts "$record")"
  screenshot port_held
  close_tool || bb_fail "the window did not close"
}
