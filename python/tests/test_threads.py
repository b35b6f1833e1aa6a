"""The whole path from Python threads at once: build, assemble, verify, stage, run and collect over
one shared graph (and one shared layout), each thread with host memory and output files of its
own, against a single-threaded run. The long calls release the GIL, so the threads overlap inside
the libraries; the tsan build runs this file under the thread sanitizer. And a thread writing host
memory through buffer views beside runs on it."""

import random
import threading
import time
import unittest

from vorelk import device, runtime

THREADS = 8
ROUNDS = 2
TILES = 12
COMMAND = 0x7EAD0005
Role = runtime.HostProgramRole
Direction = runtime.HostDirection


def shared_graph():
    """Two input and two output bindings of 40 slices each on TILES tiles, out of file order:
    input slices in the host-read window above the packet words, outputs above the window."""
    rng = random.Random(0x7EAD)
    cursors = {True: [0x51000] * TILES, False: [0x54000] * TILES}
    ends = {True: 0x54000, False: 0x100000}

    def binding(name, is_input):
        slices, file_cursor = [], 0
        # Input host offsets stay on the 32-byte grid, so that page cuts keep tile addresses on it.
        unit = 32 if is_input else 4
        while len(slices) < 40:
            tile = rng.randrange(TILES)
            size = 4 * rng.randint(1, 160 if is_input else 1200)
            cursor = (cursors[is_input][tile] + 31) // 32 * 32 + 32 * rng.randint(0, 2)
            if cursor + size > ends[is_input]:
                continue
            file_cursor += unit * rng.randint(0, 2)
            slices.append({"tile": tile, "tile_address": cursor, "file_offset": file_cursor,
                           "size": size})
            cursors[is_input][tile] = cursor + size
            file_cursor = (file_cursor + size + unit - 1) // unit * unit
        rng.shuffle(slices)
        return {"name": name, "dtype": "u8", "shape": [], "slices": slices}

    return runtime.ExecutableGraph({
        "schedule": {"tile_count": 1472},
        "host_inputs": [binding("tokens", True), binding("mask", True)],
        "host_outputs": [binding("logits", False), binding("scores", False)],
    })


def roles_of(transfer):
    if transfer.direction == Direction.CommandRead:
        return [Role.Complete]
    return [Role.Complete, Role.Coordinator, Role.Source]


def options_for(split):
    return device.RunOptions(split=split, coordinator_tile=5, tile_fill=device.TileFill.pattern())


def run_path(graph, inputs, split, shared_layout=None):
    """Everything the path makes, as plain values that compare with ==."""
    layout = runtime.build_host_layout(graph) if shared_layout is None else shared_layout
    programs = []
    for transfer in list(layout.inputs) + list(layout.outputs):
        for role in roles_of(transfer):
            program = runtime.assemble_host_program(transfer, role)
            runtime.verify_host_program(program, transfer, role)
            programs.append(program.to_dict())
    memory = runtime.HostMemory.for_layout(layout)
    runtime.stage_inputs(layout, graph, inputs, COMMAND, memory)
    report = device.run_host_exchange(layout, graph, memory, options_for(split))
    files = [bytearray(place.size) for place in runtime.binding_file_places(graph.host_outputs)]
    runtime.collect_outputs(layout, graph, memory, files)
    tile_bytes = [report.tiles.read(piece.tile, piece.tile_address, piece.size)
                  for binding in list(graph.host_inputs) + list(graph.host_outputs)
                  for piece in binding.slices]
    return {
        "layout": layout.to_dict(),
        "programs": programs,
        "host memory": bytes(memory.bytes()),
        "report": {
            "inputs": report.inputs.to_list(), "outputs": report.outputs.to_list(),
            "damage": report.damage.to_list(), "program areas": report.program_areas.to_list(),
            "totals": report.totals, "programs": report.programs, "intact": report.intact(),
        },
        "tile bytes": tile_bytes,
        "outputs": [bytes(file) for file in files],
    }


class ThreadsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.graph = shared_graph()
        rng = random.Random(0xF11E)
        cls.inputs = [rng.randbytes(place.size)
                      for place in runtime.binding_file_places(cls.graph.host_inputs)]
        cls.reference = {split: run_path(cls.graph, cls.inputs, split) for split in (False, True)}

    def differences_from_threads(self, shared_layout=None):
        """Runs the path ROUNDS times on each of THREADS threads started together; the parts in
        which a round differed from the single-threaded run, and any exception a thread raised."""
        found = []
        start = threading.Barrier(THREADS)

        def work(index):
            start.wait()
            for round_ in range(ROUNDS):
                split = (index + round_) % 2 == 1
                try:
                    got = run_path(self.graph, self.inputs, split, shared_layout)
                except Exception as error:  # reported to the main thread, not lost in this one
                    found.append(f"thread {index} round {round_}: {error!r}")
                    continue
                want = self.reference[split]
                found.extend(f"thread {index} round {round_}: {part}"
                             for part in want if got[part] != want[part])

        threads = [threading.Thread(target=work, args=(index,)) for index in range(THREADS)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        return found

    def test_the_single_threaded_run_is_intact(self):
        for split, reference in self.reference.items():
            with self.subTest(split=split):
                self.assertTrue(reference["report"]["intact"])
                self.assertGreater(len(reference["programs"]), 500)
        self.assertEqual(self.reference[False]["outputs"], self.reference[True]["outputs"])

    def test_every_thread_builds_the_same_layout_and_runs_it_alike(self):
        self.assertEqual(self.differences_from_threads(), [])

    def test_every_thread_runs_one_shared_layout_alike(self):
        layout = runtime.build_host_layout(self.graph)
        self.assertEqual(self.differences_from_threads(layout), [])


class HostMemoryViewsTest(unittest.TestCase):
    """A thread that writes host memory through buffer views while another runs on it: a view is
    refused while a run holds the memory, and a run refuses to start while a view is alive, so the
    writes land between runs and never race with one (the tsan build checks the bytes)."""

    def test_writes_through_views_and_runs_take_turns(self):
        place = [{"tile": 0, "tile_address": 0x53000, "file_offset": 0, "size": 4096}]
        graph = runtime.ExecutableGraph(
            host_inputs=[{"name": "a", "dtype": "u8", "shape": [4096], "slices": place}],
            host_outputs=[{"name": "b", "dtype": "u8", "shape": [4096], "slices": place}])
        layout = runtime.build_host_layout(graph)
        memory = runtime.HostMemory.for_layout(layout)
        runtime.stage_inputs(layout, graph, [bytes(range(256)) * 16], COMMAND, memory)
        expected = device.run_host_exchange(layout, graph, memory).outputs.to_list()
        # A run leaves the memory as it found it after a first run: the writes put it back so.
        settled = bytes(memory.bytes())
        done = threading.Event()
        counts = {"written": 0, "refused views": 0, "runs": 0, "refused runs": 0}

        def write():
            while not done.is_set():
                try:
                    with memoryview(memory) as view:
                        view[:] = settled
                    counts["written"] += 1
                except BufferError:
                    counts["refused views"] += 1
                time.sleep(0.0002)  # leaves the memory free of views for a while

        thread = threading.Thread(target=write)
        thread.start()
        try:
            for _ in range(200):
                try:
                    report = device.run_host_exchange(layout, graph, memory)
                except BufferError:
                    counts["refused runs"] += 1
                    continue
                counts["runs"] += 1
                self.assertEqual(report.outputs.to_list(), expected)
                time.sleep(0.0002)  # and lets the writer in between runs
        finally:
            done.set()
            thread.join()
        self.assertGreater(counts["runs"], 0, counts)
        self.assertGreater(counts["written"] + counts["refused views"], 0, counts)
        self.assertEqual(bytes(memory.bytes()), settled)


if __name__ == "__main__":
    unittest.main()
