#!/usr/bin/python3
"""The step's benchmarks for two builds side by side: each build's langton_bench runs in turn, --rounds
times, so that both see the same load of a shared machine. Prints, for each benchmark, the median and
the least of every run of each build, and the second's as a multiple of the first's: the chaotic runs
as time per generation, the others as wall time.

Usage: bench/step-pair.py BEFORE/bench/langton_bench AFTER/bench/langton_bench [--filter REGEX] [--rounds N]
The filter defaults to the fast-forward on the chaotic table and on Langton's table to 10,000
generations, with the AVX2 loops and with the portable ones.
"""
import argparse
import json
import statistics
import subprocess

parser = argparse.ArgumentParser()
parser.add_argument("before")
parser.add_argument("after")
parser.add_argument("--filter", default="BM_FastForwardChaotic(Portable)?/|BM_FastForward(Portable)?/10000$")
parser.add_argument("--rounds", type=int, default=15)
args = parser.parse_args()

figures = {}  # (benchmark, side) -> figures
units = {}
names = []
for _ in range(args.rounds):
    for side, binary in (("before", args.before), ("after", args.after)):
        output = subprocess.run(
            [binary, "--benchmark_filter=" + args.filter, "--benchmark_format=json"],
            check=True, capture_output=True, text=True).stdout
        for run in json.loads(output)["benchmarks"]:
            if run.get("run_type") != "iteration":
                continue
            name = run["run_name"]
            if name not in names:
                names.append(name)
            if "per_generation" in run:
                figure, units[name] = run["per_generation"] * 1e6, "µs a generation"
            else:
                figure, units[name] = run["real_time"], run["time_unit"]
            figures.setdefault((name, side), []).append(figure)

print(f"before: {args.before}\nafter:  {args.after}\n{args.rounds} runs each, taken in turn:")
for name in names:
    for what, measure in (("median", statistics.median), ("least", min)):
        before = measure(figures[(name, "before")])
        after = measure(figures[(name, "after")])
        print(f"  {name:36} {what:6} before {before:9.3f}  after {after:9.3f} {units[name]:16}"
              f" after/before {after / before:.3f}")
