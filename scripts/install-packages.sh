#!/usr/bin/env bash
# Makes sure the Debian packages named in the given lists (one a line, # comments) are
# installed. Missing ones are installed with apt-get when this runs as root; otherwise
# they are named with the command that installs them, and the exit status is 1.
# A package counts as present when dpkg has it unpacked and configured, even with
# triggers still to run (triggers-pending, triggers-awaited: another apt run is still
# going) or its configuration unfinished (half-configured): its files are in place.
# Unpacked-only, half-installed and removed packages count as missing. While another apt
# run holds its locks, apt-get waits, at most APT_LOCK_TIMEOUT seconds (default 900).
#   scripts/install-packages.sh LIST...
set -euo pipefail

# present PKG: dpkg-query prints "want flag state", one line for each architecture; the
# want (what the user chose) does not matter, the files are there whatever it says.
present() {
  local flag state
  while read -r _ flag state; do
    [ "$flag" = ok ] || continue
    case "$state" in installed|triggers-pending|triggers-awaited|half-configured) return 0 ;; esac
  done < <(dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null || true)
  return 1
}

missing=()
for list in "$@"; do
  while read -r pkg _; do
    case "$pkg" in ''|'#'*) continue ;; esac
    present "$pkg" || missing+=("$pkg")
  done < "$list"
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
  echo "missing Debian packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

# apt-get waits for dpkg's lock itself (DPkg::Lock::Timeout), but fails at once on the
# package lists' and the download folder's locks: those runs are retried until the same
# deadline. Any other failure ends the script.
timeout=${APT_LOCK_TIMEOUT:-900}
deadline=$((SECONDS + timeout))
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
apt() {
  local status
  while :; do
    status=0
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$timeout" "$@" 2>"$errors" || status=$?
    cat "$errors" >&2
    [ $status -eq 0 ] && return 0
    if ! grep -Eq 'Could not get lock|Unable to lock' "$errors" || [ $SECONDS -ge $deadline ]; then
      return $status
    fi
    echo "another apt run holds its lock; trying again in 5 seconds" >&2
    sleep 5
  done
}
echo "installing: ${missing[*]}"
apt update -q
apt install -y -q --no-install-recommends "${missing[@]}"
