# The simulated USB adapter, inside a private mount namespace: a fake FTDI ttyUSB0 in
# /sys/class/tty, and /dev/ttyUSB0 made the slave of a bleconf-sim pseudo terminal.
# Needs BB_SCRATCH (a tmpfs folder of this run) and BB_SIM (the simulator binary).

# Replaces /sys/class/tty by a tree holding one FTDI port, ttyUSB0, and nothing else.
fake_sysfs() {
  local devices=$BB_SCRATCH/sysfs-devices
  mkdir -p "$devices/usb1-1.1/ttyUSB0" "$devices/drivers/ftdi_sio" || return 1
  ln -s "$devices/drivers/ftdi_sio" "$devices/usb1-1.1/ttyUSB0/driver" || return 1
  mount -t tmpfs -o mode=755 bb-sysfs-tty /sys/class/tty || return 1
  mkdir /sys/class/tty/ttyUSB0 &&
    ln -s "$devices/usb1-1.1/ttyUSB0" /sys/class/tty/ttyUSB0/device
}

# Replaces /dev by a copy made of bind mounts of every entry of the real one, plus an empty
# file ttyUSB0 for plug_adapter to bind a slave onto. ptmx becomes the link pts/ptmx: the
# device node, bound alone, no longer finds the pts folder beside it.
fake_dev() {
  local copy=$BB_SCRATCH/dev entry name
  mkdir -p "$copy" && mount -t tmpfs -o mode=755 bb-dev "$copy" || return 1
  for entry in /dev/* /dev/.[!.]*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    name=${entry##*/}
    if [ "$name" = ptmx ]; then
      ln -s pts/ptmx "$copy/ptmx"
    elif [ -L "$entry" ]; then
      cp -P "$entry" "$copy/$name"
    elif [ -d "$entry" ]; then
      mkdir "$copy/$name" && mount --rbind "$entry" "$copy/$name"
    else
      touch "$copy/$name" && mount --bind "$entry" "$copy/$name"
    fi || return 1
  done
  touch "$copy/ttyUSB0" && mount --rbind "$copy" /dev
}

# start_sim RECORD [options...]: starts bleconf-sim; sets SIM_PID and SIM_SLAVE. The
# array BB_SIM_AS, when set, is put before the command (to run it as another user).
start_sim() {
  local record=$1 out
  shift
  out=$(mktemp -p "$BB_SCRATCH" sim-out.XXXXXX)
  ${BB_SIM_AS[@]+"${BB_SIM_AS[@]}"} "$BB_SIM" --record "$record" "$@" >"$out" 2>>"$BB_OUT/sim.log" &
  SIM_PID=$!
  bb_track "$SIM_PID"
  SIM_SLAVE=
  wait_until 5 grep -qs . "$out" || { bb_fail "bleconf-sim printed no slave path"; return 1; }
  SIM_SLAVE=$(head -n 1 "$out")
}

# Makes /dev/ttyUSB0 the slave of the running simulator.
plug_adapter() {
  mount --bind "$SIM_SLAVE" /dev/ttyUSB0
}

# Takes the slave off /dev/ttyUSB0, leaving the empty file (a lazy unmount: the tool may still
# hold the old device).
unplug_adapter() {
  while mountpoint -q /dev/ttyUSB0; do umount -l /dev/ttyUSB0 || return 1; done
}

# stop_pid PID: SIGTERM, then SIGKILL after 5 s; waits for it.
stop_pid() {
  bb_ours "$1" || { wait "$1" 2>/dev/null; return 0; }
  kill -TERM "$1" 2>/dev/null
  wait_until 5 bb_gone "$1" || kill -KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
  return 0
}

# Whether PID is still a process this script started (its child). One that ended may have left
# its number to another program: numbers wrap around within a minute on a busy machine (a
# concurrent run once lost its X server to a cleanup here), and that one is never signalled.
bb_ours() {
  local stat
  stat=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null) || return 1
  set -- $stat # state, parent
  [ "${2:-}" = "$$" ]
}

# bb_signal_tracked SIGNAL: sends SIGNAL to every tracked process that is still ours.
bb_signal_tracked() {
  local pid
  for pid in "${BB_PIDS[@]}"; do
    if bb_ours "$pid"; then kill "-$1" "$pid" 2>/dev/null; fi
  done
}

# Whether PID has ended (a zombie waiting to be reaped counts as ended).
bb_gone() { [ "$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)" = Z ] || [ ! -e "/proc/$1" ]; }
