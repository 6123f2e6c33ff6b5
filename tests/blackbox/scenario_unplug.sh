# The adapter goes away while open: the window keeps working (the restart still logs 已重启),
# the port closes without hanging, and a new adapter on the same name opens and works.
scenario_unplug() {
  local first=$BB_OUT/unplug-first.jsonl second=$BB_OUT/unplug-second.jsonl
  start_sim "$first" --hangup-after-lines 1 && plug_adapter && start_tool "$BB_SCRATCH/unplug" || return
  click btnOpen
  wait_until 5 log_count_is "端口打开成功" 1 || bb_fail "opening logged no 端口打开成功"
  click btnreboot # its line is the last one the module takes: then it is unplugged
  wait_until 5 bb_gone "$SIM_PID" || bb_fail "the simulator did not hang up"
  wait "$SIM_PID" 2>/dev/null
  expect_eq "line before the unplug" "AT+RST" "$(record_texts "$first")"

  click btnreboot
  wait_until 5 log_count_is "已重启" 2 || bb_fail "the restart after the unplug logged no 已重启"
  click btnOpen # closes
  sleep 1
  find_tool_window || bb_fail "the window is gone after closing an unplugged port"
  expect_eq "log still readable after the close" 2 "$(log_count "已重启")"

  unplug_adapter
  start_sim "$second" && plug_adapter || return
  click btnOpen
  wait_until 5 log_count_is "端口打开成功" 2 || bb_fail "the new adapter did not open"
  click btnreboot
  wait_until 5 record_has_lines "$second" 1 || bb_fail "nothing reached the new adapter"
  expect_eq "line to the new adapter" "AT+RST" "$(record_texts "$second")"
  screenshot unplug
  close_tool || bb_fail "the window did not close"
}
