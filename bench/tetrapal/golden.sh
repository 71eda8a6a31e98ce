#!/bin/sh
# Golden comparison for tetrapal: builds the program of an earlier git revision
# (the reference) and the working tree's program (the candidate), runs both on
# the same set of pictures with the same switch sets, and fails on any
# difference in the GIF bytes, the standard output or the exit status.
#
# Usage: bench/tetrapal/golden.sh <revision> [candidate-build-folder]
#   revision                a git revision of this repository (for example HEAD~3)
#   candidate-build-folder  a configured build folder of the working tree (default
#                           build); its tetrapal target is rebuilt first
# Needs ImageMagick (convert) and python3 to make the pictures.
# KEEP=1 keeps the work folder (its path is printed). REF_BIN=path uses that
# program as the reference instead of building the revision (which then only names it).
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 <revision> [candidate-build-folder]" >&2
    exit 2
fi
rev=$1
repo=$(git rev-parse --show-toplevel)
cand_build=$(cd "${2:-$repo/build}" && pwd)
sha=$(git -C "$repo" rev-parse --verify "$rev^{commit}")

work=$(mktemp -d)
cleanup() {
    if [ -d "$work/src" ]; then
        git -C "$repo" worktree remove --force "$work/src" >/dev/null 2>&1 || true
    fi
    if [ "${KEEP:-0}" = 1 ]; then
        echo "work folder kept: $work"
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT

# The reference program, built from a detached worktree of the revision.
echo "reference: $sha"
if [ -n "${REF_BIN:-}" ]; then
    ref_bin=$(cd "$(dirname "$REF_BIN")" && pwd)/$(basename "$REF_BIN")
else
    git -C "$repo" worktree add --detach "$work/src" "$sha" >/dev/null 2>&1
    cmake -S "$work/src" -B "$work/ref-build" -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$work/ref-build" --target tetrapal -j8 >/dev/null
    ref_bin="$work/ref-build/bin/tetrapal"
fi

echo "candidate: $cand_build"
cmake --build "$cand_build" --target tetrapal -j8 >/dev/null
cand_bin="$cand_build/bin/tetrapal"

# The pictures. ImageMagick writes its rows top row first under a header that
# says bottom row first; the "top" variants below are the same pictures stored
# the other way (descriptor bit 0x20 set, rows reversed), and "flagtop" only
# sets the bit, so the reader sees the rows in the opposite order.
pics="$work/pics"
mkdir -p "$pics"
tga() {  # name, convert arguments...
    name=$1
    shift
    convert "$@" -alpha off -type TrueColor -compress none "$pics/$name.tga"
}
tga big -size 1024x1024 -seed 7 plasma:fractal
tga plasma_big2 -size 1024x1024 -seed 1994 plasma:fractal -flip
cp "$repo/samples/plasma.tga" "$pics/sample.tga"
tga gradient -size 512x384 gradient:red-blue
tga gray -size 300x200 xc:gray50
tga rose rose:
tga logo logo:
tga netscape netscape:
tga noise -size 640x480 -seed 3 xc: +noise Random
tga w1 -size 1x64 -seed 11 plasma:fractal
tga w3 -size 3x40 -seed 12 plasma:fractal
tga w1023 -size 1023x100 -seed 13 plasma:fractal
tga w1024 -size 1024x33 -seed 14 plasma:fractal
tga one -size 1x1 xc:'#47c583'
tga h1024 -size 5x1024 -seed 15 plasma:fractal
tga h1025 -size 5x1025 -seed 16 plasma:fractal
tga w1030 -size 1030x4 -seed 17 plasma:fractal
python3 - "$pics" <<'PY'
import os, sys
d = sys.argv[1]
def load(name):
    b = open(os.path.join(d, name + ".tga"), "rb").read()
    idl = b[0]
    w = b[12] | b[13] << 8
    h = b[14] | b[15] << 8
    start = 18 + idl
    return b, start, w, h
def save(name, head, rows):
    open(os.path.join(d, name + ".tga"), "wb").write(head + b"".join(rows))
for src in ("sample", "rose", "logo", "w3", "w1023", "big"):
    b, start, w, h = load(src)
    head = bytearray(b[:start])
    head[17] |= 0x20
    rows = [b[start + i * 3 * w:start + (i + 1) * 3 * w] for i in range(h)]
    save(src + "_top", bytes(head), rows[::-1])
    if src in ("rose", "w1023"):
        save(src + "_flagtop", bytes(head), rows)
# An image ID of 255 bytes before the pixels.
b, start, w, h = load("netscape")
head = bytearray(b[:18])
head[0] = 255
save("netscape_id", bytes(head) + bytes(range(255)), [b[start:]])
# Pixel data cut short: inside a later block of a top-row-first file, and in
# a bottom-row-first file (whose first block is the end of the data).
b, start, w, h = load("w1023_top")
save("cut_later", b[:start], [b[start:start + 3 * w * 60 + 7]])
b, start, w, h = load("w1023")
save("cut_bottom", b[:start], [b[start:start + 3 * w * 90]])
PY

switch_sets='
-n64
-f
-d
-n100
-n255
-n65
-e8
-e50
-a50
-a400
-m1
-m32000
-i20
-o10
-o30
-r0 -g0 -b0
-r4 -g4 -b4
-r1 -g0 -b4
-w118
-w333
-w811
-cd40 -cl200
-n64 -d
-f -d
-f -w118
-n200 -e20 -a100 -m50
'

run_all() {  # tag, binary
    tag=$1
    bin=$2
    out="$work/out/$tag"
    mkdir -p "$out" "$work/run-$tag"
    cd "$work/run-$tag"
    for p in "$pics"/*.tga; do
        name=$(basename "$p" .tga)
        ln -sf "$p" "$name.tga"
        n=0
        printf '%s\n' "(default)" "$switch_sets" | while IFS= read -r sw; do
            [ -n "$sw" ] || continue
            n=$((n + 1))
            case_id="$name.$n"
            [ "$sw" = "(default)" ] && sw=""
            rm -f out.gif
            # shellcheck disable=SC2086
            status=0
            "$bin" $sw "$name.tga" out > "$out/$case_id.stdout" || status=$?
            echo "$sw -> $status" >> "$out/$case_id.stdout"
            if [ -f out.gif ]; then
                mv out.gif "$out/$case_id.gif"
            fi
        done
    done
}

run_all ref "$ref_bin"
run_all cand "$cand_bin"

cases=$(find "$work/out/ref" -name '*.stdout' | wc -l)
gifs=$(find "$work/out/ref" -name '*.gif' | wc -l)
if diff -r "$work/out/ref" "$work/out/cand" > "$work/diff.txt"; then
    echo "golden: $cases runs ($gifs GIF files) identical to $rev"
else
    head -n 40 "$work/diff.txt"
    echo "golden: DIFFERENCES against $rev (see above)"
    exit 1
fi
