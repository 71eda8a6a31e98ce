#!/usr/bin/env bash
# The speed picture, docs/speed.svg: median time against picture size (256 x 256, 512 x 512,
# 1024 x 1024, 2048 x 2048, 4000 x 3000; ImageMagick's fractal plasma, seed 1994, flipped,
# as bench/tetrapal.sh makes its photo-like picture) for
#   tetrapal SRC.tga OUT.gif
#   beside convert-im6.q16 SRC.tga -dither FloydSteinberg -colors 256 OUT.gif
#   and    pngquant --speed 11 on a PNG of the same picture, one thread (OMP_NUM_THREADS=1)
#   pictorn IN.gif OUT.bmp  (IN.gif: ImageMagick's GIF of the picture, 256 colours, dithered)
#   beside convert-im6.q16 IN.gif bmp2:OUT.bmp
#   and    giflib's DGifSlurp alone, nothing written (bin/gif_slurp)
# The three commands of a comparison run in turn, A B C A B C ..., so that a change of the
# machine's load hits all three alike; each point is a median of RUNS rounds (bench/paired.py's
# timing: whole processes, wall time). A size the tetrapal binary refuses (exit status not 0)
# is left out of its line, and the script says so. Prints the table of the medians and the
# ratios, and writes the picture with bench/speed_svg.py.
#   BUILD_DIR  build folder with bin/tetrapal, bin/pictorn, bin/gif_slurp (default: build)
#   WORK_DIR   where the pictures are made and kept (default: BUILD_DIR/bench-speed)
#   RUNS       rounds per size (default: 7)   OUT  the picture (default: docs/speed.svg)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
work=${WORK_DIR:-$build/bench-speed}
runs=${RUNS:-7}
out=$(realpath -m "${OUT:-docs/speed.svg}")
bench=$(realpath bench)
for tool in convert-im6.q16 pngquant python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/bench-packages.txt)" >&2; exit 1; }
done
if [ ! -x "$build/bin/tetrapal" ] || [ ! -x "$build/bin/pictorn" ] || [ ! -x "$build/bin/gif_slurp" ]; then
  cmake -S . -B "$build" -DBUILD_TESTING=OFF >/dev/null && cmake --build "$build" -j6 --target tetrapal pictorn gif_slurp >/dev/null
fi
[ -x "$build/bin/gif_slurp" ] || { echo "missing: bin/gif_slurp (giflib, libgif-dev)" >&2; exit 1; }
tetrapal=$(realpath "$build/bin/tetrapal")
pictorn=$(realpath "$build/bin/pictorn")
slurp=$(realpath "$build/bin/gif_slurp")
mkdir -p "$work"
cd "$work"

sizes="256x256 512x512 1024x1024 2048x2048 4000x3000"
for s in $sizes; do
  [ -s "$s.tga" ] || convert-im6.q16 -size "$s" -seed 1994 plasma:fractal -flip -alpha off -type TrueColor -compress none "$s.tga"
  [ -s "$s.png" ] || convert-im6.q16 "$s.tga" "$s.png"
  [ -s "$s.gif" ] || convert-im6.q16 "$s.tga" -dither FloydSteinberg -colors 256 "$s.gif"
done

echo "machine: $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); load before: $(uptime | sed 's/.*load average: //')"
python3 - "$bench" "$runs" "$sizes" "$tetrapal" "$pictorn" "$slurp" <<'PY'
import os, statistics, subprocess, sys, tempfile
sys.dont_write_bytecode = True  # no __pycache__ left in bench/
sys.path.insert(0, sys.argv[1])
from paired import run_once

runs, sizes = int(sys.argv[2]), sys.argv[3].split()
tetrapal, pictorn, slurp = sys.argv[4:7]
comparisons = [
    ("Targa to GIF", [
        ("tetrapal", lambda s: [tetrapal, f"{s}.tga", "t.gif"]),
        ("ImageMagick -colors 256", lambda s: ["convert-im6.q16", f"{s}.tga", "-dither", "FloydSteinberg", "-colors", "256", "im.gif"]),
        ("pngquant --speed 11, 1 thread", lambda s: ["env", "OMP_NUM_THREADS=1", "pngquant", "--speed", "11", "--force", "--output", "pq.png", f"{s}.png"]),
    ]),
    ("GIF to bitmap", [
        ("pictorn", lambda s: [pictorn, f"{s}.gif", "p.bmp"]),
        ("ImageMagick bmp2:", lambda s: ["convert-im6.q16", f"{s}.gif", "bmp2:im.bmp"]),
        ("giflib DGifSlurp (decode only)", lambda s: [slurp, f"{s}.gif"]),
    ]),
]
table = []
rows = open("rows.tsv", "w")
refused = {}  # (panel, program) -> sizes the program refused
with tempfile.NamedTemporaryFile() as report:
    for panel, programs in comparisons:
        for size in sizes:
            w, h = map(int, size.split("x"))
            label = f"{w} x {h}"
            taken = []
            for name, command in programs:  # a program that refuses the size is left out
                if subprocess.run(command(size), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
                    taken.append((name, command(size)))
                else:
                    print(f"{name} refuses {label}: left out", file=sys.stderr)
                    refused.setdefault((panel, name), []).append(label)
            times = {name: [] for name, _ in taken}
            for _ in range(runs):  # in turn: A B C A B C ...
                for name, argv in taken:
                    r = run_once(argv, report.name)
                    if r["status"] != 0:
                        sys.exit(f"{' '.join(argv)}: exit status {r['status']}")
                    times[name].append(r["wall"])
            for name, _ in programs:
                ms = statistics.median(times[name]) * 1000 if name in times else None
                if ms is not None:
                    print(f"{panel}\t{name}\t{label}\t{w * h}\t{ms:.2f}", file=rows, flush=True)
                ours = programs[0][0]
                ratio = (statistics.median(y / x for x, y in zip(times[ours], times[name]))
                         if name in times and ours in times else None)
                table.append((panel, label, name, ms, ratio))
            
for panel, programs in comparisons:
    names = [n for n, _ in programs]
    print(f"\n{panel}, median ms (the peer's time / ours, median of the rounds):")
    print("| size | " + " | ".join(names) + " |")
    print("|---" * (len(names) + 1) + "|")
    for size in sizes:
        w, h = map(int, size.split("x"))
        cells = []
        for name in names:
            ms, ratio = next((m, r) for p, l, n, m, r in table if p == panel and l == f"{w} x {h}" and n == name)
            cell = "refused" if ms is None else f"{ms:.1f}"
            if ms is not None and ratio is not None and name != names[0]:
                cell += f" ({ratio:.1f}x)"
            cells.append(cell)
        print(f"| {w} x {h} | " + " | ".join(cells) + " |")
rows.close()
with open("notes.txt", "w") as notes:
    for (panel, name), labels in refused.items():
        print(f"{panel}={name} (this build) refused {', '.join(labels)}", file=notes)
PY
echo "load after: $(uptime | sed 's/.*load average: //')"
mkdir -p "$(dirname "$out")"
mapfile -t notes < notes.txt
python3 "$bench/speed_svg.py" "$out" \
  "Median time of one conversion ($(nproc)-processor $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), paired rounds)" \
  ${notes[@]+"${notes[@]}"} < rows.tsv
echo "wrote $out"
