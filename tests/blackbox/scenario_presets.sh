# First start, no config.ini: the edit boxes hold the presets and the log holds only the
# start-up line (a port is present, so no no-device line comes first).
scenario_presets() {
  start_sim "$BB_OUT/presets.jsonl" && plug_adapter && start_tool "$BB_SCRATCH/presets" || return

  local control expected
  declare -A presets=(
    [edtname]="BTMAC" [edtmac]="5a3c7e19b2d4 " [edtuuid]="fda50693a4e24fb1afcfc6eb07647825"
    [edtMajor]="10001" [edtminor]="19641"
  )
  for control in edtname edtmac edtuuid edtMajor edtminor; do
    expected=${presets[$control]}
    expect_eq "$control at first start" "$expected" "$(read_box "$control")"
  done
  # The maker's contact text, two blanks, the build date as in 'Jun 17 2020' or 'Jan 4 2027'.
  expect_match "log at first start" '^[^'$'\n'']*  [A-Z][a-z]{2} [1-3]?[0-9] [0-9]{4}$' "$(read_box Memo1)"
  expect_eq "lines on the wire without any click" 0 "$(record_count "$BB_OUT/presets.jsonl")"

  screenshot presets
  close_tool || bb_fail "the window did not close"
}
