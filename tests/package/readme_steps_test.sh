#!/usr/bin/env bash
# The README's set-up as a newcomer follows it: a fresh clone of the repository (plus the
# tracked changes not yet committed), then the set-up section's first command (the main
# job, which leaves its build folder with the tests turned off), then its second command
# (the test command) in that same folder, which must turn the tests on and run them, and
# then the first command again, in the folder the test command configured. The main job's
# picture must be the one the README's tour shows.
# It runs them as on a machine without mingw-w64: cmake, found first on PATH, tells each
# configuration that the cross compiler's path names nothing. Both commands must pass,
# configure must name the Windows launcher's packages once, and no Windows program may be
# built.
# The commands are taken from the README itself. The test command builds everything but
# runs linemend's tests only (CTEST_ARGS), to stay quick; a further run with a filter
# that matches no test must fail. The packages are the ones the tests already use.
#   readme_steps_test.sh SOURCE_DIR
set -euo pipefail
src=$1
not_here() {  # outside CI a missing tool skips the test (exit 77); under CI it fails
  echo "$1" >&2
  [ "${CI:-}" = true ] && exit 1
  exit 77
}
command -v git >/dev/null || not_here "git is needed (Debian package git)"
git -C "$src" rev-parse --verify HEAD >/dev/null || not_here "git cannot read $src as a checkout (see above)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clone=$work/clone
git clone --quiet "$src" "$clone"
git -C "$src" diff --binary HEAD > "$work/changes.diff"
if [ -s "$work/changes.diff" ]; then git -C "$clone" apply "$work/changes.diff"; fi

# The set-up section's shell blocks, in order: step1.sh, step2.sh.
awk -v dir="$work" '
  /^## / { in_setup = ($0 ~ /^## Set-up/) }
  in_setup && /^```sh$/ { block++; inside = 1; next }
  inside && /^```$/ { inside = 0; next }
  inside { print > (dir "/step" block ".sh") }
  END { if (block != 2) { print "the set-up section has " block+0 " shell blocks, not 2" > "/dev/stderr"; exit 1 } }
' "$clone/README.md"

# cmake without the cross compiler, for every step below.
real_cmake=$(command -v cmake)
mkdir "$work/no-cross"
cat > "$work/no-cross/cmake" <<EOF
#!/bin/sh
for arg; do
  [ "\$arg" = -S ] && exec "$real_cmake" "\$@" -DMINGW_CXX="$work/nothing/x86_64-w64-mingw32-g++"
done
exec "$real_cmake" "\$@"
EOF
chmod +x "$work/no-cross/cmake"
export PATH="$work/no-cross:$PATH"

fail=0
check() { if ! "$@"; then echo "FAILED: $*" >&2; fail=1; fi; }
# run NAME STEP [VAR=value...]: one step in the clone, as a newcomer's shell would run it,
# without the settings of the test run that started this one.
run() {
  local name=$1 step=$2
  shift 2
  set +e
  (cd "$clone" && env -u BUILD_DIR -u CMAKE_ARGS -u BUILD_TARGETS -u CTEST_ARGS -u JOBS -u PACKAGE_LISTS \
     -u OPTIONAL_PACKAGE_LISTS -u MAKEFLAGS -u CMAKE_BUILD_PARALLEL_LEVEL "$@" bash -e "$work/$step.sh") > "$work/$name.log" 2>&1
  status=$?
  set -e
  echo "== $name: $(cat "$work/$step.sh") -> exit $status"
}
show() { tail -n 40 "$work/$1.log" >&2; }
cached() { sed -n "s/^$1:BOOL=//p" "$clone/build/CMakeCache.txt"; }
# shellcheck disable=SC2317  # called through check
is_gif() { [ "$(head -c 6 "$1" 2>/dev/null)" = GIF87a ]; }
ran_tests() {  # the run ended with every test passed, and there was at least one
  grep -Eq '^100% tests passed, 0 tests failed out of [1-9][0-9]*$' "$work/$1.log"
}

run main_job step1
[ $status -eq 0 ] || show main_job
check [ $status -eq 0 ]
check is_gif "$clone/build/plasma.gif"
check [ "$(cached BUILD_TESTING)" = OFF ]
# The README's tour shows the main job's picture; bench/tour.sh remakes it.
check cmp "$clone/build/plasma.gif" "$clone/docs/tour/tetrapal.gif"

tests_run=(JOBS=4 "CTEST_ARGS=-R ^linemend_tests\\.")
run test_command step2 "${tests_run[@]}"
ran_tests test_command || show test_command
check [ $status -eq 0 ]
check ran_tests test_command
check [ "$(cached BUILD_TESTING)" = ON ]
# Without the cross compiler: said once at configure, nothing of the Windows launcher
# built, and of its tests only the stand-in that fails under CI.
check [ "$(grep -c 'x86_64-w64-mingw32-g++ is missing (Debian packages: g++-mingw-w64-x86-64' \
          "$work/test_command.log")" -eq 1 ]
check [ -z "$(find "$clone/build/bin" -name '*.exe')" ]
check [ "$(ctest --test-dir "$clone/build" -N -L windows | sed -n 's/^ *Test *#[0-9]*: //p')" \
        = tvnstub_wine.cross_build_present ]

run no_tests step2 JOBS=4 BUILD_TARGETS=linemend "CTEST_ARGS=-R ^no_test_has_this_name$"
check [ $status -ne 0 ]
check grep -q 'No tests were found' "$work/no_tests.log"

rm -f "$clone/build/plasma.gif"
run main_job_again step1
[ $status -eq 0 ] || show main_job_again
check [ $status -eq 0 ]
check is_gif "$clone/build/plasma.gif"
exit $fail
