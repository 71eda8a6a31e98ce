#!/usr/bin/env bash
# pictorn side by side with ImageMagick and netpbm on a 4000 x 3000 256-colour GIF and a
# 1024 x 1024 interlaced one: median times (hyperfine) and peak memory (/usr/bin/time -v).
#   BUILD_DIR  build folder holding bin/pictorn (default: build)
#   WORK_DIR   where the test pictures are made and kept (default: build/bench-pictorn)
#   RUNS       timed runs per command (default: 15)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
work=${WORK_DIR:-$build/bench-pictorn}
runs=${RUNS:-15}
pictorn=$(realpath "$build/bin/pictorn")
mkdir -p "$work"
cd "$work"

for tool in hyperfine convert identify giftopnm ppmtobmp python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

# The pictures: a dithered fractal (many short strings, the slow case for a decoder) and
# an interlaced one. Made once and kept.
[ -s big.gif ] || convert -seed 1 -size 4000x3000 plasma:fractal -blur 0x2 -colors 256 big.gif
[ -s interlaced.gif ] || convert -seed 2 -size 1024x1024 plasma:fractal -colors 256 -interlace GIF interlaced.gif

median() {  # hyperfine JSON -> median of each command in ms, and the ratio to the first
  python3 -c '
import json, sys
results = json.load(open(sys.argv[1]))["results"]
first = results[0]["median"]
for r in results:
    print("  %-45s median %7.1f ms  (%4.1f x pictorn)" % (r["command"][:45], r["median"] * 1000, r["median"] / first))' "$1"
}

peak() {  # peak resident memory of a command line, in KiB
  /usr/bin/time -v sh -c "$1" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}'
}

# The machine may be shared: each picture is timed in three rounds, pictorn and its peers
# next to each other in every round, so that a change of load shows as a change between
# rounds rather than as a false ratio.
for gif in big.gif interlaced.gif; do
  echo "== $gif: $(identify -format '%w x %h, %k colours, interlace %[interlace]' "$gif[0]")"
  "$pictorn" "$gif" pictorn.bmp >/dev/null
  convert pictorn.bmp -depth 8 rgb:pictorn.rgb
  convert "$gif[0]" -depth 8 rgb:reference.rgb
  cmp -s pictorn.rgb reference.rgb && echo "  pictorn's bitmap shows the GIF's pixels" || echo "  PIXELS DIFFER"
  for round in 1 2 3; do
    echo " round $round"
    hyperfine -w 3 -r "$runs" --export-json times.json \
      -n "pictorn $gif" "$pictorn $gif pictorn.bmp" \
      -n "convert $gif bmp2:magick.bmp" "convert $gif bmp2:magick.bmp" \
      -n "giftopnm $gif | ppmtobmp -os2" "giftopnm $gif | ppmtobmp -os2 > netpbm.bmp" >/dev/null 2>&1
    median times.json
  done
  echo "  peak memory: pictorn $(peak "$pictorn $gif pictorn.bmp") KiB," \
       "ImageMagick $(peak "convert $gif bmp2:magick.bmp") KiB," \
       "netpbm $(peak "giftopnm $gif | ppmtobmp -os2 > netpbm.bmp") KiB (the larger of the two)"
done
