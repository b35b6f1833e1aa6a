#!/usr/bin/env python3
"""Writes the performance report (Markdown) from the JSON output of vorelk_runtime_benchmarks.

Usage: performance_report.py --json RESULTS.json --compiler "g++ ..." --command "..." --output FILE
                             [--device-json DEVICE.json --device-command "..."]
                             [--python-json PYTHON.json --python-command "..."]

With --device-json, the results of vorelk_device_benchmarks (staging and the virtual device) get
a section of their own; with --python-json, so do the figures of the Python module's
build_layout_speed.py.

The text between the fast-path markers of an existing report is kept, so that the sentences
written there survive a new run. Standard library only.
"""

import argparse
import json
import os
import re
import statistics
import sys
from collections import OrderedDict

FAST_PATHS_BEGIN = "<!-- fast paths: kept by the report script -->"
FAST_PATHS_END = "<!-- end of fast paths -->"
FAST_PATHS_PLACEHOLDER = """\
- Building the layout (`build_host_layout`): one walk classifies every binding in the loop that sizes it (its exact counts of host slices and transfers, whether it plans, and the kernel that lays it out), so that every sequence is reserved exactly once and filled by the kernels without a room check; an input region slice is proven plannable in constant time and cut straight into transfers, without an intermediate plan; an output region slice is only counted, in constant time; and the check that every transfer's program assembles costs constant time per transfer (none for the planner's own to-tile packets, which always assemble).
- Assembling a program (`assemble_host_program`): the assembler decides in constant time whether the program can be made (the plan's shape, the xreq address, the reach of the last pair and of the last packet's data, the close header), reserves its instruction and packet words exactly, and writes them in one walk over the packets, composing each header and send without checking it again; the coordinator counts packets in closed form.
- Sizing a program's packet words (`host_packet_size`): the same constant-time decision, and the word count in closed form; no program is assembled.
"""

OPERATIONS = OrderedDict(
    [
        ("BuildHostLayout", "build_host_layout"),
        ("PlainHostLayout", "plain layout"),
        ("AssembleHostPrograms", "assemble_host_program, every role"),
        ("HostPacketSize", "host_packet_size"),
        ("FindLayoutHazards", "find_layout_hazards"),
        ("ExplainLayoutRefusal", "locate_host_layout_failure, refused"),
    ]
)
# Plain forms measured beside the operations they are the reference of; the growth table, whose
# targets are the operations', leaves them out.
REFERENCE_OPERATIONS = {"PlainHostLayout"}
DEVICE_TILES = 1472
NAME = re.compile(r"^BM_(?P<operation>\w+)/(?P<workload>\w+)/(?P<tiles>\d+)(/|$)")


def scale_of(tiles):
    if tiles == DEVICE_TILES:
        return "1"
    if DEVICE_TILES % tiles == 0:
        return f"1/{DEVICE_TILES // tiles}"
    return f"{tiles}/{DEVICE_TILES}"


def seconds(value, unit):
    return value * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[unit]


def milliseconds(value):
    return "–" if value is None else f"{value * 1e3:.3f}"


def ratio(value):
    return "–" if value is None else f"{value:.2f}"


def size(value):
    if value is None:
        return "–"
    if value >= 1 << 20:
        return f"{value / (1 << 20):.1f} MiB"
    return f"{value / (1 << 10):.1f} KiB"


def growth(best, smallest_best, reps):
    """Best time per item here over best time per item at the smallest scale."""
    if best is None or not smallest_best:
        return None
    items, smallest_items = reps[0]["items"], reps[0]["smallest_items"]
    return (best / items) / (smallest_best / smallest_items)


def repetitions_by_run(benchmarks):
    """The repetitions of each benchmark, by (operation, workload, tiles); stops on an error."""
    errors = [b for b in benchmarks if b.get("error_occurred")]
    if errors:
        sys.exit(
            "benchmarks failed:\n"
            + "\n".join(f"  {b['name']}: {b.get('error_message', '')}" for b in errors)
        )
    runs = OrderedDict()
    for bench in benchmarks:
        if bench.get("run_type", "iteration") != "iteration":
            continue
        match = NAME.match(bench["name"])
        if match:
            key = (match["operation"], match["workload"], int(match["tiles"]))
            runs.setdefault(key, []).append(bench)
    return runs


def counter_of(reps):
    """counter(name, pick) picks among the repetitions' values of a counter, None without any."""

    def counter(name, pick=min):
        values = [rep[name] for rep in reps if name in rep]
        return pick(values) if values else None

    return counter


def collect(benchmarks):
    """One entry per benchmark run name: the best of its repetitions and its counters."""
    results = OrderedDict()
    for key, reps in repetitions_by_run(benchmarks).items():
        counter = counter_of(reps)

        best = counter("best_s")
        bound = counter("write_bound_s")
        results[key] = {
            "items": int(reps[0]["items"]),
            "mean": statistics.mean(seconds(rep["real_time"], rep["time_unit"]) for rep in reps),
            "best": best,
            "bound": bound,
            "ratio": best / bound if best is not None and bound else None,
            "growth": growth(best, counter("smallest_best_s"), reps),
            "peak_bytes": counter("peak_bytes", max),
            "layout_bytes": counter("layout_bytes"),
            "record_bytes": counter("bytes"),
            "build_best": counter("build_best_s"),
            "build_ratio": counter("build_ratio"),
            "hazards": counter("hazards"),
            "repetitions": len(reps),
        }
    return results


DEVICE_OPERATIONS = OrderedDict(
    [
        ("StageInputs", "stage_inputs"),
        ("CollectOutputs", "collect_outputs"),
        ("RunHostExchange", "run_host_exchange"),
    ]
)


# The device benchmark of one run over output slices that share a tile, by its slice count.
SHARED_TILE = re.compile(r"^BM_RunSharedTileOutputs/(?P<slices>\d+)(/|$)")


def collect_shared_tile(benchmarks):
    """Best time over repetitions of each size of the run over output slices sharing one tile."""
    runs = OrderedDict()
    for bench in benchmarks:
        if bench.get("run_type", "iteration") != "iteration":
            continue
        match = SHARED_TILE.match(bench["name"])
        if match:
            runs.setdefault(int(match["slices"]), []).append(bench)
    results = OrderedDict()
    for slices, reps in sorted(runs.items()):
        counter = counter_of(reps)
        results[slices] = {
            "best": min(seconds(rep["real_time"], rep["time_unit"]) for rep in reps),
            "damage": counter("damage", max),
        }
    return results


def render_shared_tile(results):
    out = [
        "\n`run_host_exchange` over one output binding whose slices all lie on one tile, 4 bytes "
        "each and each moved by a transfer of its own (`BM_RunSharedTileOutputs`): the run's "
        "cost per slice, which stays flat across the sizes when the judging of each write looks "
        "only at the slices it reaches. *Best* is the lowest, over repetitions, of the mean "
        "time of a run; *per slice / smallest* is the best time per slice over that of the "
        "smallest size, all in the same run of the binary.\n"
    ]
    out.append("| Slices | Best (ms) | Per slice (ns) | Per slice / smallest | Damage |")
    out.append("|--:|--:|--:|--:|--:|")
    smallest = None
    for slices, run in results.items():
        per_slice = run["best"] / slices
        smallest = smallest or per_slice
        damage = "–" if run["damage"] is None else f"{int(run['damage']):,}"
        out.append(
            f"| {slices:,} | {milliseconds(run['best'])} | {per_slice * 1e9:.1f} "
            f"| {ratio(per_slice / smallest)} | {damage} |"
        )
    return "\n".join(out) + "\n"


def collect_device(benchmarks):
    """One entry per device benchmark: best times over repetitions and the run's counters."""
    results = OrderedDict()
    for key, reps in repetitions_by_run(benchmarks).items():
        counter = counter_of(reps)
        best, copy = counter("best_s"), counter("memcpy_s")
        best_cpu, copy_cpu = counter("best_cpu_s"), counter("memcpy_cpu_s")
        results[key] = {
            "bytes": counter("bytes", max),
            "best": best,
            "memcpy": copy,
            "bandwidth": copy / best if best and copy is not None else None,
            "time_ratio": best / copy if best is not None and copy else None,
            "cpu_ratio": best_cpu / copy_cpu if best_cpu is not None and copy_cpu else None,
            "peak_ratio": counter("peak_ratio", max),
            "damage": counter("damage", max),
        }
    return results


# A run on several threads is benchmarked as its workload's name with _<N>threads.
THREADED = re.compile(r"^(?P<family>\w+?)_(?P<threads>\d+)threads$")


def threads_of(workload):
    """The workload a benchmark runs and its thread count (1 for a run on one thread)."""
    match = THREADED.match(workload)
    return (match["family"], int(match["threads"])) if match else (workload, 1)


def shown_workload(workload):
    family, threads = threads_of(workload)
    return workload if threads == 1 else f"{family}, {threads} threads"


def render_device(results, command):
    out = ["\n## Staging and the virtual device\n"]
    out.append(
        f"From a run of `{command}` on the same workloads. Each operation is timed beside a "
        "`memcpy` of the same files in the same iterations (best of both). "
        "*Bandwidth / memcpy* is the operation's bandwidth over memcpy's; *time / memcpy* is "
        "its time over memcpy's on the wall clock, *CPU / memcpy* the same in processor time of "
        "the process, which other processes on a shared machine do not add to. For `run_host_exchange` the bytes are every byte the run "
        "moves, tile memory reads as one byte value where nothing was written, and *peak* is "
        "host memory plus the heap peak of the run over host memory plus the tile pages it "
        "wrote. *Damage* counts the damage records of the run: the workloads keep their data "
        "clear of the command word and the program areas, as `docs/hazards.md` says a compiler "
        "places them, so their runs report none. A workload shown with *N threads* is "
        "`run_host_exchange` with `RunOptions::threads` N (its input phase cut by tiles into "
        "up to N pieces run side by side); its times are on the wall clock, as every run's "
        "are, its processor time adds up over the threads, and its peak is counted in one more "
        "run, untimed, on every thread.\n"
    )
    out.append(
        "| Operation | Workload | Scale | Bytes | Best (ms) | memcpy (ms) | Bandwidth / memcpy "
        "| Time / memcpy | CPU / memcpy | Peak | Damage |"
    )
    out.append("|---|---|---|--:|--:|--:|--:|--:|--:|--:|--:|")
    operations = list(DEVICE_OPERATIONS)

    def key(item):
        operation, workload, tiles = item[0]
        rank = operations.index(operation) if operation in operations else len(operations)
        family, threads = threads_of(workload)
        return (rank, family != "output_heavy", family, tiles, threads)

    for (operation, workload, tiles), run in sorted(results.items(), key=key):
        damage = "–" if run["damage"] is None else f"{int(run['damage']):,}"
        out.append(
            f"| {DEVICE_OPERATIONS.get(operation, operation)} | {shown_workload(workload)} "
            f"| {scale_of(tiles)} "
            f"| {size(run['bytes'])} | {milliseconds(run['best'])} | {milliseconds(run['memcpy'])} "
            f"| {ratio(run['bandwidth'])} | {ratio(run['time_ratio'])} "
            f"| {ratio(run['cpu_ratio'])} | {ratio(run['peak_ratio'])} | {damage} |"
        )
    return "\n".join(out) + "\n"


def render_python(figures, command):
    """The cost of building the layout from Python, against the C++ call in the same process."""
    out = ["\n## Building the layout from Python\n"]
    out.append(
        f"From a run of `{command}`: `vorelk.runtime.build_host_layout` called from Python and "
        "the C++ `build_host_layout` timed in the same process, in alternating rounds "
        f"({figures['rounds']} rounds of {figures['repetitions']} calls each) over the same "
        "graph, each time covering one call and the release of the layout it returned. The "
        "*ratio* is the best Python time over the best C++ time.\n"
    )
    out.append("| Workload | Scale | C++ best (ms) | Python best (ms) | C++ median (ms) "
               "| Python median (ms) | Ratio |")
    out.append("|---|---|--:|--:|--:|--:|--:|")
    for row in figures["rows"]:
        out.append(
            f"| {row['workload']} | {scale_of(row['tiles'])} | {milliseconds(row['cxx_best_s'])} "
            f"| {milliseconds(row['python_best_s'])} | {milliseconds(row['cxx_median_s'])} "
            f"| {milliseconds(row['python_median_s'])} | {ratio(row['ratio'])} |"
        )
    return "\n".join(out) + "\n"


def machine(context, compiler, note=None):
    model, processors = "unknown", 0
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as cpuinfo:
            for line in cpuinfo:
                field, _, value = line.partition(":")
                if field.strip() == "model name" and model == "unknown":
                    model = value.strip()
                if field.strip() == "processor":
                    processors += 1
    except OSError:
        pass
    memory = "unknown"
    try:
        with open("/proc/meminfo", encoding="utf-8") as meminfo:
            for line in meminfo:
                if line.startswith("MemTotal:"):
                    memory = f"{int(line.split()[1]) / (1 << 20):.1f} GiB"
                    break
    except OSError:
        pass
    load = ", ".join(f"{value:.2f}" for value in context.get("load_avg", []))
    return [
        ("CPU", f"{model} ({context.get('mhz_per_cpu', '?')} MHz)"),
        ("Cores", f"{processors or context.get('num_cpus', '?')} logical"),
        ("Memory", memory),
        ("Compiler", compiler),
        ("Date", context.get("date", "unknown")),
        ("Load average at start (1, 5, 15 min)", load or "unknown"),
        ("Google Benchmark library", f"{context.get('library_build_type', 'unknown')} build"),
    ] + ([("Other work on the machine", note)] if note else [])


def existing_fast_paths(path):
    try:
        with open(path, encoding="utf-8") as report:
            text = report.read()
    except OSError:
        return FAST_PATHS_PLACEHOLDER
    begin, end = text.find(FAST_PATHS_BEGIN), text.find(FAST_PATHS_END)
    if begin < 0 or end < begin:
        return FAST_PATHS_PLACEHOLDER
    return text[begin + len(FAST_PATHS_BEGIN) : end].strip("\n") + "\n"


def rows_by_workload(results, operation, variant_suffix):
    """The results of one operation: output_heavy first, the plain workload before its variant
    (the workload name with `variant_suffix`), then by scale."""
    return sorted(
        ((key, run) for key, run in results.items() if key[0] == operation),
        key=lambda item: (
            not item[0][1].startswith("output_heavy"),
            item[0][1].endswith(variant_suffix),
            item[0][2],
        ),
    )


def render(context, results, compiler, command, fast_paths, sections="", note=None):
    repetitions = max(run["repetitions"] for run in results.values())
    out = []
    out.append("# Performance of the host layout runtime\n")
    out.append(
        "Written by `vorelk-runtime/benchmarks/report` from a run of "
        f"`vorelk_runtime_benchmarks` ({repetitions} repetition(s) of every benchmark: best "
        "times are the best of all of them, means their mean); rerun it to refresh every "
        "figure. The text between the fast-path markers at the end is kept across runs.\n"
    )
    out.append("## Machine\n")
    out.append("| | |\n|---|---|")
    for name, value in machine(context, compiler, note):
        out.append(f"| {name} | {value} |")
    out.append(f"\nCommand: `{command}`\n")

    out.append("## Workloads\n")
    out.append(
        "Deterministic graphs for a device of 1472 tiles (`device_workloads.hpp`), each at 1/64, "
        "1/8 and all of the tiles (23, 184, 1472):\n\n"
        "- **output_heavy**: 8 host outputs, each in one 88 KiB slice per tile (about 1 GiB at "
        "full scale), no host input.\n"
        "- **input_heavy**: 12 host inputs, each in one 1 KiB slice per tile, filling every "
        "tile's exchange window above its first 4 KiB, which holds the command word and the "
        "program area (17.25 MiB at full scale), and one host output of 8 KiB per tile.\n"
    )

    out.append("## Time against the write bound\n")
    out.append(
        "Items are what one operation produces: for `build_host_layout` and the plain layout "
        "the records of the layout (transfers, pages, attach order entries, calls, host slices); "
        "for "
        "`assemble_host_program` the instruction and packet words of every program of every "
        "transfer in every role its direction has; for `host_packet_size` the transfers sized. "
        "*Mean* is Google Benchmark's time per operation; *best* is the fastest single "
        "operation. The *write bound* is the fastest time, in the same iterations, to allocate "
        "exactly and fill results of the same types and sizes (a layout with the same vector "
        "lengths; two word vectors per program); the *ratio* is best over write bound. The "
        "binary fixes glibc's malloc thresholds, so that freed memory stays in the process and "
        "every iteration, of the operation and of its bound alike, reuses it without page "
        "faults, and aligns the write bound's loops to cache lines, so that the bound does not "
        "move with the placement of unrelated code. The *plain layout* rows measure the "
        "runtime's plain layout, the reference that the builder's fast kernels are tested "
        "against: every step as the rules read, planned with the exchange's planners, sequences "
        "grown as they fill, and every transfer's program assembled to prove that it can be. "
        "They show what the fast paths save; the targets apply to the builder.\n"
    )
    out.append(
        "| Operation | Workload | Scale | Items | Mean (ms) | Best (ms) | Write bound (ms) "
        "| Ratio |"
    )
    out.append("|---|---|---|--:|--:|--:|--:|--:|")
    for (operation, workload, tiles), run in ordered(results):
        out.append(
            f"| {OPERATIONS.get(operation, operation)} | {workload} | {scale_of(tiles)} "
            f"| {run['items']:,} | {milliseconds(run['mean'])} | {milliseconds(run['best'])} "
            f"| {milliseconds(run['bound'])} | {ratio(run['ratio'])} |"
        )

    out.append("\n## Growth\n")
    out.append(
        "Best time per item at full scale over best time per item at 1/64 scale, both timed in "
        "the same iterations of the full-scale benchmark (best over repetitions); 1 means the "
        "cost per item does not grow with the device.\n"
    )
    out.append("| Operation | Workload | Growth ratio |")
    out.append("|---|---|--:|")
    for (operation, workload, tiles), run in ordered(results):
        if operation in REFERENCE_OPERATIONS:
            continue
        if tiles == DEVICE_TILES and run["growth"] is not None:
            out.append(
                f"| {OPERATIONS.get(operation, operation)} | {workload} | {ratio(run['growth'])} |"
            )

    hazard_rows = rows_by_workload(results, "FindLayoutHazards", "_split")
    if hazard_rows:
        out.append("\n## The hazard pass beside the build\n")
        out.append(
            "`find_layout_hazards` at the fixed addresses, complete or split (coordinator tile "
            "0), and `build_host_layout` on the same graph, each timed in the same iterations "
            "(best of both); *pass / build* is the ratio of the two best times of one run "
            "(the `build_ratio` counter), the best over repetitions; *records* are the layout's "
            "transfers and host slices, what the pass walks. Both workloads keep clear of the "
            "programs, so the pass proves each layout clear in one walk over its records and "
            "replays nothing. The build proves that its own to-tile packets assemble by "
            "construction; the pass, which takes any layout, measures a single-packet to-tile "
            "program once per layout and role and every other program once each, and spends the "
            "rest of its time reading back the layout's sources, screening and checking the "
            "graph in the same walk.\n"
        )
        out.append("| Workload | Mode | Scale | Records | Pass (ms) | Build (ms) | Pass / build | Hazards |")
        out.append("|---|---|---|--:|--:|--:|--:|--:|")
        for (operation, workload, tiles), run in hazard_rows:
            split = workload.endswith("_split")
            name = workload[: -len("_split")] if split else workload
            out.append(
                f"| {name} | {'split' if split else 'complete'} | {scale_of(tiles)} "
                f"| {run['items']:,} | {milliseconds(run['best'])} "
                f"| {milliseconds(run['build_best'])} | {ratio(run['build_ratio'])} "
                f"| {int(run['hazards'] or 0)} |"
            )

    refusal_rows = rows_by_workload(results, "ExplainLayoutRefusal", "_planned")
    if refusal_rows:
        out.append("\n## Explaining a refusal beside the build\n")
        out.append(
            "`locate_host_layout_failure` on the workload's graph refused at its last region "
            "slice, an output: by the send's reach, which only the build's last step meets "
            "(*reach*), or by the planner, on a tile no tile-to-host header names (*planner*); "
            "beside `build_host_layout` on the graph unrefused, each timed in the same iterations "
            "(best of both).\n"
        )
        out.append("| Workload | Refused by | Scale | Explain (ms) | Build (ms) | Explain / build |")
        out.append("|---|---|---|--:|--:|--:|")
        for (operation, workload, tiles), run in refusal_rows:
            planned = workload.endswith("_planned")
            name = workload[: -len("_planned")] if planned else workload
            explain_ratio = run["best"] / run["build_best"] if run["build_best"] else None
            out.append(
                f"| {name} | {'planner' if planned else 'reach'} | {scale_of(tiles)} "
                f"| {milliseconds(run['best'])} | {milliseconds(run['build_best'])} "
                f"| {ratio(explain_ratio)} |"
            )

    out.append("\n## Peak memory of the build\n")
    out.append(
        "Heap bytes allocated during `build_host_layout` at their peak, above those in use "
        "before it (counted by the benchmark binary's replacement of the global operator new "
        "and delete), over the heap bytes of the layout it returns (capacities of its vectors "
        "times element sizes, plus string buffers). The records alone take the bytes of the "
        "last column.\n"
    )
    out.append("| Workload | Scale | Peak | Layout | Peak / layout | Records |")
    out.append("|---|---|--:|--:|--:|--:|")
    headline = None
    for (operation, workload, tiles), run in ordered(results):
        if operation != "BuildHostLayout" or run["peak_bytes"] is None:
            continue
        peak_ratio = run["peak_bytes"] / run["layout_bytes"] if run["layout_bytes"] else None
        out.append(
            f"| {workload} | {scale_of(tiles)} | {size(run['peak_bytes'])} "
            f"| {size(run['layout_bytes'])} | {ratio(peak_ratio)} "
            f"| {size(run['record_bytes'])} |"
        )
        if workload == "output_heavy" and tiles == DEVICE_TILES:
            headline = peak_ratio
    if headline is not None:
        out.append(
            f"\nBuilding the largest layout (output_heavy, full scale) peaks at "
            f"{ratio(headline)}× the bytes of the layout it returns.\n"
        )

    if sections:
        out.append(sections)
    out.append("\n## Fast paths\n")
    out.append(FAST_PATHS_BEGIN)
    out.append(fast_paths.rstrip("\n"))
    out.append(FAST_PATHS_END)
    return "\n".join(out) + "\n"


def ordered(results):
    """Runs by operation, workload, then scale."""
    operations = list(OPERATIONS)

    def key(item):
        operation, workload, tiles = item[0]
        rank = operations.index(operation) if operation in operations else len(operations)
        family, threads = threads_of(workload)
        return (rank, family != "output_heavy", family, tiles, threads)

    return sorted(results.items(), key=key)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--json", required=True, help="benchmark results (JSON)")
    parser.add_argument("--compiler", default="unknown", help="compiler and version")
    parser.add_argument("--command", default="vorelk_runtime_benchmarks", help="command run")
    parser.add_argument("--output", required=True, help="Markdown file to write")
    parser.add_argument("--device-json", help="results of vorelk_device_benchmarks (JSON)")
    parser.add_argument("--device-command", default="vorelk_device_benchmarks", help="command run")
    parser.add_argument("--python-json", help="figures of build_layout_speed.py --json")
    parser.add_argument("--python-command", default="build_layout_speed.py", help="command run")
    parser.add_argument("--note", help="what else ran on the machine during the benchmarks")
    args = parser.parse_args()

    with open(args.json, encoding="utf-8") as results_file:
        data = json.load(results_file)
    results = collect(data.get("benchmarks", []))
    if not results:
        sys.exit(f"{args.json}: no benchmark results")
    sections = ""
    if args.device_json:
        with open(args.device_json, encoding="utf-8") as device_file:
            device_benchmarks = json.load(device_file).get("benchmarks", [])
        device_results = collect_device(device_benchmarks)
        if device_results:
            sections = render_device(device_results, args.device_command)
        shared_tile = collect_shared_tile(device_benchmarks)
        if shared_tile:
            sections += render_shared_tile(shared_tile)
    if args.python_json:
        with open(args.python_json, encoding="utf-8") as python_file:
            sections += render_python(json.load(python_file), args.python_command)
    text = render(
        data.get("context", {}),
        results,
        args.compiler,
        args.command,
        existing_fast_paths(args.output),
        sections,
        args.note,
    )
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    with open(args.output, "w", encoding="utf-8") as report:
        report.write(text)


if __name__ == "__main__":
    main()
