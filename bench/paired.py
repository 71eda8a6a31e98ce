#!/usr/bin/env python3
"""Times two commands in turn, A B A B ..., as whole processes, and prints for each the
median CPU time (user + system), wall time and peak resident memory, then the medians of
the ratios A/B taken pair by pair, so that a change of the machine's load during the run
shows in both halves of a pair rather than as a false ratio.

    bench/paired.py [--runs N] [--warmup N] NAME_A 'COMMAND A' NAME_B 'COMMAND B'

Commands are split as a shell splits words and run without a shell, each started by GNU
time (/usr/bin/time), a small program, so that the peak memory of a command is not that
of this script's forked copy; what they print is thrown away. os.wait4 gives each run's
CPU time (the command's and its small starter's); GNU time reports the command's peak
memory."""
import argparse
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
import time


def run_once(argv, report):
    start = time.monotonic()
    with open(os.devnull, "wb") as null:
        child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", report, "--"] + argv, stdout=null, stderr=null)
        _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    with open(report) as f:
        peak_kib = int(f.read().split()[-1])  # the command's own peak, as GNU time saw it
    return {
        "cpu": usage.ru_utime + usage.ru_stime,
        "wall": wall,
        "peak": peak_kib / 1024.0,
        "status": child.returncode,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("name_a")
    parser.add_argument("command_a")
    parser.add_argument("name_b")
    parser.add_argument("command_b")
    args = parser.parse_args()
    a, b = shlex.split(args.command_a), shlex.split(args.command_b)
    with tempfile.NamedTemporaryFile() as report:
        for _ in range(args.warmup):
            run_once(a, report.name)
            run_once(b, report.name)
        runs_a, runs_b = [], []
        for _ in range(args.runs):
            runs_a.append(run_once(a, report.name))
            runs_b.append(run_once(b, report.name))
    for name, runs in ((args.name_a, runs_a), (args.name_b, runs_b)):
        bad = [r["status"] for r in runs if r["status"] != 0]
        note = f"  (exit status {bad[0]} in {len(bad)} runs)" if bad else ""
        print(f"  {name:38} cpu {statistics.median(r['cpu'] for r in runs) * 1000:7.1f} ms"
              f"  wall {statistics.median(r['wall'] for r in runs) * 1000:7.1f} ms"
              f"  peak {statistics.median(r['peak'] for r in runs):6.1f} MiB{note}")
    ratio = {k: statistics.median(x[k] / y[k] for x, y in zip(runs_a, runs_b) if y[k] > 0) for k in ("cpu", "wall")}
    print(f"  {args.name_a} / {args.name_b}: cpu {ratio['cpu']:.2f}, wall {ratio['wall']:.2f}"
          f" (medians of {args.runs} pairs; {1 / ratio['wall']:.2f} x by wall)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
