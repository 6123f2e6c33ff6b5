# A Chinese name reaches the wire as UTF-8; a reply cut by a pause of more than 50 ms shows as
# two log lines; closing the window writes config.ini beside the program and the next start
# shows the changed values.
scenario_name_and_settings() {
  local record=$BB_OUT/name.jsonl folder=$BB_SCRATCH/name
  start_sim "$record" --split-ms 200 && plug_adapter && start_tool "$folder" || return
  click btnOpen
  wait_until 5 log_count_is "端口打开成功" 1 || bb_fail "opening logged no 端口打开成功"

  type_into edtname "蓝牙一号"
  expect_eq "name typed" "蓝牙一号" "$(read_box edtname)" || return
  click btnSetName
  type_into edtmac "11：22：33：44：55：66" # full-width colons
  click btnSetMac
  type_into edtMajor "0x1234"
  wait_until 5 record_has_lines "$record" 2 || bb_fail "the name and MAC lines did not arrive"
  # 蓝牙一号 in UTF-8, not in code page 936.
  expect_eq "name and MAC lines" "41542B4E414D45E8939DE78999E4B880E58FB70D0A
41542B4D41433131323233333434353536360D0A" "$(record_hexes "$record")"
  # Each reply comes as "OK+" then, 200 ms later, the rest: two chunks, two log lines.
  wait_until 5 log_count_is "AME" 1 || bb_fail "the second half of the name reply was not logged"
  expect_eq "log after name and MAC" "设置完毕
OK+N
AME

设置完毕
OK+M
AC" "$(read_box Memo1 | sed -n '/^端口打开成功$/,$p' | sed 1d)"

  screenshot name_and_settings
  close_tool || { bb_fail "the window did not close"; return; }
  [ -f "$folder/config.ini" ] || { bb_fail "no config.ini beside the program"; return; }
  # name=蓝牙一号 in code page 936 (C0B6 D1C0 D2BB BAC5), CR LF.
  expect_match "name in config.ini" '6E616D653DC0B6D1C0D2BBBAC50D0A' "$(file_hex "$folder/config.ini")"

  stop_pid "$SIM_PID"
  unplug_adapter
  start_sim "$BB_OUT/name-restart.jsonl" && plug_adapter && start_tool "$folder" || return
  expect_eq "name after restart" "蓝牙一号" "$(read_box edtname)"
  expect_eq "MAC after restart" "11：22：33：44：55：66" "$(read_box edtmac)"
  expect_eq "major after restart (as decimal)" "4660" "$(read_box edtMajor)"
  expect_eq "minor after restart" "19641" "$(read_box edtminor)"
  screenshot name_and_settings_restart
  close_tool || bb_fail "the window did not close after the restart"
}
