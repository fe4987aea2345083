#!/usr/bin/env python3
"""Real-time factor of whole headless demo runs, for one or more zendel-capture builds side by side.

Runs `zendel-capture --esc 7400` (the whole timeline, about 123 s of machine time) several
times with each binary given, interleaved so that load from elsewhere hits them alike,
and prints wall time, CPU time and real-time factor (machine seconds per wall second)
as min / median / max. Give an older build first to see before and after in one run. A path
ending in .js is the WebAssembly build (build/web/zendel-capture.js), run under node; the goal
there is 300x real time, natively about 700x.

usage: demo_speed.py [--runs N] [--esc TICK] [DEMO_CAPTURE|zendel-capture.js ...]
"""
import argparse
import os
import pathlib
import re
import resource
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent


def run_once(binary, esc, cwd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    command = ["node", "--no-experimental-fetch", binary] if binary.endswith(".js") else [binary]
    done = subprocess.run(command + ["--esc", str(esc)], cwd=cwd, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        sys.exit(f"demo_speed: {binary} failed ({done.returncode})")
    match = re.search(rb"machine ([0-9.]+) s", done.stderr)
    if not match:
        sys.exit(f"demo_speed: {binary} printed no run statistics")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return float(match.group(1)), wall, cpu


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--esc", type=int, default=7400)
    parser.add_argument("binaries", nargs="*", default=[str(ROOT / "build/release/zendel-capture")])
    args = parser.parse_args()
    args.binaries = [str(pathlib.Path(b).resolve()) for b in args.binaries]
    for b in args.binaries:
        if not (b.endswith(".js") and os.path.isfile(b)) and not os.access(b, os.X_OK):
            sys.exit(f"demo_speed: {b} is not an executable")
    results = {b: [] for b in args.binaries}
    with tempfile.TemporaryDirectory(prefix="demo-speed-") as work:
        for _ in range(args.runs):
            for b in args.binaries:
                results[b].append(run_once(b, args.esc, work))
    print(f"zendel-capture --esc {args.esc}, {args.runs} runs each, min / median / max; "
          f"load average {os.getloadavg()[0]:.1f}")
    for b, runs in results.items():
        machine = runs[0][0]
        walls = [r[1] for r in runs]
        cpus = [r[2] for r in runs]
        factors = [machine / w for w in walls]
        def span(v, f):
            return f"{min(v):{f}} / {statistics.median(v):{f}} / {max(v):{f}}"
        print(f"{b}\n  machine {machine:.2f} s  wall {span(walls, '.3f')} s  CPU {span(cpus, '.3f')} s  "
              f"real-time factor {span(factors, '.0f')}")


if __name__ == "__main__":
    main()
