#!/usr/bin/env bash
# Remakes the seed corpus of tetrapal_tga_variants: small Targa files of every variant
# ImageMagick writes, and crafted ones it cannot (the four origins, 15-bit maps, packets
# across row ends, damaged data), each behind the target's two leading bytes (rows per
# block and the repeat switch, then the cut; see the target's comment).
#   fuzz/corpus/make_tga_variants_seeds.sh
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=tetrapal_tga_variants
rm -rf "$out"
mkdir -p "$out"

convert-im6.q16 -size 9x7 plasma:fractal -seed 3 "$work/plasma.png"
convert-im6.q16 -size 9x7 xc:white -fill red -draw "circle 4,3 4,1" "$work/circle.png"
i=0
for src in plasma circle; do
  for opt in "-type TrueColor" "-type TrueColor -compress RLE" "-depth 5" "-depth 5 -compress RLE" \
             "-type TrueColorAlpha -compress RLE" "-type Palette" "-type Palette -compress RLE" \
             "-type Palette -depth 5 -compress RLE" "-type Grayscale" "-type Grayscale -compress RLE"; do
    convert-im6.q16 "$work/$src.png" $opt "$work/x.tga"
    name=$(printf '%s-%s' "$src" "$opt" | tr -c 'a-zA-Z0-9\n' - | tr -s -)
    { printf "\\$(printf %03o $((i % 8)))\\000"; cat "$work/x.tga"; } > "$out/$name.bin"
    i=$((i + 1))
  done
done

python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]

def header(id_len, map_type, image_type, first, length, entry, w, h, depth, desc):
    return struct.pack("<BBBHHBHHHHBB", id_len, map_type, image_type, first, length, entry, 0, 0, w, h, depth, desc)

def seed(name, mode, cut, data):
    open(f"{out}/{name}.bin", "wb").write(bytes([mode, cut]) + data)

# Four origins of a 3x2 true-colour picture, packets across the row end.
for desc in (0x00, 0x10, 0x20, 0x30):
    data = bytes([0x81, 1, 2, 3, 0x03]) + bytes(range(10, 22))
    seed(f"rle-24-origin-{desc:02x}", 1, 0, header(0, 0, 10, 0, 0, 0, 3, 2, 24, desc) + data)
# A 15-bit map from entry 100, 8-bit indices, run-length; one index run across rows.
cmap = struct.pack("<4H", 0x001f, 0x03e0, 0x7c00, 0x7fff)
data = bytes([0x84, 101, 0x02, 100, 102, 103])
seed("rle-mapped-15-bit-map", 2, 0, header(3, 1, 9, 100, 4, 15, 4, 2, 8, 0x20) + b"abc" + cmap + data)
# 16-bit indices into a 32-bit map, right to left.
cmap = bytes([1, 2, 3, 255, 4, 5, 6, 0])
seed("mapped-16-bit-index", 0, 0, header(0, 1, 1, 7, 2, 32, 2, 2, 16, 0x10) + cmap + struct.pack("<4H", 7, 8, 8, 7))
# Damage: a run past the last pixel, an index outside the map, data cut in a packet.
seed("damaged-run-past-image", 0, 0, header(0, 0, 10, 0, 0, 0, 2, 2, 24, 0x20) + bytes([0x84, 9, 9, 9]))
seed("damaged-index-outside-map", 0, 0, header(0, 1, 1, 0, 1, 24, 2, 1, 8, 0x20) + bytes([1, 2, 3, 0, 1]))
seed("damaged-cut-raw-packet", 0, 0, header(0, 0, 11, 0, 0, 0, 4, 4, 8, 0x00) + bytes([0x0f, 1, 2, 3]))
# A wide grey run-length file repeated to many buffers and cut short.
seed("rle-grey-wide-tiled-cut", 0x0b, 3, header(0, 0, 11, 0, 0, 0, 3000, 90, 8, 0x00) + bytes([0x85, 7, 0x02, 1, 2, 3]))
seed("rle-16-tall-tiled", 0x0c, 0, header(0, 0, 10, 0, 0, 0, 5, 20000, 16, 0x00) + bytes([0x82, 0x21, 0x84, 0x01, 0x12, 0x34, 0x56, 0x78]))
PY
ls "$out" | wc -l
