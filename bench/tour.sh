#!/usr/bin/env bash
# Makes the pictures and figures of the README's tour: the sample picture, what tetrapal
# makes of it by default and with output gamma 1.0 (-o10), and ImageMagick's GIF of it with
# the same number of colours, then the same for a fixed palette (tetrapal -f against
# ImageMagick's fixed 216-colour web palette), each with its colours, its PSNR against the
# source and its median time. Writes docs/tour/. Needs ImageMagick 6 (run as
# convert-im6.q16), hyperfine and python3-pil. Usage: bench/tour.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
py=/usr/bin/python3
im=convert-im6.q16
for tool in $im hyperfine; do
  command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install imagemagick hyperfine)" >&2; exit 1; }
done
$py -c 'import PIL' 2>/dev/null || { echo "missing python3-pil" >&2; exit 1; }
[ -x "$build/bin/tetrapal" ] || { cmake -S . -B "$build" -DBUILD_TESTING=OFF >/dev/null && cmake --build "$build" -j >/dev/null; }

out=docs/tour
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp samples/plasma.tga "$work/src.tga"
# PIL reads the Targa row order right; ImageMagick 6.9 gets it from this PNG instead.
$py -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).convert("RGB").save(sys.argv[2])' \
  "$work/src.tga" "$out/sample.png"
cp "$out/sample.png" "$work/src.png"

tp=$(realpath "$build/bin/tetrapal")
cd "$work"
hyperfine -N --warmup 1 --runs 7 --export-json times.json \
  -n "tetrapal" "$tp src.tga tetrapal.gif" \
  -n "tetrapal -o10" "$tp -o10 src.tga tetrapal-o10.gif" \
  -n "convert -colors 256" "$im src.png -dither FloydSteinberg -colors 256 imagemagick.gif" \
  -n "tetrapal -f -o10" "$tp -f -o10 src.tga tetrapal-fixed.gif" \
  -n "convert -remap netscape:" "$im src.png -dither FloydSteinberg -remap netscape: imagemagick-fixed.gif" \
  >/dev/null
cd - >/dev/null
for f in tetrapal tetrapal-o10 imagemagick tetrapal-fixed imagemagick-fixed; do cp "$work/$f.gif" "$out/$f.gif"; done

$py - "$work/times.json" "$out" <<'PY' > "$out/figures.md"
import json, math, statistics, sys
from PIL import Image
times = {r["command"]: statistics.median(r["times"]) for r in json.load(open(sys.argv[1]))["results"]}
out = sys.argv[2]
src = list(Image.open(f"{out}/sample.png").convert("RGB").getdata())
def psnr(name):
    img = Image.open(f"{out}/{name}.gif")
    colours = len(img.convert("RGB").getcolors(1 << 16))
    got = list(img.convert("RGB").getdata())
    mse = sum((a - b) ** 2 for p, q in zip(src, got) for a, b in zip(p, q)) / (3 * len(src))
    return 10 * math.log10(255 ** 2 / mse), colours
rows = [("tetrapal.gif", "tetrapal", "tetrapal"), ("tetrapal-o10.gif", "tetrapal -o10", "tetrapal-o10"),
        ("imagemagick.gif", "convert -colors 256", "imagemagick"),
        ("tetrapal-fixed.gif", "tetrapal -f -o10", "tetrapal-fixed"), ("imagemagick-fixed.gif", "convert -remap netscape:", "imagemagick-fixed")]
print("| picture | made by | colours used | PSNR (dB) | median time (s) |")
print("|---|---|---|---|---|")
for file, command, name in rows:
    value, colours = psnr(name)
    print(f"| `{file}` | `{command}` | {colours} | {value:.2f} | {times[command]:.3f} |")
PY
cat "$out/figures.md"
