#!/bin/sh
# Our SZDD compressor and expander (tvnpack compress / tvnpack expand, which use the
# same SZDD expander as the winapi layer's LZCopy) against mscompress and msexpand, on the
# same 16 MiB file of mixed text and binary, in one run. Medians of hyperfine; and the
# peak resident size of tvnpack compress (/usr/bin/time), which streams its input.
#   bench/szdd.sh [BUILD_DIR]      (default: build)
# Targets: expansion at least as fast as msexpand; compression at least 2 times faster
# than mscompress, with a compressed file no larger than mscompress's.
set -eu

build=${1:-build}
bin=$(cd "$build/bin" && pwd)
for tool in hyperfine mscompress msexpand python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "szdd.sh: $tool is needed" >&2; exit 2; }
done
for tool in tvnpack szdd_bench_data; do
    [ -x "$bin/$tool" ] || { echo "szdd.sh: build $tool first ($bin/$tool)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bin/szdd_bench_data" data.bin 16777216

# One run of each for the sizes and a check that everything expands to the original.
mscompress data.bin >/dev/null 2>&1
mv data.bin_ theirs.sz
"$bin/tvnpack" compress data.bin ours.sz
msexpand < ours.sz > check1 && cmp -s check1 data.bin || { echo "msexpand does not expand ours" >&2; exit 1; }
"$bin/tvnpack" expand theirs.sz check2 && cmp -s check2 data.bin || { echo "we do not expand mscompress's" >&2; exit 1; }
"$bin/tvnpack" expand ours.sz check3 && cmp -s check3 data.bin || { echo "we do not expand ours" >&2; exit 1; }
rm -f check1 check2 check3
peak_kib=$(/usr/bin/time -f %M "$bin/tvnpack" compress data.bin ours.sz 2>&1 >/dev/null)

hyperfine --style basic --runs 3 --export-json compress.json --prepare 'rm -f data.bin_' \
    -n mscompress 'mscompress data.bin >/dev/null 2>&1' \
    -n "tvnpack compress" "$bin/tvnpack compress data.bin ours.sz"
hyperfine --style basic --runs 3 --export-json expand.json \
    -n "msexpand (their file)" 'msexpand < theirs.sz > out1' \
    -n "tvnpack expand (their file)" "$bin/tvnpack expand theirs.sz out2" \
    -n "tvnpack expand (our file)" "$bin/tvnpack expand ours.sz out3"

python3 - "$(stat -c %s data.bin)" "$(stat -c %s theirs.sz)" "$(stat -c %s ours.sz)" "$peak_kib" <<'PY'
import json, sys
original, theirs, ours, peak_kib = (int(v) for v in sys.argv[1:5])
med = {}
for name in ("compress.json", "expand.json"):
    for r in json.load(open(name))["results"]:
        med[r["command"]] = r["median"]
print()
print("%-30s %10s" % ("command", "median s"))
for k, v in med.items():
    print("%-30s %10.3f" % (k, v))
print()
print("original %d bytes; mscompress %d (%.2f%%); tvnpack %d (%.2f%%)"
      % (original, theirs, 100.0 * theirs / original, ours, 100.0 * ours / original))
speed_c = med["mscompress"] / med["tvnpack compress"]
speed_e = med["msexpand (their file)"] / med["tvnpack expand (their file)"]
print("compression: %.1f times as fast as mscompress (target 2), ratio %s" % (speed_c, "no worse" if ours <= theirs else "WORSE"))
print("expansion: %.1f times as fast as msexpand (target 1)" % speed_e)
print("tvnpack compress: peak resident %d KiB for %d bytes of input" % (peak_kib, original))
ok = speed_c >= 2 and ours <= theirs and speed_e >= 1
print("targets met" if ok else "TARGETS MISSED")
sys.exit(0 if ok else 1)
PY
