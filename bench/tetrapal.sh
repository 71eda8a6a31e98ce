#!/bin/sh
# tetrapal against ImageMagick on 1024x1024 pictures (ImageMagick's fractal
# plasma with fixed seeds, as uncompressed 24-bit Targa files):
#   photo   seed 1994, flipped (the picture of samples/plasma.tga, larger)
#   plasma  seed 7, as generated
# Rows:
#   tetrapal photo.tga     vs  convert photo.tga -dither FloydSteinberg -colors 256
#   tetrapal plasma.tga    vs  convert plasma.tga -dither FloydSteinberg -colors 256
#   tetrapal -n64 photo    vs  convert photo.tga -dither FloydSteinberg -colors 64
# Each row is one paired run: ours and the peer's in turn (A B A B ...); the
# medians of wall time, CPU time (user + system) and peak resident size, and
# the medians of the wall and CPU ratios taken pair by pair, so that a drift of
# the machine's speed hits both sides of each pair alike.
# Then the quality (PSNR against the source; tetrapal with -o10, output gamma
# 1.0, since its default output gamma brightens the palette) and where
# tetrapal's time goes (tetrapal_phases, fastest of 9 in one process).
#
# Usage: bench/tetrapal.sh [build-folder]   (default: build; needs bin/tetrapal,
# bin/tetrapal_psnr and bin/tetrapal_phases, ImageMagick 6 as convert-im6.q16,
# netpbm's tgatoppm and giftopnm, python3). RUNS=n sets the pairs per row (15).
set -eu
build=$(cd "${1:-build}" && pwd)
runs=${RUNS:-15}
im=${IM_CONVERT:-convert-im6.q16}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$im" -size 1024x1024 -seed 1994 plasma:fractal -flip -alpha off -type TrueColor -compress none photo.tga
"$im" -size 1024x1024 -seed 7 plasma:fractal -alpha off -type TrueColor -compress none plasma.tga
cp "$build/bin/tetrapal" ./tetrapal

# A paired row: name, our command, the peer's command (each one string, split
# at blanks). Each run is timed from outside by python3: wall time around the
# process, CPU time (user + system) from the kernel's accounting of the
# finished child (wait4). The peak resident size comes from one more run of
# each under GNU time (a child of python3 would inherit python3's own peak).
pair() {
    python3 - "$runs" "$@" <<'PY'
import os, shlex, statistics as st, subprocess, sys, time
runs = int(sys.argv[1])
name, ours, peer = sys.argv[2:5]

def run(cmd):
    t = time.perf_counter()
    p = subprocess.Popen(shlex.split(cmd), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, ru = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit(f"{cmd}: exit status {p.returncode}")
    return wall, ru.ru_utime + ru.ru_stime

def peak(cmd):
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + shlex.split(cmd), stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, check=True).stderr
    return int(out.split()[-1]) / 1024.0

run(ours), run(peer)  # one warm-up each, not counted
a, b = [], []
for _ in range(runs):  # in turn: A B A B ...
    a.append(run(ours))
    b.append(run(peer))
med = lambda rows, k: st.median(r[k] for r in rows)
ratio = lambda k: st.median(y[k] / x[k] for x, y in zip(a, b))
print(name)
print(f"  ours: {ours}")
print(f"  peer: {peer}")
print(f"  {'':6} {'wall ms':>8} {'cpu ms':>8} {'peak MiB':>9}")
for who, rows in (("ours", a), ("peer", b)):
    print(f"  {who:6} {1000 * med(rows, 0):8.1f} {1000 * med(rows, 1):8.1f} {peak(ours if who == 'ours' else peer):9.1f}")
print(f"  peer / ours, median of {runs} pairs: wall {ratio(0):.1f}x, cpu {ratio(1):.1f}x")
PY
}

echo "machine: $(nproc) processors, $(uptime)"
# tetrapal skips arguments that begin with "/", so it is given relative names.
pair "default, photo-like" "./tetrapal photo.tga t256.gif" \
    "$im photo.tga -dither FloydSteinberg -colors 256 im256.gif"
pair "default, plasma" "./tetrapal plasma.tga tp256.gif" \
    "$im plasma.tga -dither FloydSteinberg -colors 256 imp256.gif"
pair "-n64, photo-like" "./tetrapal -n64 photo.tga t64.gif" \
    "$im photo.tga -dither FloydSteinberg -colors 64 im64.gif"
echo "after: $(uptime)"

# Quality. Each GIF is measured against the source as its maker read it:
# ImageMagick 6.9 reads bottom-row-first Targa files upside down, netpbm and
# tetrapal read them the right way up.
tgatoppm photo.tga > ref.ppm 2>/dev/null
"$im" photo.tga ref_im.ppm
./tetrapal -n64 -o10 photo.tga t64o.gif >/dev/null
./tetrapal -o10 photo.tga t256o.gif >/dev/null
psnr() {  # reference, gif
    giftopnm "$2" > "$2.ppm" 2>/dev/null
    "$build/bin/tetrapal_psnr" "$1" "$2.ppm"
}
echo "PSNR against the source, dB (photo-like):"
echo "  tetrapal -o10         $(psnr ref.ppm t256o.gif)"
echo "  convert -colors 256   $(psnr ref_im.ppm im256.gif)"
echo "  tetrapal -n64 -o10    $(psnr ref.ppm t64o.gif)"
echo "  convert -colors 64    $(psnr ref_im.ppm im64.gif)"

for run in "" "-n64"; do
    echo "tetrapal ${run:-(default)} phases, photo-like, in one process (fastest of 9):"
    # shellcheck disable=SC2086
    "$build/bin/tetrapal_phases" photo.tga 9 $run 2>&1 >/dev/null
done
