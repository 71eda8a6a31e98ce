#!/usr/bin/env bash
# pictorn side by side with ImageMagick (convert-im6.q16 to bmp2:) and with giflib's
# decoder alone (DGifSlurp, nothing written: bin/gif_slurp) on a 4000 x 3000 256-colour
# GIF and a 1024 x 1024 interlaced one, and with netpbm where it is installed. Each pair of commands runs in turn, A B A B ...,
# in one call (bench/paired.py): medians of CPU time, wall time and peak memory, and the
# median of the ratios pair by pair. Also checks that pictorn's bitmap holds the GIF's
# pixels. Needs ImageMagick 6 (imagemagick-6.q16), giflib (libgif-dev) and python3.
#   BUILD_DIR  build folder holding bin/pictorn and bin/gif_slurp (default: build)
#   WORK_DIR   where the test pictures are made and kept (default: BUILD_DIR/bench-pictorn)
#   RUNS       pairs of runs per comparison (default: 11)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
work=${WORK_DIR:-$build/bench-pictorn}
runs=${RUNS:-11}
paired=$(realpath bench/paired.py)
for tool in convert-im6.q16 identify-im6.q16 python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x "$build/bin/pictorn" ] && [ -x "$build/bin/gif_slurp" ] || {
  cmake -S . -B "$build" -DBUILD_TESTING=OFF >/dev/null && cmake --build "$build" -j8 --target pictorn gif_slurp >/dev/null; }
pictorn=$(realpath "$build/bin/pictorn")
slurp=$(realpath "$build/bin/gif_slurp")
mkdir -p "$work"
cd "$work"

# The pictures: a blurred fractal quantised to 256 colours (short strings, the slow case
# for a decoder) and an interlaced one. Made once and kept.
[ -s big.gif ] || convert-im6.q16 -seed 1 -size 4000x3000 plasma:fractal -blur 0x2 -colors 256 big.gif
[ -s interlaced.gif ] || convert-im6.q16 -seed 2 -size 1024x1024 plasma:fractal -colors 256 -interlace GIF interlaced.gif

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores; load: $(uptime | sed 's/.*load average: //')"
for gif in big.gif interlaced.gif; do
  echo "== $gif: $(identify-im6.q16 -format '%w x %h, %k colours, interlace %[interlace]' "$gif[0]")"
  "$pictorn" "$gif" pictorn.bmp >/dev/null
  convert-im6.q16 pictorn.bmp -depth 8 rgb:pictorn.rgb
  convert-im6.q16 "$gif[0]" -depth 8 rgb:reference.rgb
  cmp -s pictorn.rgb reference.rgb && echo "  pictorn's bitmap shows the GIF's pixels" || echo "  PIXELS DIFFER"
  python3 "$paired" --runs "$runs" "pictorn $gif out.bmp" "$pictorn $gif pictorn.bmp" \
    "convert-im6.q16 $gif bmp2:out.bmp" "convert-im6.q16 $gif bmp2:magick.bmp"
  python3 "$paired" --runs "$runs" "pictorn $gif out.bmp" "$pictorn $gif pictorn.bmp" \
    "giflib DGifSlurp $gif (decode only)" "$slurp $gif"
  # The same with the bitmap laid out but kept by no file (written to /dev/null): the
  # decoding and the writer's own work, without the file system's.
  python3 "$paired" --runs "$runs" "pictorn $gif /dev/null" "$pictorn $gif /dev/null" \
    "giflib DGifSlurp $gif (decode only)" "$slurp $gif"
  if command -v giftopnm >/dev/null && command -v ppmtobmp >/dev/null; then
    python3 "$paired" --runs "$runs" "pictorn $gif out.bmp" "$pictorn $gif pictorn.bmp" \
      "giftopnm | ppmtobmp -os2" "sh -c 'giftopnm $gif | ppmtobmp -os2 > netpbm.bmp'"
  fi
done
echo "load after: $(uptime | sed 's/.*load average: //')"
