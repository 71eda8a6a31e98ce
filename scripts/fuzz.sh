#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each one for a
# bounded time on a scratch copy of its seed corpus. Any crash, leak or sanitizer
# report fails the run; the input that caused it is left in the build folder.
#   scripts/fuzz.sh [seconds-per-target] [target...]
# Only the fuzz targets are built (the target fuzz_targets), not the programs or benchmarks.
# Installs the Debian packages of scripts/fuzz-packages.txt first, as scripts/test.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh scripts/fuzz-packages.txt
seconds=${1:-60}
shift || true
build=${FUZZ_BUILD_DIR:-build-fuzz}

CC=clang CXX=clang++ cmake -S . -B "$build" -DFUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_targets

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/fuzz-bin/*; do [ -x "$t" ] && targets+=("$(basename "$t")"); done
fi
for name in "${targets[@]}"; do
  scratch="$build/fuzz-work/$name"
  rm -rf "$scratch"
  mkdir -p "$scratch/corpus" "$scratch/artifacts"
  seeds=fuzz/corpus/$name
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$scratch/artifacts/")
  [ -f "fuzz/$name.dict" ] && args+=(-dict="fuzz/$name.dict")
  # fuzz/NAME.options: further libFuzzer flags of the target, one a line (# comments).
  if [ -f "fuzz/$name.options" ]; then
    while read -r flag; do
      case "$flag" in ''|'#'*) ;; *) args+=("$flag") ;; esac
    done < "fuzz/$name.options"
  fi
  [ -d "$seeds" ] || mkdir -p "$seeds"
  echo "== $name for ${seconds}s"
  if ! "$build/fuzz-bin/$name" "${args[@]}" "$scratch/corpus" "$seeds" > "$scratch/log" 2>&1; then
    tail -n 60 "$scratch/log"
    echo "fuzz target $name failed; inputs in $scratch/artifacts" >&2
    exit 1
  fi
  grep -E 'stat::number_of_executed_units|stat::average_exec_per_sec' "$scratch/log" | sed "s/^/  $name /"
done
