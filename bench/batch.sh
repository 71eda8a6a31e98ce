#!/usr/bin/env bash
# Many pictures on many processors: pictures per second for 1, 2, 4, 8 and all processors on
# 200 Targa pictures of 1024 x 1024 (ImageMagick's fractal plasma, seeds 1 to 200), each
# converted by its own process started by xargs, as a user converts a folder:
#   find DIR -name '*.tga' -print0 | xargs -0 -P N -I{} tetrapal -q {} OUT/
# beside ImageMagick's mogrify on the same set, one picture a process through the same xargs
# (OMP_NUM_THREADS=1, so that each process keeps to one thread and -P alone sets the
# processors used); then pictorn on tetrapal's GIFs beside convert-im6.q16 in.gif bmp2:out.bmp,
# both named through the same small sh -c. Each row alternates ours and the peer's whole
# batch (A B A B ...): medians of wall and CPU time (every process of the batch), and the
# median of the ratios taken pair by pair (bench/paired.py's timing).
# `-q` is passed when the program has it (tried once on a tiny picture at the start);
# otherwise the programs run without it, their messages thrown away, and the script says so.
#
#   bench/batch.sh          the table (needs ImageMagick 6, python3, GNU time)
#   bench/batch.sh --ci     a few small pictures through our two loops only, each output
#                           checked to exist and to decode with ImageMagick; no timing
#   BUILD_DIR  build folder holding bin/tetrapal and bin/pictorn (default: build)
#   WORK_DIR   where the pictures are made and kept (default: BUILD_DIR/bench-batch)
#   RUNS       pairs of runs per row (default: 3)   PICTURES  how many (default: 200)
set -euo pipefail
cd "$(dirname "$0")/.."
ci=false
[ "${1:-}" = --ci ] && ci=true
build=${BUILD_DIR:-build}
runs=${RUNS:-3}
count=${PICTURES:-200}
size=1024x1024
work=${WORK_DIR:-$build/bench-batch}
if $ci; then count=6 size=96x64 work=$(mktemp -d); trap 'rm -rf "$work"' EXIT; fi
bench=$(realpath bench)
for tool in convert-im6.q16 identify-im6.q16 mogrify-im6.q16 python3 xargs find; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/bench-packages.txt)" >&2; exit 1; }
done
if [ ! -x "$build/bin/tetrapal" ] || [ ! -x "$build/bin/pictorn" ]; then
  cmake -S . -B "$build" -DBUILD_TESTING=OFF >/dev/null && cmake --build "$build" -j6 --target tetrapal pictorn >/dev/null
fi
tetrapal=$(realpath "$build/bin/tetrapal")
pictorn=$(realpath "$build/bin/pictorn")
work="$work/$count-$size"  # a set of its own for each count and size
mkdir -p "$work/tga"
work=$(realpath "$work")
cd "$work"

# The pictures, made once and kept (in parallel: each is one ImageMagick process).
seq 1 "$count" | xargs -P "$(nproc)" -I{} sh -c \
  '[ -s tga/plasma-{}.tga ] || convert-im6.q16 -size '"$size"' -seed {} plasma:fractal -alpha off -type TrueColor -compress none tga/plasma-{}.tga'

# Does a program take -q? It must succeed, make its output and print nothing on standard output.
rm -rf probe && mkdir probe
convert-im6.q16 -size 8x8 -seed 1 plasma:fractal -alpha off -type TrueColor -compress none probe/tiny.tga
quiet_works() {  # program, input, output
  "$1" -q "$2" "$3" >probe/stdout 2>/dev/null && [ -s "$3" ] && [ ! -s probe/stdout ]
}
tq='' pq=''
if quiet_works "$tetrapal" probe/tiny.tga probe/tiny.gif; then tq=-q; else echo "tetrapal has no -q yet: run without it, standard output thrown away"; fi
"$tetrapal" probe/tiny.tga probe/tiny.gif >/dev/null
if quiet_works "$pictorn" probe/tiny.gif probe/tiny.bmp; then pq=-q; else echo "pictorn has no -q yet: run without it, standard output thrown away"; fi

# The batches, as a user types them. Each names its destinations in a folder of its own.
tetrapal_batch() {  # processes; (a command line for sh -c)
  echo "find tga -name '*.tga' -print0 | xargs -0 -P $1 -I{} $tetrapal ${tq:+$tq }{} gif/"
}
mogrify_batch() {
  echo "find tga -name '*.tga' -print0 | OMP_NUM_THREADS=1 xargs -0 -P $1 -n 1 mogrify-im6.q16 -path gif-im -format gif -dither FloydSteinberg -colors 256"
}
# pictorn takes an output file, not a folder: the small sh -c names it (the same for the peer).
pictorn_batch() {
  echo "find gif -name '*.gif' -print0 | xargs -0 -P $1 -n 1 sh -c 'b=\${1##*/}; exec $pictorn ${pq:+$pq }\"\$1\" \"bmp/\${b%.gif}.bmp\"' sh"
}
convert_batch() {
  echo "find gif -name '*.gif' -print0 | OMP_NUM_THREADS=1 xargs -0 -P $1 -n 1 sh -c 'b=\${1##*/}; exec convert-im6.q16 \"\$1\" \"bmp2:bmp-im/\${b%.gif}.bmp\"' sh"
}
rm -rf gif gif-im bmp bmp-im && mkdir gif gif-im bmp bmp-im

if $ci; then
  # Our two loops, once each; every output must exist and decode to the picture's size.
  sh -c "$(tetrapal_batch 2)" >ci-tetrapal 2>ci-err
  sh -c "$(pictorn_batch 2)" >ci-pictorn 2>>ci-err
  for quiet in ${tq:+tetrapal} ${pq:+pictorn}; do  # under -q standard output stays empty
    [ ! -s "ci-$quiet" ] || { echo "batch: $quiet -q printed on standard output:" >&2; head -c 600 "ci-$quiet" >&2; exit 1; }
  done
  bad=0
  for t in tga/*.tga; do
    b=${t##*/}; b=${b%.tga}
    for out in "gif/$b.gif" "bmp/$b.bmp"; do
      got=$(identify-im6.q16 -format '%wx%h' "$out" 2>/dev/null) || got=unreadable
      [ "$got" = "$size" ] || { echo "batch: $out: $got, expected a $size picture" >&2; bad=1; }
    done
  done
  [ "$bad" = 0 ] || { cat ci-err >&2; exit 1; }
  echo "batch: $count pictures through tetrapal${tq:+ $tq} and pictorn${pq:+ $pq} with xargs -P 2: every output decodes"
  exit 0
fi

processors=$(nproc)
list="1 2 4 8"
[ "$processors" -le 8 ] || list="$list $processors"
echo "machine: $processors processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); load before: $(uptime | sed 's/.*load average: //')"
echo "$count pictures of ${size/x/ x }; $runs pairs per row, ours and the peer's batch in turn"
python3 - "$bench" "$runs" "$count" "$list" "$(dirname "$tetrapal")/" \
  "tetrapal${tq:+ $tq}" "mogrify -colors 256" "$(tetrapal_batch N)" "$(mogrify_batch N)" \
  "pictorn${pq:+ $pq}" "convert bmp2:" "$(pictorn_batch N)" "$(convert_batch N)" <<'PY'
import statistics, sys, tempfile
sys.dont_write_bytecode = True  # no __pycache__ left in bench/
sys.path.insert(0, sys.argv[1])
from paired import run_once

runs, count, processors, bin = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4].split(), sys.argv[5]
tables = [sys.argv[6:10], sys.argv[10:14]]

def batch(command, n):  # the batch for n processes, as one shell command line
    return ["sh", "-c", command.replace("-P N", f"-P {n}")]

with tempfile.NamedTemporaryFile() as report:
    for ours_name, peer_name, ours, peer in tables:
        print(f"\n{ours_name} beside {peer_name}")
        print(f"  ours: {ours.replace(bin, '')}\n  peer: {peer.replace(bin, '')}")
        print(f"| processors | pictures/s {ours_name} | pictures/s {peer_name} | ratio (wall) | cpu s ours | cpu s peer | wall s ours | wall s peer |")
        print("|---|---|---|---|---|---|---|---|")
        run_once(batch(ours, processors[-1]), report.name)  # one warm-up each, not counted
        run_once(batch(peer, processors[-1]), report.name)
        for n in processors:
            a, b = [], []
            for _ in range(runs):  # in turn: A B A B ...
                a.append(run_once(batch(ours, n), report.name))
                b.append(run_once(batch(peer, n), report.name))
            bad = [r["status"] for r in a + b if r["status"] != 0]
            if bad:
                sys.exit(f"a batch ended with exit status {bad[0]}")
            med = lambda rows, k: statistics.median(r[k] for r in rows)
            ratio = statistics.median(y["wall"] / x["wall"] for x, y in zip(a, b))
            print(f"| {n} | {count / med(a, 'wall'):.0f} | {count / med(b, 'wall'):.1f} | {ratio:.1f}x"
                  f" | {med(a, 'cpu'):.2f} | {med(b, 'cpu'):.2f} | {med(a, 'wall'):.2f} | {med(b, 'wall'):.2f} |", flush=True)
PY
echo "load after: $(uptime | sed 's/.*load average: //')"
for d in gif gif-im bmp bmp-im; do
  n=$(find "$d" -type f | wc -l)
  [ "$n" = "$count" ] || { echo "batch: $d holds $n files, not $count" >&2; exit 1; }
done
