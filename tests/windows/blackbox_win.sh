#!/usr/bin/env bash
# The whole Windows program under Wine, driven as a person would on the X display in DISPLAY:
# the module simulator plays the adapter on COM5 (registered with Wine, its device registered
# as 'USB Serial Port (COM5)'); the window is found and pictured, the port opened, the iBeacon
# sequence run, its five lines and their pacing checked on the simulator's side, the message
# dialog checked whole for a malformed MAC and for the receive history, the window closed and
# config.ini checked beside the executable.
#
# blackbox_win.sh BLECONF_EXE REGISTER_PORT_DEVICE_EXE BLECONF_SIM CLOSE_WINDOW OUT_FOLDER LINK
#   DRIVE_FORM_EXE CONTROL_CENTRES
# (LINK: the path that Wine's COM5 names; CONTROL_CENTRES: the Linux black-box run's
# bb_control_centres, which prints where each control of the table lies in the client area).
# Wine's prefix and wineserver are the caller's.
set -uo pipefail
exe=$1 register=$2 sim=$3 close_window=$4 out=$5 link=$6 drive=$7
BB_CONTROL_CENTRES=$8
# shellcheck source=../blackbox/lib_check.sh
source "$(dirname "$0")/../blackbox/lib_check.sh"
# The click positions and `click`, as the Linux black-box run has them.
# shellcheck source=../blackbox/lib_x11.sh
source "$(dirname "$0")/../blackbox/lib_x11.sh"
load_control_centres || { echo "no control positions from $BB_CONTROL_CENTRES" >&2; exit 2; }
wine=/usr/lib/wine/wine64

rm -rf "$out"
mkdir -p "$out/app"
cp "$exe" "$out/app/bleconf.exe"
record=$out/ibeacon.jsonl
sim_pid= tool_pid=
finish() {
  [ -n "$tool_pid" ] && kill "$tool_pid" 2>/dev/null
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
  wait 2>/dev/null
}
trap finish EXIT

"$sim" --link "$link" --record "$record" >"$out/sim.out" 2>&1 &
sim_pid=$!
wait_until 10 test -e "$link" || bb_fail "the simulator made no port"
"$wine" "$register" "USB Serial Port (COM5)" || bb_fail "the Ports device was not registered"

"$wine" "$out/app/bleconf.exe" >"$out/bleconf.out" 2>&1 &
tool_pid=$!
find_window() { window=$(xdotool search --onlyvisible --class bleconf.exe 2>/dev/null | head -1); [ -n "$window" ]; }
window=
if ! wait_until 60 find_window; then
  bb_fail "no window appeared"
  exit 1
fi
sleep 1  # the first paint
# The control table's positions start at the client area's top left corner, below the caption
# and inside the frame: clicks go there, as the window itself places its client area on the
# screen. With no window manager Wine leaves the frame undrawn and the X window is exactly the
# client area.
read -r TOOL_X TOOL_Y client_width client_height < <("$wine" "$drive" client 2>>"$out/drive.err" | tr -d '\r')
if [ -z "${client_height:-}" ]; then
  bb_fail "the window's client area is unknown (drive_form client)"
  exit 1
fi
expect_eq "client area" "528x428" "${client_width:-}x${client_height:-}"
expect_eq "X window" "X=${TOOL_X:-} Y=${TOOL_Y:-} WIDTH=${client_width:-} HEIGHT=${client_height:-}" \
  "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(X|Y|WIDTH|HEIGHT)=' | xargs)"
import -window "$window" "$out/window.png" || bb_fail "no picture of the window"

click btnOpen
click btnSetIbeacon
wait_until 15 record_has_lines "$record" 5 || bb_fail "fewer than five lines reached the module"
sleep 1  # nothing more may follow
expect_eq "iBeacon lines" "AT+IBUUIDfda50693a4e24fb1afcfc6eb07647825
AT+MAJOR2711
AT+MINOR4CB9
AT+HOSTEN3
AT+RST" "$(record_texts "$record")"
expect_eq "line ends" "0D0A 0D0A 0D0A 0D0A 0D0A" \
  "$(record_hexes "$record" | sed 's/.*\(....\)$/\1/' | xargs)"
expect_gaps "$record" "1000 500 500 1000" 100 700
import -window "$window" "$out/after_ibeacon.png" || bb_fail "no picture after the sequence"

# The message dialog shows its whole text, as its own edit control reports: a MAC of 11
# characters gets the example, and a double-click on the status bar the receive history.
"$wine" "$drive" type edtmac 11223344556 || bb_fail "could not type the MAC"
click btnSetMac
import -window root "$out/mac_dialog.png" || bb_fail "no picture of the MAC dialog"
# The dialog's text; fails when the dialog cut it (drive_form presses OK either way).
dialog_text() { "$wine" "$drive" dialog 2>>"$out/drive.err" | tr -d '\r'; }
shown=$(dialog_text) || bb_fail "MAC dialog not shown whole"
expect_eq "MAC dialog" "MAC不正确 示例：11:22:33:44:55:66" "$(iconv -f GBK -t UTF-8 <<<"$shown")"
"$wine" "$drive" type edtmac "5a3c7e19b2d4 " || bb_fail "could not type the MAC back"
# A double click on the status bar (lib_x11's click is a single one).
read -r -a at <<<"${BB_AT[StatusBar1]}"
x xdotool mousemove $((TOOL_X + at[0])) $((TOOL_Y + at[1])) click --repeat 2 --delay 80 1
sleep 0.6
import -window root "$out/history_dialog.png" || bb_fail "no picture of the receive history"
shown=$(dialog_text) || bb_fail "receive history not shown whole"
expect_eq "receive history" "OK+IBUUID OK+MAJOR OK+MINOR OK+HOSTEN OK+RST" \
  "$(grep -v '^$' <<<"$shown" | xargs)"
sleep 0.5

"$close_window" "$window" || bb_fail "the close request was not sent"
tool_gone() { ! kill -0 "$tool_pid" 2>/dev/null; }
wait_until 20 tool_gone || bb_fail "the window did not close"
tool_pid=
# A new config.ini beside the executable with the presets, the keys in the table's order.
expect_eq "config.ini" "[default]
name=BTMAC
MAC=5a3c7e19b2d4 
UUID=fda50693a4e24fb1afcfc6eb07647825
MAJOR=10001
MIMOR=19641
IBSING=-65" "$(tr -d '\r' <"$out/app/config.ini" 2>/dev/null)"

if [ "$BB_FAILURES" -ne 0 ]; then
  echo "bleconf.exe black-box run: $BB_FAILURES failure(s); pictures and logs in $out" >&2
  exit 1
fi
echo "bleconf.exe black-box run passed; pictures in $out"
