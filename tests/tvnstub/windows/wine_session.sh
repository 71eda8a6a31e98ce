#!/bin/sh
# The Wine session of one test run, shared by the Windows launcher's tests:
#   wine_session.sh start STATE_DIR BIN_DIR   makes STATE_DIR/prefix (the prefix every test
#                                             copies; Wine's first start takes its time
#                                             here, once) and starts Xvfb, whose display
#                                             goes to STATE_DIR/display
#   wine_session.sh stop STATE_DIR            ends that Xvfb
# Without mingw-w64's build of the launcher, Wine or Xvfb it says what is missing and
# stops: with success outside CI (the tests then skip), with failure under CI=true.
set -eu
action=$1
state=$2

missing() {
  echo "windows tests: $1" >&2
  if [ "${CI:-}" = true ]; then exit 1; fi
  exit 0
}

case "$action" in
start)
  bin=$3
  rm -f "$state/display"
  [ -f "$bin/tvnstub.exe" ] || missing "no tvnstub.exe was built (needs g++-mingw-w64-x86-64 and WINDOWS_LAUNCHER=ON)"
  for tool in wine wineserver Xvfb; do
    command -v "$tool" >/dev/null 2>&1 || missing "$tool is missing (Debian packages: wine wine64 xvfb)"
  done
  mkdir -p "$state"
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$state/prefix/system.reg" ]; then
    rm -rf "$state/prefix" "$state/prefix.new"
    WINEPREFIX="$state/prefix.new" wineboot -i >/dev/null 2>&1
    WINEPREFIX="$state/prefix.new" wineserver -w
    mv "$state/prefix.new" "$state/prefix"
  fi
  # Xvfb picks a free display and writes its number to the descriptor given.
  setsid Xvfb -displayfd 3 -nolisten tcp 3>"$state/display.new" >/dev/null 2>&1 </dev/null &
  echo $! >"$state/xvfb.pid"
  i=0
  while [ ! -s "$state/display.new" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  [ -s "$state/display.new" ] || { echo "windows tests: Xvfb did not start" >&2; exit 1; }
  mv "$state/display.new" "$state/display"
  ;;
stop)
  if [ -f "$state/xvfb.pid" ]; then
    kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
    rm -f "$state/xvfb.pid" "$state/display"
  fi
  ;;
esac
