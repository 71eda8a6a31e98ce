#!/usr/bin/env bash
# Decoding speed of the Targa unpacker on ImageMagick's files of a 4000 x 3000 picture
# (a photograph-like plasma, the same posterized to short runs, a flat-coloured drawing), plain and run-length, 24 and
# 32 bits, each stored bottom row first as ImageMagick writes them, then whole-process
# figures paired against netpbm's tgatoppm decoding the same run-length file.
#   bench/tga_unpack.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target tetrapal_tga_unpack >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert-im6.q16 -seed 7 -size 4000x3000 plasma:fractal "$work/photo.png"
convert-im6.q16 -size 4000x3000 xc:white -fill '#c03020' -draw 'circle 2000,1500 2000,300' \
  -fill '#2040a0' -draw 'rectangle 300,300 1500,2600' "$work/drawing.png"
# Short packets, runs and raw stretches of a few pixels each: the most work per byte.
convert-im6.q16 "$work/photo.png" -posterize 3 "$work/posterized.png"
for src in photo posterized drawing; do
  for opt in "-type TrueColor" "-type TrueColor -compress RLE" "-type TrueColorAlpha -compress RLE"; do
    convert-im6.q16 "$work/$src.png" $opt "$work/x.tga"
    printf '%-8s %-36s %9d bytes: ' "$src" "$opt" "$(stat -c %s "$work/x.tga")"
    "$build/bin/tetrapal_tga_unpack" "$work/x.tga" 5
  done
done
convert-im6.q16 "$work/photo.png" -type TrueColor -compress RLE "$work/photo-rle.tga"
bench/paired.py unpacker "$build/bin/tetrapal_tga_unpack $work/photo-rle.tga 1" \
  tgatoppm "tgatoppm $work/photo-rle.tga"
