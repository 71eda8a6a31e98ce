#!/usr/bin/env bash
# A launcher test program beside a foreign program named Tolvane.exe (a copy of sleep,
# started here, outside the tests' world of processes): every test passes, in a PID
# namespace of their own where the system allows one, and again with the process list
# of their own that stands in for it elsewhere.
#   foreign_tool_test.sh TEST_PROGRAM [GTEST_ARGS...]
set -euo pipefail
program=$1
shift
work=$(mktemp -d)
sleeper=
# shellcheck disable=SC2317  # called by the trap
cleanup() {
  if [ -n "$sleeper" ]; then kill "$sleeper" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
cp /bin/sleep "$work/Tolvane.exe"
"$work/Tolvane.exe" 300 &
sleeper=$!
# Running under its name before the tests start.
for _ in $(seq 100); do
  [ "$(cat "/proc/$sleeper/comm" 2>/dev/null)" = Tolvane.exe ] && break
  sleep 0.05
done
[ "$(cat "/proc/$sleeper/comm")" = Tolvane.exe ] || { echo "the foreign Tolvane.exe did not start" >&2; exit 1; }

fail=0
echo "== in a process namespace where the system allows one"
"$program" --gtest_brief=1 "$@" || fail=1
echo "== with a process list of their own"
TVNSTUB_TESTS_PROCESS_LIST=1 "$program" --gtest_brief=1 "$@" || fail=1
exit $fail
