# Steps that need root, for scripts that people run as themselves. Sourced.

# as_root SHELL-COMMAND: runs SHELL-COMMAND (one string, for sh) as root: directly when
# root already, through sudo when it is installed. Otherwise (a fresh Debian has no sudo)
# prints the one `su -c` command that does it and exits 1.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    sh -c "$1"
  elif command -v sudo >/dev/null; then
    sudo sh -c "$1"
  else
    echo "This step needs root, and sudo is not installed. Run it as root with this command" >&2
    echo "(it asks for the root password):" >&2
    echo >&2
    echo "  su -c ${1@Q}" >&2
    echo >&2
    exit 1
  fi
}
