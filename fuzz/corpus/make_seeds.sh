#!/usr/bin/env bash
# Remakes the seed corpora of the tetrapal, pictorn and tvnstub fuzz targets from files
# made by ImageMagick, gifsicle, giflib's gifbuild, mscompress and our own tvnpack, each
# with the few leading bytes its target reads first (see each target's comment).
#   fuzz/corpus/make_seeds.sh BUILD_DIR     (a normal build, for bin/tvnpack)
# ImageMagick's plasma images differ from run to run; the committed seeds are one run.
set -euo pipefail
tvnpack="$(cd "$1" && pwd)/bin/tvnpack"
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seed() {  # seed TARGET NAME PREFIX-PRINTF FILE
    mkdir -p "$1"
    { printf -- "$3"; cat "$4"; } > "$1/$2"
}

# ---- Targa files --------------------------------------------------------------------
tga=$work/tga
mkdir -p "$tga"
convert -size 6x4 plasma:fractal -seed 3 -compress none -type TrueColor "$tga/plasma-6x4-bottom-first.tga"
convert -size 7x3 plasma:fractal -seed 5 -orient TopLeft -compress none -type TrueColor "$tga/plasma-7x3-top-first.tga"
convert -size 5x5 gradient:blue-yellow -compress none -type TrueColor -set comment "id" "$tga/gradient-5x5-image-id.tga"
convert -size 16x16 plasma:fractal -seed 7 -compress none -type TrueColor "$tga/plasma-16x16.tga"
convert -size 32x20 plasma:fractal -seed 11 -compress none -type TrueColor "$tga/plasma-32x20.tga"
convert -size 3x2 xc:black -compress none -type TrueColor "$tga/black-3x2.tga"
convert -size 12x12 xc:white -fill red -draw "circle 6,6 6,2" -compress none -type TrueColor "$tga/circle-12x12.tga"
# Real headers and pixels, with the header's size enlarged: the targets repeat the pixel
# data up to the announced size (mode byte 7), which reaches many 65520-byte blocks.
python3 - "$tga" <<'PY'
import sys
d = sys.argv[1]
for src, name, w, h in [("plasma-6x4-bottom-first.tga", "wide-8000x20-bottom-first.tga", 8000, 20),
                         ("plasma-7x3-top-first.tga", "tall-30x2500-top-first.tga", 30, 2500),
                         ("plasma-16x16.tga", "block-21840x3.tga", 21840, 3)]:
    b = bytearray(open(f"{d}/{src}", "rb").read())
    b[12:14] = w.to_bytes(2, "little")
    b[14:16] = h.to_bytes(2, "little")
    open(f"{d}/{name}", "wb").write(b)
PY
rm -rf tetrapal_tga tetrapal_convert
for f in "$tga"/*.tga; do
    n=$(basename "$f" .tga)
    seed tetrapal_tga "$n.bin" '\000\000' "$f"
    seed tetrapal_tga "$n-tiled.bin" '\007\000' "$f"
    seed tetrapal_tga "$n-tiled-cut.bin" '\007\043' "$f"
done
rm tetrapal_tga/{black-3x2,circle-12x12,plasma-32x20}-tiled*.bin
# Whole Targa files ("!" before the switches), and the pixels of real images behind the
# target's own width, height and descriptor bytes.
seed tetrapal_convert defaults-file.bin '!\n' "$tga/plasma-16x16.tga"
seed tetrapal_convert lattice-file.bin '!-n64\n' "$tga/plasma-6x4-bottom-first.tga"
seed tetrapal_convert gamma-contrast-file.bin '!-i30 -o10 -cd64 -cl191\n' "$tga/gradient-5x5-image-id.tga"
pixels() {  # pixels FILE WIDTH-1 HEIGHT-1 DESCRIPTOR: the target's image bytes
    printf "\\$(printf %03o "$2")\\$(printf %03o "$3")\\$(printf %03o "$4")" > "$work/head.bin"
    tail -c +19 "$1" | cat "$work/head.bin" - > "$work/pixels.bin"
}
pixels "$tga/plasma-16x16.tga" 15 15 0
seed tetrapal_convert defaults.bin '\n' "$work/pixels.bin"
seed tetrapal_convert fixed.bin '-f\n' "$work/pixels.bin"
seed tetrapal_convert no-quantisation.bin '-r0 -g0 -b0 -m1\n' "$work/pixels.bin"
pixels "$tga/plasma-32x20.tga" 31 19 32
seed tetrapal_convert slow-select-low-error.bin '-d -e8 -m1\n' "$work/pixels.bin"
seed tetrapal_convert weights-distribution.bin '-n128 -a400 -w811\n' "$work/pixels.bin"
pixels "$tga/circle-12x12.tga" 63 63 0
seed tetrapal_convert circle-64x64.bin '-m50\n' "$work/pixels.bin"
seed tetrapal_convert fixed-slow-64x64.bin '-f -d -e50\n' "$work/pixels.bin"

# ---- GIF files ----------------------------------------------------------------------
gif=$work/gif
mkdir -p "$gif"
convert -size 8x8 plasma:fractal -seed 3 "$gif/plasma-8x8-8bit.gif"
convert -size 20x13 plasma:fractal -seed 4 -colors 16 "$gif/plasma-20x13-4bit.gif"
convert -size 9x5 pattern:checkerboard -colors 2 "$gif/checker-9x5-1bit.gif"
convert -size 17x9 plasma:fractal -seed 6 -colors 8 -interlace GIF "$gif/plasma-17x9-interlaced.gif"
convert -size 40x30 plasma:fractal -seed 8 "$gif/plasma-40x30.gif"
convert -size 6x6 xc:red -size 6x6 xc:blue -loop 0 -delay 10 "$gif/two-frames.gif"
gifsicle --no-warnings -O0 --colors 4 --interlace "$gif/plasma-20x13-4bit.gif" > "$gif/gifsicle-4-colours-interlaced.gif"
gifsicle --no-warnings --crop 2,2+5x4 "$gif/plasma-8x8-8bit.gif" > "$gif/gifsicle-cropped.gif"
gifsicle --no-warnings --change-color 0 "#FF0000" --comment "a comment block" "$gif/checker-9x5-1bit.gif" > "$gif/gifsicle-comment.gif"
gifsicle --no-warnings --local-colormap "$gif/two-frames.gif" -o "$gif/gifsicle-local-colour-tables.gif" 2>/dev/null ||
    gifsicle --no-warnings "$gif/two-frames.gif" --change-color 0 "#00FF00" -o "$gif/gifsicle-local-colour-tables.gif"
gifbuild -d "$gif/plasma-8x8-8bit.gif" > "$work/dump.txt" && gifbuild "$work/dump.txt" > "$gif/gifbuild-rebuilt.gif"
rm -rf pictorn_gif
mkdir -p pictorn_gif
cp "$gif"/*.gif pictorn_gif/

# ---- SZDD files ---------------------------------------------------------------------
szdd=$work/szdd
mkdir -p "$szdd"
printf 'hello hello hello world\r\nline two of the text, line two of the text\r\n' > "$szdd/text.txt"
head -c 3000 /usr/share/common-licenses/GPL-3 > "$szdd/licence.txt"
head -c 600 /dev/zero > "$szdd/zeros.bin"
printf 'abcdefghijklmnop' > "$szdd/short.txt"
for f in text.txt licence.txt zeros.bin short.txt; do mscompress "$szdd/$f"; done
rm -rf tvnstub_szdd
for f in "$szdd"/*_; do
    n=$(basename "$f")
    n=${n%_}
    seed tvnstub_szdd "${n//./-}.bin" '\000' "$f"
done
seed tvnstub_szdd licence-txt-repeated.bin '\077' "$szdd/licence.txt_"
head -c 40 "$szdd/licence.txt_" > "$szdd/cut.bin"
seed tvnstub_szdd licence-cut-short.bin '\000' "$szdd/cut.bin"
seed tvnstub_szdd plain-file.bin '\000' "$szdd/short.txt"

# ---- Resources, version blocks, launchers -------------------------------------------
res=$work/res
mkdir -p "$res"
printf 'MZ tiny stub of sixty-four bytes for the fuzz seeds ..........\n' > "$res/stub.bin"
printf 'package bytes\n' > "$res/package.bin"
printf 'TOOL PROGRAM FILE tool tool tool tool tool tool\n' > "$res/tool.exe"
printf 'SIG\n' > "$res/tool.sig"
"$tvnpack" version "$res/stub.bin" --comments 130 -o "$res/version-130.exe"
"$tvnpack" version "$res/stub.bin" --comments " +4095 build" -o "$res/version-4095.exe"
"$tvnpack" version "$res/package.bin" --comments "" -o "$res/version-empty.exe"
"$tvnpack" launcher --stub "$res/stub.bin" --package "$res/package.bin" --tool "$res/tool.exe" --sig "$res/tool.sig" \
    -o "$res/launcher.exe"
"$tvnpack" launcher --stub "$res/stub.bin" --package "$res/package.bin" --tool "$res/tool.exe" --sig "$res/tool.sig" \
    --store -o "$res/launcher-stored.exe"
"$tvnpack" launcher --stub "$res/stub.bin" --package "$res/package.bin" -o "$res/launcher-no-tool.exe"
rm -rf tvnstub_resources tvnstub_version tvnstub_install
for f in "$res"/version-*.exe "$res"/launcher*.exe; do
    seed tvnstub_resources "$(basename "$f" .exe).bin" '\000' "$f"
done
# The version resources by themselves, and the launchers without their directory with
# the copy header's paragraph first (the resources' offsets are read from the directory).
python3 - "$res" <<'PY'
import os, sys
d = sys.argv[1]
def entries(b):
    off = int.from_bytes(b[-24:-20], "little"); size = int.from_bytes(b[-20:-16], "little")
    count = int.from_bytes(b[-16:-14], "little"); at = off; out = []
    for _ in range(count):
        o = int.from_bytes(b[at:at+4], "little"); s = int.from_bytes(b[at+4:at+8], "little")
        tl, nl = b[at+8], b[at+9]
        t = b[at+10:at+10+tl].decode(); n = b[at+10+tl:at+10+tl+nl].decode()
        out.append((t, n, o, s)); at += 10 + tl + nl
    return off, out
os.makedirs("tvnstub_version", exist_ok=True)
os.makedirs("tvnstub_install", exist_ok=True)
for name in sorted(os.listdir(d)):
    if not name.endswith(".exe") or name == "tool.exe":
        continue
    b = open(f"{d}/{name}", "rb").read()
    off, es = entries(b)
    for t, n, o, s in es:
        if t == "#16":
            open(f"tvnstub_version/{name[:-4]}.bin", "wb").write(b[o:o+s])
        if t == "#10" and n == "Z1":
            assert o % 16 == 0
            open(f"tvnstub_install/{name[:-4]}.bin", "wb").write(bytes([o // 16]) + b[:off])
PY

# ---- tvnpack's compressor: text, zeros, nothing, and a text repeated past its buffer -
rm -rf tvnpack_compress
mkdir -p tvnpack_compress
printf '\000the palette of the launcher and the window of the palette\r\n' > tvnpack_compress/text.bin
{ printf '\002'; head -c 2000 /dev/zero; } > tvnpack_compress/zeros.bin
printf '\001' > tvnpack_compress/empty.bin
{ printf '\077'; printf 'Tolvane.exe, Tolvane.SIG and the package VER, with its copy header Z1\n'; } \
    > tvnpack_compress/text-tiled.bin
