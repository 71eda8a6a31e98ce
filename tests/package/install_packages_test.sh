#!/usr/bin/env bash
# scripts/install-packages.sh against package lists whose states come from a fake
# dpkg-query on PATH: which states count as present, what apt-get is asked to do as root
# (a fake apt-get records its calls; one run finds the package lists' lock held the first
# time), and what a user who is not root is told.
#   install_packages_test.sh SOURCE_DIR
set -euo pipefail
script=$1/scripts/install-packages.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

# dpkg-query -W -f=... PKG: the status line(s) in $work/status/PKG; none: an unknown package.
mkdir "$work/status"
cat > "$work/bin/dpkg-query" <<'EOF'
#!/bin/sh
for pkg; do :; done
[ -f "$FAKE_STATUS/$pkg" ] || { echo "dpkg-query: no packages found matching $pkg" >&2; exit 1; }
cat "$FAKE_STATUS/$pkg"
EOF
# apt-get: appends its arguments to $work/apt.log; fails on the lists' lock as long as
# $work/locked holds a count above zero.
cat > "$work/bin/apt-get" <<'EOF'
#!/bin/sh
echo "$*" >> "$FAKE_WORK/apt.log"
n=$(cat "$FAKE_WORK/locked" 2>/dev/null || echo 0)
if [ "$n" -gt 0 ]; then
  echo $((n - 1)) > "$FAKE_WORK/locked"
  echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1 (apt-get)" >&2
  exit 100
fi
EOF
# shellcheck disable=SC2016  # expanded by the fake, not here
printf '#!/bin/sh\necho "${FAKE_UID:-0}"\n' > "$work/bin/id"
printf '#!/bin/sh\n' > "$work/bin/sleep"
chmod +x "$work/bin/"*

fail=0
check() { if ! "$@"; then echo "FAILED: $*" >&2; fail=1; fi; }
# run STATUS_LINES...: one package "pkg" in that state; the script's exit status in $status,
# its output in $work/out, apt-get's calls in $work/apt.log.
run() {
  rm -f "$work/status/pkg" "$work/apt.log"
  for line; do printf '%s\n' "$line" >> "$work/status/pkg"; done
  echo pkg > "$work/list"
  set +e
  PATH="$work/bin:$PATH" FAKE_STATUS=$work/status FAKE_WORK=$work "$script" "$work/list" > "$work/out" 2>&1
  status=$?
  set -e
}
asked_apt() { [ -s "$work/apt.log" ]; }

# dpkg's states: configured (triggers or not) and half-configured count as present;
# unpacked but not configured, half-installed, removed, broken and unknown are missing.
for present in 'install ok installed' 'install ok triggers-pending' 'install ok triggers-awaited' \
               'install ok half-configured' 'hold ok installed' 'deinstall ok installed'; do
  run "$present"
  check [ $status -eq 0 ]
  asked_apt && { echo "FAILED: '$present' counted as missing" >&2; fail=1; }
done
for missing in 'install ok unpacked' 'install ok half-installed' 'deinstall ok config-files' \
               'unknown ok not-installed' 'install reinstreq installed'; do
  run "$missing"
  check [ $status -eq 0 ]
  asked_apt || { echo "FAILED: '$missing' counted as present" >&2; fail=1; }
done
# An unknown package: dpkg-query finds nothing and fails.
rm -f "$work/apt.log"
echo unknown > "$work/list"
PATH="$work/bin:$PATH" FAKE_STATUS=$work/status FAKE_WORK=$work "$script" "$work/list" > "$work/out" 2>&1 || fail=1
check grep -q 'install .*unknown' "$work/apt.log"

# Two architectures of one package, one of them configured: present.
run 'install ok unpacked' 'install ok installed'
check [ $status -eq 0 ]
check test ! -s "$work/apt.log"

# As root: apt-get waits for dpkg's lock itself, and the run that found the lists' lock
# held is tried again; the packages asked for are the missing ones.
echo 1 > "$work/locked"
run 'install ok unpacked'
check [ $status -eq 0 ]
check [ "$(grep -c ' update' "$work/apt.log")" -eq 2 ]
check grep -q -- '-o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends pkg$' "$work/apt.log"
# Another failure is not retried, and fails the script.
cat > "$work/bin/apt-get" <<'EOF'
#!/bin/sh
echo "$*" >> "$FAKE_WORK/apt.log"
echo "E: Unable to locate package pkg" >&2
exit 100
EOF
run 'install ok unpacked'
check [ $status -ne 0 ]
check [ "$(wc -l < "$work/apt.log")" -eq 1 ]

# Not root: the missing packages are named, with the command that installs them.
FAKE_UID=1000 run 'install ok unpacked'
check [ $status -eq 1 ]
check test ! -s "$work/apt.log"
check grep -q 'sudo apt-get install pkg' "$work/out"
exit $fail
