# Installed where it cannot write (here a read-only bind mount over the program's folder), with
# config.ini beside it holding name=Shipped: the first start shows Shipped, the name typed
# before closing goes to the user's own config.ini, and every later start shows it; the file
# beside the program never changes.
scenario_readonly_folder() {
  local folder=$BB_SCRATCH/readonly config=$BB_SCRATCH/readonly-user
  local per_user=$config/bleconf/config.ini shipped=$'[default]\r\nname=Shipped\r\n'
  mkdir -p "$folder" && cp "$BB_TOOL" "$folder/bleconf" && printf '%s' "$shipped" >"$folder/config.ini" ||
    { bb_fail "could not prepare the program folder"; return; }
  mount --bind "$folder" "$folder" && mount -o remount,bind,ro "$folder" ||
    { bb_fail "no read-only mount of the program folder"; return; }
  # The user's own settings go to a scratch folder, not to root's home.
  XDG_CONFIG_HOME=$config start_tool "$folder" || return
  expect_eq "name at the first start" "Shipped" "$(read_box edtname)"
  type_into edtname "PerUser"
  close_tool || { bb_fail "the window did not close"; return; }
  expect_match "per-user config.ini" $'name=PerUser\r' "$(cat "$per_user" 2>/dev/null)"

  local start
  for start in second third; do
    XDG_CONFIG_HOME=$config start_tool "$folder" || return
    expect_eq "name at the $start start" "PerUser" "$(read_box edtname)"
    close_tool || { bb_fail "the window did not close at the $start start"; return; }
  done
  expect_eq "config.ini beside the program" "$(printf '%s' "$shipped" | od -An -tx1)" \
    "$(od -An -tx1 "$folder/config.ini")"
  umount "$folder"
}
