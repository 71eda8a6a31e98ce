#!/usr/bin/env bash
# Builds everything and runs every test. Installs the Debian packages the tests need
# when they are missing and this runs as root; otherwise names them and stops.
#   BUILD_DIR   build folder (default: build)
#   CMAKE_ARGS  extra configuration, e.g. "-DSANITIZE=ON"
#   PACKAGE_LISTS  the package lists to check (default: scripts/test-packages.txt)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}

missing=()
for list in ${PACKAGE_LISTS:-scripts/test-packages.txt}; do
  while read -r pkg; do
    case "$pkg" in ''|'#'*) continue ;; esac
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done < "$list"
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    echo "installing: ${missing[*]}"
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  else
    echo "missing Debian packages: ${missing[*]}" >&2
    echo "install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

# shellcheck disable=SC2086  # CMAKE_ARGS is a list of words on purpose
cmake -S . -B "$build" -DWERROR=ON ${CMAKE_ARGS:-}
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
