#!/usr/bin/env bash
# Builds the Debian package from the build tree, unpacks it into a scratch root and checks
# that each program and its manual page are there, the manuals compressed as Debian has
# them (gzip -9n: best compression, no name, no time stamp) and holding the source's text,
# that every manual renders without warnings, that the copyright file and the changelog
# are in their place, that Depends names the package of every library a program loads,
# that lintian finds no error or warning, that every file belongs to root, and that
# each program runs from the unpacked root.
# HARDENED (ON or OFF) says whether the build has Debian's hardening flags (the sanitizer
# and debug builds have not), and so whether lintian's notes on them count.
#   package_test.sh SOURCE_DIR BUILD_DIR HARDENED PROGRAM...
set -euo pipefail
src=$1
build=$2
hardened=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/*.deb)
dpkg -x "$deb" "$work/root"
root=$work/root/usr

fail=0
check() { if ! "$@"; then echo "FAILED: $*" >&2; fail=1; fi; }
# gzip -9n's header: magic, deflate, no flags (no name), time stamp 0, best compression.
gzip_n9_header=$(printf '\037\213\010\000\000\000\000\000\002' | od -An -tx1)
for program in "$@"; do
  check test -x "$root/bin/$program"
  page=$root/share/man/man1/$program.1.gz
  check test -f "$page"
  check test ! -e "${page%.gz}"
  if [ -f "$page" ]; then
    check [ "$(head -c 9 "$page" | od -An -tx1)" = "$gzip_n9_header" ]
    check cmp -s <(gzip -dc "$page") "$src/man/$program.1"
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
    [ -z "$warnings" ] || { echo "$program.1: $warnings" >&2; fail=1; }
  fi
done
# Nothing but the manuals of the programs above under share/man.
check [ "$(find "$root/share/man" -type f | wc -l)" -eq $# ]

copyright=$root/share/doc/converters/copyright
check test -f "$copyright"
check cmp -s "$copyright" "$src/package/copyright"
check grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright"
check [ "$(stat -c %a "$copyright")" = 644 ]

# The changelog, compressed as the manuals are, its latest entry the package's version.
changelog=$root/share/doc/converters/changelog.gz
check test -f "$changelog"
if [ -f "$changelog" ]; then
  check [ "$(head -c 9 "$changelog" | od -An -tx1)" = "$gzip_n9_header" ]
  check cmp -s <(gzip -dc "$changelog") "$src/package/changelog"
  check [ "$(gzip -dc "$changelog" | dpkg-parsechangelog -l - -S Version)" = "$(dpkg-deb -f "$deb" Version)" ]
fi

# Depends: the package of every library each program loads (as the system finds it for
# the unpacked program), by name.
depends=" $(dpkg-deb -f "$deb" Depends | sed 's/([^)]*)//g; s/[,|]/ /g') "
for program in "$@"; do
  for lib in $(ldd "$root/bin/$program" | grep -o '/[^ ]*'); do
    owner=$(dpkg -S "$lib" 2>/dev/null || dpkg -S "$(readlink -f "$lib")" 2>/dev/null || true)
    owner=${owner%%:*}
    if [ -z "$owner" ]; then echo "$program: no package holds $lib" >&2; fail=1; continue; fi
    [[ "$depends" == *" $owner "* ]] || { echo "$program loads $lib of $owner, not in Depends:$depends" >&2; fail=1; }
  done
done

# lintian: no error, no warning, and in a hardened build none of its notes on hardening;
# other notes are allowed.
faults='^[EW]: '
[ "$hardened" = ON ] && faults='^[EW]: |^I: [^ ]+ hardening-'
if ! lintian --fail-on none -I "$deb" >"$work/lintian.log" 2>&1; then
  cat "$work/lintian.log" >&2
  fail=1
elif grep -E "$faults" "$work/lintian.log" >&2; then
  fail=1
fi

# The control fields Debian asks for: a maintainer with name and address, a synopsis of at
# most 80 characters and a long description under it.
check grep -Eq '^[^<]+ <[^@>]+@[^>]+>$' <(dpkg-deb -f "$deb" Maintainer)
description=$(dpkg-deb -f "$deb" Description)
check [ "$(head -n 1 <<<"$description" | wc -c)" -le 81 ]
check [ "$(wc -l <<<"$description")" -ge 2 ]

# dpkg-deb lists owner/group in the second column: every entry root/root.
check [ -z "$(dpkg-deb -c "$deb" | awk '$2 != "root/root"')" ]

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
