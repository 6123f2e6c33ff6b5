# The adapter goes away while open: the window says so and closes the port (no action claims
# a line it could not send), and one click opens a new adapter on the same name, which then
# receives the name line.
scenario_unplug() {
  local first=$BB_OUT/unplug-first.jsonl second=$BB_OUT/unplug-second.jsonl
  start_sim "$first" --hangup-after-lines 1 && plug_adapter && start_tool "$BB_SCRATCH/unplug" || return
  click btnOpen
  wait_until 5 log_count_is "端口打开成功" 1 || bb_fail "opening logged no 端口打开成功"
  click btnreboot # its line is the last one the module takes: then it is unplugged
  wait_until 5 bb_gone "$SIM_PID" || bb_fail "the simulator did not hang up"
  wait "$SIM_PID" 2>/dev/null
  expect_eq "line before the unplug" "AT+RST" "$(record_texts "$first")"
  wait_until 5 log_count_is "串口连接已断开,端口已关闭" 1 || bb_fail "the loss was not logged"

  click btnreboot # the port is closed now: the restart does nothing and claims nothing
  sleep 1
  expect_eq "restarts claimed after the loss" 1 "$(log_count "已重启")"

  unplug_adapter
  start_sim "$second" && plug_adapter || return
  click btnOpen # one click: the loss already closed the port
  wait_until 5 log_count_is "端口打开成功" 2 || bb_fail "the new adapter did not open with one click"
  click btnSetName
  wait_until 5 record_has_lines "$second" 1 || bb_fail "nothing reached the new adapter"
  expect_eq "line to the new adapter" "AT+NAMEBTMAC" "$(record_texts "$second")"
  screenshot unplug
  close_tool || bb_fail "the window did not close"
}
