#!/usr/bin/env python3
"""Times pairs of commands in interleaved rounds: ours, peer, ours, peer...

Each line of the pair file is   NAME <TAB> OUR COMMAND <TAB> PEER COMMAND
(split as a shell would, but run without one, so that a shell's start is not
timed; standard output and error go to /dev/null).
For every pair it prints the median CPU time (user + system of the command
and its children, from wait4) and wall time of each side, the spread (lowest
to highest of the rounds), and the ratio peer / ours of the medians (above 1:
we are faster). The load average is printed before and after, since a busy
machine disturbs wall times most.

Usage: bench/rounds.py [--rounds N] [--warmup N] PAIRFILE
"""
import argparse
import os
import shlex
import statistics
import subprocess
import sys
import time


def run(cmd):
    t0 = time.perf_counter()
    p = subprocess.Popen(shlex.split(cmd), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit(f"failed ({p.returncode}): {cmd}")
    return usage.ru_utime + usage.ru_stime, wall


def spread(values):
    return f"{min(values) * 1000:.1f}-{max(values) * 1000:.1f}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--warmup", type=int, default=1)
    ap.add_argument("pairs")
    args = ap.parse_args()
    pairs = []
    with open(args.pairs) as f:
        for line in f:
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                pairs.append(line.split("\t"))
    print("load average before: %.2f %.2f %.2f" % os.getloadavg())
    print(f"{'input':34} {'ours cpu ms':>12} {'(spread)':>15} {'peer cpu ms':>12} {'(spread)':>15}"
          f" {'cpu ratio':>9} {'wall ratio':>10}")
    worst = None
    for name, ours, peer in pairs:
        for _ in range(args.warmup):
            run(ours)
            run(peer)
        oc, ow, pc, pw = [], [], [], []
        for _ in range(args.rounds):
            c, w = run(ours)
            oc.append(c)
            ow.append(w)
            c, w = run(peer)
            pc.append(c)
            pw.append(w)
        mo, mp = statistics.median(oc), statistics.median(pc)
        cpu_ratio = mp / mo if mo > 0 else float("inf")
        wall_ratio = statistics.median(pw) / statistics.median(ow)
        worst = cpu_ratio if worst is None else min(worst, cpu_ratio)
        print(f"{name:34} {mo * 1000:12.1f} {spread(oc):>15} {mp * 1000:12.1f} {spread(pc):>15}"
              f" {cpu_ratio:9.2f} {wall_ratio:10.2f}", flush=True)
    print("load average after: %.2f %.2f %.2f" % os.getloadavg())
    if worst is not None:
        print(f"lowest cpu ratio (peer / ours): {worst:.2f}")


if __name__ == "__main__":
    main()
