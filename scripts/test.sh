#!/usr/bin/env bash
# Builds everything and runs every test. Installs the Debian packages the tests need
# (scripts/test-packages.txt) when they are missing and this runs as root; otherwise
# names them and stops. The Windows launcher's packages (scripts/windows-packages.txt)
# are installed the same way, but without them (not root) the run goes on without the
# Windows launcher and its tests, and names them. The build folder gets its tests turned
# on whatever its cache holds (a folder made by the main job has them off), and a run in
# which no test ran fails.
#   BUILD_DIR      build folder (default: build)
#   CMAKE_ARGS     extra configuration, e.g. "-DSANITIZE=ON"
#   BUILD_TARGETS  build only these targets (default: all)
#   CTEST_ARGS     extra ctest arguments, e.g. "-R linemend" to run some tests only
#   JOBS           parallel build and test jobs (default: the number of processors)
#   PACKAGE_LISTS  the package lists the run needs (default: scripts/test-packages.txt)
#   OPTIONAL_PACKAGE_LISTS  the lists it installs if it can, and goes on without
#                  (default: scripts/windows-packages.txt)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}

# shellcheck disable=SC2086  # a list of files on purpose
scripts/install-packages.sh ${PACKAGE_LISTS:-scripts/test-packages.txt}
# shellcheck disable=SC2086
scripts/install-packages.sh ${OPTIONAL_PACKAGE_LISTS-scripts/windows-packages.txt} ||
  echo "going on without them: the Windows launcher and its tests under Wine are left out" >&2

# shellcheck disable=SC2086  # CMAKE_ARGS, BUILD_TARGETS and CTEST_ARGS are lists of words on purpose
cmake -S . -B "$build" -DWERROR=ON -DBUILD_TESTING=ON ${CMAKE_ARGS:-}
# shellcheck disable=SC2086
cmake --build "$build" -j"$jobs" ${BUILD_TARGETS:+--target $BUILD_TARGETS}
# shellcheck disable=SC2086
ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$jobs" ${CTEST_ARGS:-}
