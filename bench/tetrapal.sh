#!/bin/sh
# tetrapal against its peers on a 1024x1024 photo-like picture (ImageMagick's
# fractal plasma with a fixed seed, as an uncompressed 24-bit Targa):
#   speed   median wall time of several runs (hyperfine), in the same run:
#           tetrapal -n64 vs ImageMagick -colors 64, and the default tetrapal
#           run vs ImageMagick -colors 256 and netpbm's pnmquant 256
#   memory  peak resident size (/usr/bin/time)
#   quality PSNR of each GIF against the source (tetrapal with -o10, output gamma
#           1.0, since its default output gamma brightens the palette)
#   phases  where tetrapal's time goes: palette, conversion pass, encoder
#           (tetrapal_phases), and the palette engine's own phase timer when built
# Usage: bench/tetrapal.sh [build-folder]   (default: build; needs bin/tetrapal and
# bin/tetrapal_psnr and bin/tetrapal_phases, ImageMagick, netpbm, hyperfine, python3)
set -eu
build=$(cd "${1:-build}" && pwd)
runs=${RUNS:-15}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

convert -size 1024x1024 -seed 1994 plasma:fractal -flip -alpha off -type TrueColor \
    -compress none in.tga
tp="$build/bin/tetrapal"

# tetrapal skips arguments that begin with "/", so it is given relative names.
hyperfine -N --warmup 2 --runs "$runs" --export-json speed.json \
    -n "tetrapal -n64" "$tp -n64 in.tga t64.gif" \
    -n "convert -colors 64" "convert in.tga -dither FloydSteinberg -colors 64 im64.gif" \
    -n "tetrapal (default, 256)" "$tp in.tga t256.gif" \
    -n "tetrapal -f" "$tp -f in.tga tf.gif" \
    -n "convert -colors 256" "convert in.tga -dither FloydSteinberg -colors 256 im256.gif" >/dev/null
hyperfine --warmup 1 --runs "$runs" --export-json speed_pipe.json \
    -n "netpbm pnmquant 256" "tgatoppm in.tga | pnmquant -fs -norandom 256 | ppmtogif > nb256.gif" \
    >/dev/null 2>&1

peak() {  # peak resident size in KiB of a command line
    /usr/bin/time -f %M sh -c "$1" 2>&1 >/dev/null | tail -n 1
}
m_t64=$(peak "$tp -n64 in.tga t64.gif")
m_t256=$(peak "$tp in.tga t256.gif")
m_tf=$(peak "$tp -f in.tga tf.gif")
m_im64=$(peak "convert in.tga -dither FloydSteinberg -colors 64 im64.gif")
m_im256=$(peak "convert in.tga -dither FloydSteinberg -colors 256 im256.gif")
m_nb=$(peak "tgatoppm in.tga 2>/dev/null | pnmquant -fs -norandom 256 2>/dev/null | ppmtogif 2>/dev/null > nb256.gif")

# Quality. Each GIF is measured against the source as its maker read it:
# ImageMagick 6.9 reads bottom-row-first Targa files upside down, netpbm and
# tetrapal read them the right way up.
tgatoppm in.tga > ref.ppm 2>/dev/null
convert in.tga ref_im.ppm
"$tp" -n64 -o10 in.tga t64o.gif >/dev/null
"$tp" -o10 in.tga t256o.gif >/dev/null
"$tp" -f -o10 in.tga tfo.gif >/dev/null
psnr() {  # reference, gif
    giftopnm "$2" > "$2.ppm" 2>/dev/null
    "$build/bin/tetrapal_psnr" "$1" "$2.ppm"
}
q_t64=$(psnr ref.ppm t64o.gif)
q_t256=$(psnr ref.ppm t256o.gif)
q_tf=$(psnr ref.ppm tfo.gif)
q_im64=$(psnr ref_im.ppm im64.gif)
q_im256=$(psnr ref_im.ppm im256.gif)
q_nb=$(psnr ref.ppm nb256.gif)

python3 - "$m_t64" "$m_t256" "$m_tf" "$m_im64" "$m_im256" "$m_nb" \
    "$q_t64" "$q_t256" "$q_tf" "$q_im64" "$q_im256" "$q_nb" <<'PY'
import json, sys
m = [int(x) for x in sys.argv[1:7]]
q = sys.argv[7:13]
res = {}
for f in ("speed.json", "speed_pipe.json"):
    for r in json.load(open(f))["results"]:
        res[r["command"]] = r["median"]
rows = [
    ("tetrapal -n64", m[0], q[0]),
    ("convert -colors 64", m[3], q[3]),
    ("tetrapal (default, 256)", m[1], q[1]),
    ("tetrapal -f", m[2], q[2]),
    ("convert -colors 256", m[4], q[4]),
    ("netpbm pnmquant 256", m[5], q[5]),
]
print("1024x1024 plasma, median wall time, peak resident size, PSNR against the source")
print("%-26s %10s %12s %9s" % ("", "median s", "peak MiB", "PSNR dB"))
for name, kib, psnr in rows:
    print("%-26s %10.4f %12.2f %9s" % (name, res[name], kib / 1024.0, psnr))
print("speed-up -n64 vs convert -colors 64:       %.1fx (target >= 20x)" %
      (res["convert -colors 64"] / res["tetrapal -n64"]))
print("speed-up default vs convert -colors 256:   %.1fx (target >= 15x)" %
      (res["convert -colors 256"] / res["tetrapal (default, 256)"]))
print("speed-up default vs netpbm pnmquant 256:   %.1fx" %
      (res["netpbm pnmquant 256"] / res["tetrapal (default, 256)"]))
print("adaptive palette (census + generation) costs about %.4f s over the lattice run" %
      (res["tetrapal (default, 256)"] - res["tetrapal -n64"]))
PY

for run in "-n64" "" "-f"; do
    echo "tetrapal ${run:-(default)} phases in one process (fastest of 7):"
    # shellcheck disable=SC2086
    "$build/bin/tetrapal_phases" in.tga 7 $run 2>&1 >/dev/null
done
if [ -x "$build/bin/palette_bench" ]; then
    echo "palette engine phases (fastest of 5, ms):"
    "$build/bin/palette_bench" in.tga 5 2>&1 >/dev/null
fi
