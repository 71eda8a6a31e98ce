#!/usr/bin/env bash
# Times flatchar and linemend on a 64 MiB code page 437 text with carriage-return line
# ends against a plain copy in 1 MiB blocks, their own block size (dd, the floor), each pair of commands
# in turn, A B A B ..., in one call (bench/paired.py: medians of CPU time, wall time and
# peak memory, and of the ratios pair by pair); then against the tools a user would
# otherwise pick (hyperfine), and the peak memory of each program against an empty C++
# program's. Needs hyperfine, dos2unix and GNU time (Debian packages hyperfine,
# dos2unix, time). Usage: bench/text.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bin=$build/bin
for tool in hyperfine mac2unix unix2dos iconv /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install hyperfine dos2unix time)" >&2; exit 1; }
done
[ -x "$bin/flatchar" ] && [ -x "$bin/linemend" ] || {
  cmake -S . -B "$build" -DBUILD_TESTING=OFF >/dev/null && cmake --build "$build" -j >/dev/null; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
in=$work/in.txt

# 64 MiB of lines of code page 437 text (accents, box drawing, shades), each ended by CR.
python3 - "$in" <<'PY'
import random, sys
random.seed(437)
words = [b"caf\x82", b"na\x8bve", b"cr\x88me", b"\xc9\xcd\xcd\xbb", b"\xb3", b"\xb0\xb1\xb2",
         b"the", b"file", b"menu", b"price", b"\x9c12", b"\xe0\xe1\xe3", b"plain", b"text"]
line = lambda: b" ".join(random.choice(words) for _ in range(random.randint(3, 12))) + b"\r"
block = b"".join(line() for _ in range(20000))
size = 64 << 20
with open(sys.argv[1], "wb") as f:
    written = 0
    while written < size:
        piece = block[: size - written]
        f.write(piece)
        written += len(piece)
PY

# flatchar's own map, as octal escapes for tr.
all_bytes=$work/all.bin
python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)))' > "$all_bytes"
"$bin/flatchar" "$all_bytes" "$work/map.bin" >/dev/null
set2=$(python3 -c 'import sys; print("".join("\\%03o" % b for b in open(sys.argv[1],"rb").read()))' "$work/map.bin")

cat > "$work/empty.cpp" <<'CPP'
#include <cstdio>
int main() { std::printf("\n"); return 0; }
CPP
# Linked as the programs are (with the C++ run-time library carried in the program).
g++ -O2 -std=c++20 -static-libstdc++ -static-libgcc "$work/empty.cpp" -o "$work/empty"

paired=bench/paired.py
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores; load: $(uptime | sed 's/.*load average: //')"
echo "== against the floor, in pairs"
python3 "$paired" --runs 21 "flatchar 64 MiB" "$bin/flatchar $in $work/flat.out" \
  "dd bs=1M" "dd if=$in of=$work/dd.out bs=1M status=none"
python3 "$paired" --runs 21 "linemend 64 MiB" "$bin/linemend $in $work/mend.out" \
  "dd bs=1M" "dd if=$in of=$work/dd.out bs=1M status=none"
echo "  (targets: flatchar and linemend <= 1.15 x dd bs=1M)"

echo "== character map (1 MiB blocks)"
hyperfine -N --warmup 2 --runs 10 --export-json "$work/map.json" \
  -n "dd bs=1M" "dd if=$in of=$work/dd.out bs=1M status=none" \
  -n flatchar "$bin/flatchar $in $work/flat.out" \
  -n "tr (same map)" "sh -c 'tr \"\\000-\\377\" \"$set2\" < $in > $work/tr.out'" \
  -n "iconv //TRANSLIT" "sh -c 'iconv -f CP437 -t ASCII//TRANSLIT $in > $work/iconv.out'" >/dev/null
cmp "$work/flat.out" "$work/tr.out" && echo "flatchar and tr agree byte for byte"

echo "== line ends (1 MiB blocks)"
hyperfine -N --warmup 2 --runs 10 --export-json "$work/ends.json" \
  -n "dd bs=1M" "dd if=$in of=$work/dd.out bs=1M status=none" \
  -n linemend "$bin/linemend $in $work/mend.out" \
  -n awk "sh -c 'awk \"BEGIN{RS=\\\"\\r\\\"; ORS=\\\"\\r\\n\\\"} {print}\" $in > $work/awk.out'" \
  -n sed "sh -c 'sed \"s/\\r/\\r\\n/g\" $in > $work/sed.out'" \
  -n "mac2unix | unix2dos" "sh -c 'mac2unix < $in | unix2dos > $work/dos.out'" >/dev/null
cmp "$work/mend.out" "$work/sed.out" && echo "linemend and sed agree byte for byte"

python3 - "$work/map.json" "$work/ends.json" <<'PY'
import json, statistics, sys
for path, floor, ours in ((sys.argv[1], "dd bs=1M", "flatchar"), (sys.argv[2], "dd bs=1M", "linemend")):
    res = {r["command"]: statistics.median(r["times"]) for r in json.load(open(path))["results"]}
    print(f"\n{'command':24} {'median s':>9} {'x floor':>8}")
    for name, t in res.items():
        print(f"{name:24} {t:9.3f} {t / res[floor]:8.2f}")
    peers = [t for n, t in res.items() if n not in (floor, ours)]
    print(f"{ours}: {min(peers) / res[ours]:.2f} x faster than the fastest peer")
PY

echo
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
empty_kb=$(peak "$work/empty")
flat_kb=$(peak "$bin/flatchar" "$in" "$work/flat.out")
mend_kb=$(peak "$bin/linemend" "$in" "$work/mend.out")
echo "peak memory (KiB): empty C++ program $empty_kb, flatchar $flat_kb (+$((flat_kb - empty_kb))), linemend $mend_kb (+$((mend_kb - empty_kb)))"
echo "  (targets: flatchar at most +1700, its 1 MiB block and what it held with small blocks; linemend at"
echo "   most +2900, its 1 MiB input block and the part of its 2 MiB output block that this text fills)"
