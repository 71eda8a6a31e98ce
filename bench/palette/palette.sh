#!/bin/sh
# Times the palette engine's phases on a 1024x1024 photo-like image (ImageMagick's
# fractal plasma with a fixed seed, written as a bottom-row-first Targa).
# Usage: bench/palette/palette.sh [build-folder]   (default: build)
set -eu
build=${1:-build}
image=${TMPDIR:-/tmp}/palette-bench-1024.tga
if [ ! -f "$image" ]; then
    convert -size 1024x1024 -seed 1994 plasma:fractal -flip -alpha off -type TrueColor \
        -compress none "$image"
fi
"$build/bin/palette_bench" "$image" 5 >/dev/null
# The full search of colour selection alone, on the palettes of the default, -f and -n64.
for run in "" "-f" "-n64"; do
    echo "search_bench ${run:-(default)}:" >&2
    # shellcheck disable=SC2086
    "$build/bin/search_bench" "$image" 5 $run >/dev/null
done
