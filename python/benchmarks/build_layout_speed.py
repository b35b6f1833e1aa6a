#!/usr/bin/env python3
"""Building the host layout of the device workloads from Python, against the C++ call.

Both are timed in this one process, in alternating rounds over the same graph (the C++
benchmarks' workloads, made by their own code), with glibc's malloc thresholds fixed as the C++
benchmarks fix them. Each time covers one call and the release of the layout it returned. The
ratio is the best Python time over the best C++ time.

  build_layout_speed.py            every workload at 1/64, 1/8 and all of the 1472 tiles
  build_layout_speed.py --short    one quick round at 1/64, which checks that the benchmark runs
  build_layout_speed.py --json F   also writes the figures to F, for the performance report
"""

import argparse
import json
import statistics
import sys
import time

import _vorelk_benchmark as reference
from vorelk import runtime

WORKLOADS = ("output_heavy", "input_heavy")
SCALES = (23, 184, 1472)


def python_times(graph, repetitions):
    build = runtime.build_host_layout
    times = []
    for _ in range(repetitions):
        start = time.perf_counter_ns()
        build(graph)  # the layout is dropped at once, as the C++ loop drops each
        times.append(time.perf_counter_ns() - start)
    return times


def measure(graph, rounds, repetitions):
    cxx, python = [], []
    for _ in range(rounds):
        cxx += reference.time_build_host_layout(graph, repetitions)
        python += python_times(graph, repetitions)
    return cxx, python


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--short", action="store_true", help="one quick round at 1/64 scale")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--repetitions", type=int, default=200)
    parser.add_argument("--limit", type=float, default=1.2,
                        help="fail when a full-scale ratio exceeds this")
    parser.add_argument("--json", metavar="FILE", help="write the figures to FILE as well")
    arguments = parser.parse_args()
    scales = SCALES[:1] if arguments.short else SCALES
    rounds, repetitions = (1, 5) if arguments.short else (arguments.rounds, arguments.repetitions)

    reference.fix_malloc_thresholds()
    print(f"{'workload':<14}{'tiles':>6}{'C++ best ms':>13}{'Python best ms':>16}"
          f"{'C++ median ms':>15}{'Python median ms':>18}{'ratio':>7}")
    over = []
    rows = []
    for name in WORKLOADS:
        for tiles in scales:
            graph = reference.workload(name, tiles)
            cxx, python = measure(graph, rounds, repetitions)
            ratio = min(python) / min(cxx)
            print(f"{name:<14}{tiles:>6}{min(cxx) / 1e6:>13.3f}{min(python) / 1e6:>16.3f}"
                  f"{statistics.median(cxx) / 1e6:>15.3f}{statistics.median(python) / 1e6:>18.3f}"
                  f"{ratio:>7.2f}")
            rows.append({"workload": name, "tiles": tiles, "cxx_best_s": min(cxx) / 1e9,
                         "python_best_s": min(python) / 1e9,
                         "cxx_median_s": statistics.median(cxx) / 1e9,
                         "python_median_s": statistics.median(python) / 1e9, "ratio": ratio})
            if tiles == SCALES[-1] and ratio > arguments.limit:
                over.append(f"{name}: {ratio:.2f}")
    if arguments.json:
        with open(arguments.json, "w", encoding="utf-8") as figures:
            json.dump({"rounds": rounds, "repetitions": repetitions, "rows": rows}, figures)
    if over:
        print(f"over the limit of {arguments.limit}x at full scale: {', '.join(over)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
