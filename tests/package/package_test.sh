#!/usr/bin/env bash
# Builds the Debian package from the build tree, unpacks it into a scratch root and checks
# that each program and its manual page are there, that every manual renders without
# warnings, and that each program runs from the unpacked root.
#   package_test.sh BUILD_DIR PROGRAM...
set -euo pipefail
build=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/*.deb)
dpkg -x "$deb" "$work/root"
root=$work/root/usr

fail=0
check() { if ! "$@"; then echo "FAILED: $*" >&2; fail=1; fi; }
for program in "$@"; do
  check test -x "$root/bin/$program"
  page=$root/share/man/man1/$program.1
  check test -f "$page"
  if [ -f "$page" ]; then
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
    [ -z "$warnings" ] || { echo "$program.1: $warnings" >&2; fail=1; }
  fi
done

# Each program from the unpacked root: the usage paths, and a small real conversion.
cd "$work"
for program in "$@"; do
  case $program in
    flatchar)
      printf 'caf\202 \263\r' > in.txt
      check "$root/bin/flatchar" in.txt out.txt >/dev/null
      check cmp -s out.txt <(printf 'cafe |\r') ;;
    linemend)
      printf 'a\rb\r' > mac.txt
      check "$root/bin/linemend" mac.txt pc.txt >/dev/null
      check cmp -s pc.txt <(printf 'a\r\nb\r\n') ;;
    tetrapal|pictorn)
      out=$("$root/bin/$program" 2>&1 || true)
      check test -n "$out" ;;
    tvnpack)
      out=$("$root/bin/tvnpack" 2>&1 || true)
      check test -n "$out" ;;
  esac
done

# The Windows launcher's stub, when the build made one: shipped as built, and wrapped by
# the packaged tvnpack into a Windows launcher.
if [ -f "$build/bin/tvnstub.exe" ]; then
  stub=$root/share/tvnstub/tvnstub.exe
  check cmp -s "$stub" "$build/bin/tvnstub.exe"
  printf 'package' > package.bin
  check "$root/bin/tvnpack" launcher --stub "$stub" --package package.bin -o setup.exe
  check cmp -s -n 2 setup.exe <(printf 'MZ')
fi
exit $fail
