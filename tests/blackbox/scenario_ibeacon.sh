# Open the port, press the iBeacon 设置: five lines reach the module in order, paced 1000, 500,
# 500 and 1000 ms, and the module's replies reach the log at the sequence's message points.
scenario_ibeacon() {
  local record=$BB_OUT/ibeacon.jsonl
  start_sim "$record" && plug_adapter && start_tool "$BB_SCRATCH/ibeacon" || return
  click btnOpen
  wait_until 5 log_count_is "端口打开成功" 1 || bb_fail "opening logged no 端口打开成功"
  click btnSetIbeacon
  wait_until 10 record_has_lines "$record" 5 || bb_fail "fewer than five lines reached the module"
  sleep 1 # nothing more may follow

  expect_eq "iBeacon lines" "AT+IBUUIDfda50693a4e24fb1afcfc6eb07647825
AT+MAJOR2711
AT+MINOR4CB9
AT+HOSTEN3
AT+RST" "$(record_texts "$record")"
  # Every line ends in exactly CR LF.
  expect_eq "line ends" "0D0A 0D0A 0D0A 0D0A 0D0A" "$(record_hexes "$record" | sed 's/.*\(....\)$/\1/' | xargs)"
  expect_gaps "$record" "1000 500 500 1000" 50 500

  local log
  log=$(read_box Memo1)
  expect_eq "log of the iBeacon run" "端口打开成功
设置UUID...
OK+IBUUID

设置MAJOR...
设置MINOR...
OK+MAJOR

OK+MINOR

OK+HOSTEN

设置完毕,重新模块
已重启
OK+RST" "$(sed 1d <<<"$log")"

  screenshot ibeacon
  close_tool || bb_fail "the window did not close"
}
