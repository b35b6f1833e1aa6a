"""Objects in use by a running call: what the Python functions that a call runs (the run's
alter_program, an argument's conversion, a finalizer) and other threads may do to the records,
host memory and tile memory that the call reads or writes meanwhile. Every change to them is
refused with vorelk.InUseError, and the call goes on with what it was given."""

import sys
import threading
import unittest

import numpy

import vorelk
from vorelk import device, package, runtime

Role = runtime.HostProgramRole


def loopback_graph(outputs=1):
    """An input of 4096 bytes on tile 0, and `outputs` outputs of the same bytes."""
    place = [{"tile": 0, "tile_address": 0x53000, "file_offset": 0, "size": 4096}]
    return runtime.ExecutableGraph(
        host_inputs=[{"name": "a", "dtype": "u8", "shape": [4096], "slices": place}],
        host_outputs=[{"name": f"b{i}", "dtype": "u8", "shape": [4096], "slices": place}
                      for i in range(outputs)])


PAYLOAD = bytes(range(256)) * 16


def staged(graph, layout):
    memory = runtime.HostMemory.for_layout(layout)
    runtime.stage_inputs(layout, graph, [PAYLOAD], 0, memory)
    return memory


def report_of(report):
    return (report.inputs.to_list(), report.outputs.to_list(), report.damage.to_list(),
            report.totals.to_dict(), report.programs)


def refusal(change):
    """None when `change()` goes through, else the type of what it raised."""
    try:
        change()
    except Exception as error:  # noqa: BLE001 - the type is the outcome
        return type(error)
    return None


def in_thread(change):
    """What `change()` gives when run by another thread, which this one waits for."""
    outcome = []
    thread = threading.Thread(target=lambda: outcome.append(refusal(change)))
    thread.start()
    thread.join()
    return outcome[0]


class HookTest(unittest.TestCase):
    """alter_program runs in the middle of a run: the run still reads the layout and the graph and
    writes host memory. What the hook, or a thread it waits for, does to them meanwhile."""

    def setUp(self):
        self.graph = loopback_graph()
        self.layout = runtime.build_host_layout(self.graph)
        self.memory = staged(self.graph, self.layout)
        self.expected = report_of(device.run_host_exchange(self.layout, self.graph, self.memory))
        self.memory = staged(self.graph, self.layout)

    def run_with(self, change, how="hook"):
        """Runs the exchange with a hook that makes change(layout, graph, memory), directly or
        through a thread, at the first output transfer; returns the report and what the change
        gave."""
        outcomes = []

        def hook(transfer, role, program):
            if transfer.phase == device.Phase.Output and not outcomes:
                fixture = (self.layout, self.graph, self.memory)
                made = refusal if how == "hook" else in_thread
                outcomes.append(made(lambda: change(*fixture)))

        report = device.run_host_exchange(self.layout, self.graph, self.memory,
                                          alter_program=hook)
        return report, outcomes[0]

    def test_changes_to_what_the_run_reads_are_refused_and_the_run_goes_on(self):
        other = loopback_graph(3).host_outputs
        words = slice(None, None, -1)
        cases = {
            "grows the outputs": lambda l, g, m: l.outputs.extend([l.outputs[0]] * 64),
            "appends an input": lambda l, g, m: l.inputs.append(l.outputs[0]),
            "shrinks the outputs": lambda l, g, m: l.outputs.clear(),
            "deletes an input": lambda l, g, m: l.inputs.__delitem__(0),
            "deletes a slice of inputs": lambda l, g, m: l.inputs.__delitem__(slice(1, None)),
            "pops an input": lambda l, g, m: l.inputs.pop(),
            "inserts an input": lambda l, g, m: l.inputs.insert(0, l.outputs[0]),
            "assigns a slice of inputs": lambda l, g, m: l.inputs.__setitem__(slice(0, 2), []),
            "changes a transfer in place": lambda l, g, m: setattr(l.outputs[0], "bytes", 4),
            "replaces a transfer": lambda l, g, m: l.outputs.__setitem__(0, l.inputs[1]),
            "replaces the layout's lists": lambda l, g, m: setattr(l, "inputs", []),
            "replaces the protocol": lambda l, g, m: setattr(l, "protocol", package.HostExchange()),
            "changes the protocol's words": lambda l, g, m: l.protocol.attach_order.__setitem__(
                0, 7),
            "changes words through an extended slice":
                lambda l, g, m: l.protocol.attach_order.__setitem__(words, [0, 1, 2]),
            "replaces the graph's outputs": lambda l, g, m: setattr(g, "host_outputs", other),
            "replaces the graph's inputs": lambda l, g, m: setattr(g, "host_inputs", []),
            "renames a binding": lambda l, g, m: setattr(g.host_outputs[0], "name", "renamed"),
            "moves a region slice": lambda l, g, m: setattr(g.host_inputs[0].slices[0], "tile", 9),
            "stages into the host memory": lambda l, g, m: runtime.stage_inputs(
                l, g, [bytes(4096)], 0, m),
            "collects from the host memory": lambda l, g, m: runtime.collect_outputs(
                l, g, m, [bytearray(4096)]),
            "runs again on the host memory": lambda l, g, m: device.run_host_exchange(l, g, m),
        }
        for how in ("hook", "thread"):
            for name, change in cases.items():
                with self.subTest(name, how=how):
                    self.setUp()
                    before = (self.layout.to_dict(), self.graph.to_dict())
                    report, outcome = self.run_with(change, how)
                    self.assertIs(outcome, vorelk.InUseError)
                    self.assertEqual(report_of(report), self.expected)
                    self.assertEqual((self.layout.to_dict(), self.graph.to_dict()), before)
                    change(self.layout, self.graph, self.memory)  # goes through after the run

    def test_views_asked_for_during_the_run_are_read_only(self):
        program = runtime.assemble_host_program(self.layout.outputs[0], Role.Complete)
        at = device.ProgramPlacement(tile=0, packet_address=runtime.HOST_PACKET_ADDRESS)
        tiles = device.DeviceMemory()
        cases = {
            "memoryview": (lambda w: memoryview(w).__setitem__(0, 7), TypeError),
            "numpy array": (lambda w: numpy.asarray(w).__setitem__(0, 7), ValueError),
            "writable buffer": (lambda w: numpy.frombuffer(w, numpy.uint32).setflags(write=True),
                                ValueError),
            "a writable file": (lambda w: device.execute_program(program, at, tiles, w),
                                vorelk.InUseError),
            "read-only view": (lambda w: bytes(memoryview(w)), None),
        }
        for name, (change, expected) in cases.items():
            with self.subTest(name):
                self.setUp()
                report, outcome = self.run_with(lambda l, g, m: change(l.protocol.attach_order))
                self.assertIs(outcome, expected)
                self.assertEqual(report_of(report), self.expected)
                self.assertEqual(self.layout.protocol.attach_order, [2, 0, 1])
        words = self.layout.protocol.attach_order
        numpy.asarray(words)[0] = 7  # writable again after the run
        self.assertEqual(words[0], 7)

    def test_a_read_only_view_kept_from_a_run_leaves_later_runs_holding_the_record(self):
        kept = []
        self.run_with(lambda l, g, m: kept.append(memoryview(l.protocol.attach_order)))
        self.assertTrue(kept[0].readonly)
        self.memory = staged(self.graph, self.layout)
        report, outcome = self.run_with(lambda l, g, m: setattr(l.outputs[0], "bytes", 4))
        self.assertIs(outcome, vorelk.InUseError)
        self.assertEqual(report_of(report), self.expected)

    def test_reading_and_a_run_of_its_own_memory_go_on_beside_the_run(self):
        program = runtime.assemble_host_program(self.layout.outputs[0], Role.Complete)
        reads = {
            "a nested run of its own": (lambda l, g: report_of(device.run_host_exchange(
                l, g, staged(g, l))), self.expected),
            "the layout built again": (lambda l, g: runtime.build_host_layout(g), self.layout),
            "a program of the layout": (lambda l, g: runtime.assemble_host_program(
                l.outputs[0], Role.Complete), program),
        }
        for name, (read, expected) in reads.items():
            with self.subTest(name):
                self.setUp()
                results = []
                report, outcome = self.run_with(lambda l, g, m: results.append(read(l, g)))
                self.assertIsNone(outcome)
                self.assertEqual(results, [expected])
                self.assertEqual(report_of(report), self.expected)

    def test_no_view_of_host_memory_can_be_had_while_the_run_uses_it(self):
        asks = {
            "memoryview": (lambda m: memoryview(m).__setitem__(0, 7), BufferError),
            "memory.bytes()": (lambda m: m.bytes(), BufferError),
            # Refused the buffer, numpy takes the memory as an object, which is no number.
            "numpy array": (lambda m: numpy.asarray(m, numpy.uint8), TypeError),
            "read-only numpy": (lambda m: numpy.frombuffer(m, numpy.uint8), BufferError),
            "a copy for a program run": (lambda m: device.execute_program(
                runtime.assemble_host_program(self.layout.outputs[0], Role.Complete),
                device.ProgramPlacement(tile=0, packet_address=runtime.HOST_PACKET_ADDRESS),
                device.DeviceMemory(), bytearray(m)), BufferError),
        }
        for how in ("hook", "thread"):
            for name, (ask, refused) in asks.items():
                with self.subTest(name, how=how):
                    self.setUp()
                    report, outcome = self.run_with(lambda l, g, m: ask(m), how)
                    self.assertIs(outcome, refused)
                    self.assertEqual(report_of(report), self.expected)
                    out = bytearray(4096)
                    runtime.collect_outputs(self.layout, self.graph, self.memory, [out])
                    self.assertEqual(out, PAYLOAD)
                    ask(self.memory)  # goes through after the run

    def test_a_run_refuses_to_start_while_a_view_of_its_host_memory_is_alive(self):
        views = {
            "memoryview": memoryview,
            "a slice of memory.bytes()": lambda m: m.bytes()[8:16],
            "numpy array": numpy.asarray,
            "read-only numpy": lambda m: numpy.frombuffer(m, numpy.uint8),
        }
        for name, view_of in views.items():
            with self.subTest(name):
                memory = staged(self.graph, self.layout)
                before = bytes(memoryview(memory))
                kept = [view_of(memory), view_of(memory)]
                with self.assertRaisesRegex(BufferError, r"while 2 buffer view\(s\) of it"):
                    device.run_host_exchange(self.layout, self.graph, memory)
                self.assertEqual(bytes(memoryview(memory)), before)  # the run wrote nothing
                del kept[:1]
                with self.assertRaises(BufferError):
                    device.run_host_exchange(self.layout, self.graph, memory)
                del kept[:]
                self.assertEqual(report_of(device.run_host_exchange(self.layout, self.graph,
                                                                    memory)), self.expected)
        # A view released by hand lets the run go.
        view = memoryview(self.memory)
        view.release()
        device.run_host_exchange(self.layout, self.graph, self.memory)

    def test_a_refusal_the_hook_lets_through_is_raised_after_the_run(self):
        calls = []

        def grow(transfer, role, program):
            calls.append(transfer.index)
            self.layout.outputs.append(self.layout.outputs[0])

        with self.assertRaisesRegex(vorelk.InUseError, "running call"):
            device.run_host_exchange(self.layout, self.graph, self.memory, alter_program=grow)
        self.assertEqual(calls, [0])
        self.assertEqual(len(self.layout.outputs), 1)


class ConversionTest(unittest.TestCase):
    """Python code that runs while a call converts its later arguments, or while it builds Python
    objects from a record, cannot change what the call already holds."""

    def setUp(self):
        self.graph = loopback_graph(2)
        self.layout = runtime.build_host_layout(self.graph)
        self.transfer = self.layout.outputs[0]
        self.program = runtime.assemble_host_program(self.transfer, Role.Complete)

    def test_a_later_argument_cannot_change_an_earlier_one(self):
        program, layout = self.program, self.layout
        transfer = self.transfer.to_dict()
        memory = runtime.HostMemory.for_layout(layout)
        at = device.ProgramPlacement(tile=0, packet_address=runtime.HOST_PACKET_ADDRESS)

        class Index:
            def __init__(self, value, change):
                self.value, self.change = value, change

            def __index__(self):
                self.change()
                return self.value

        cases = {
            # The integer's conversion raises a TypeError from the refusal.
            "a transfer's sequence regrown": (lambda: runtime.assemble_host_program(
                layout.outputs[1], Role.Complete,
                packet_address=Index(runtime.HOST_PACKET_ADDRESS,
                                     lambda: layout.outputs.extend([transfer] * 256))),
                                              TypeError),
            "a program's words changed": (lambda: runtime.verify_host_program(
                program, dict(transfer, bytes=Index(transfer["bytes"],
                                                    lambda: program.instructions.__setitem__(
                                                        12, 0))), Role.Complete),
                                          vorelk.InUseError),
            "a graph emptied while files are taken": (lambda: runtime.stage_inputs(
                layout, self.graph, (self.graph.host_outputs.clear() or PAYLOAD for _ in [0]), 0,
                runtime.HostMemory.for_layout(layout)), vorelk.InUseError),
            "host memory staged while it is collected": (lambda: runtime.collect_outputs(
                layout, self.graph, memory, (runtime.stage_inputs(
                    layout, self.graph, [PAYLOAD], 0, memory) for _ in [0])), vorelk.InUseError),
            "a program run against host memory while it is collected": (
                lambda: runtime.collect_outputs(layout, self.graph, memory, (device.execute_program(
                    self.program, at, device.DeviceMemory(), memory) for _ in [0])),
                vorelk.InUseError),
        }
        before = (self.layout.to_dict(), self.program.to_dict(), self.graph.to_dict())
        for name, (call, raised) in cases.items():
            with self.subTest(name):
                with self.assertRaises(raised):
                    call()
                self.assertEqual(
                    (self.layout.to_dict(), self.program.to_dict(), self.graph.to_dict()), before)
                self.assertEqual(bytes(memoryview(memory)).count(0), memory.size())

    def test_a_call_reads_a_copy_when_a_writable_view_could_change_its_argument(self):
        words = numpy.asarray(self.program.instructions)
        transfer = self.transfer.to_dict()

        class Spoiler:
            def __index__(self):
                words[12] ^= 1 << 21
                return transfer["bytes"]

        # The program as it was given passes, though its word changed before it was verified.
        self.assertIsNone(runtime.verify_host_program(
            self.program, dict(transfer, bytes=Spoiler()), Role.Complete))
        with self.assertRaisesRegex(vorelk.RuntimeError, "instruction 12"):
            runtime.verify_host_program(self.program, self.transfer, Role.Complete)

    def test_a_value_that_takes_itself_out_of_its_dict_still_converts(self):
        fields = {}

        class Leaving(str):
            def __hash__(self):
                fields.clear()  # the dict held the only reference to this text
                return str.__hash__(self)

        fields["direction"] = Leaving("ToHost")
        self.assertEqual(runtime.HostTransfer(fields).direction, runtime.HostDirection.ToHost)
        self.assertEqual(fields, {})

    def test_a_sequence_compares_with_an_iterable_as_it_is_after_iterating_it(self):
        outputs = self.layout.outputs
        first = outputs[0].to_dict()

        class Regrows:
            def __iter__(self):
                if len(outputs) < 302:
                    outputs.extend([first] * 300)
                return iter(outputs.to_list())

        self.assertTrue(outputs == Regrows())
        self.assertEqual(len(outputs), 302)

    def test_python_code_cannot_change_a_record_while_it_is_shown(self):
        """A record's Python form is built with the enumerations' Python classes, which a
        profiler, a finalizer or another thread may interrupt."""
        graph = loopback_graph(40)
        layout = runtime.build_host_layout(graph)
        report = device.run_host_exchange(layout, graph, staged(graph, layout))
        report.damage.extend([{"kind": "BytesDiffer", "place": {"kind": "OutputSlice"}}] * 40)
        program = runtime.assemble_host_program(layout.outputs[0], Role.Complete)
        at = device.ProgramPlacement(tile=0, packet_address=runtime.HOST_PACKET_ADDRESS)

        def regrow(sequence):
            count = len(sequence)
            sequence.extend(list(sequence[:]) * 8)  # moves the elements elsewhere in memory
            del sequence[count:]

        shows = {
            "to_dict": (layout.to_dict, lambda: setattr(layout, "outputs", layout.outputs)),
            "to_list": (layout.outputs.to_list, lambda: regrow(layout.outputs)),
            "repr": (lambda: repr(layout.outputs), lambda: regrow(layout.outputs)),
            "a report's repr": (lambda: repr(report), lambda: regrow(report.damage)),
            "a report's repr, its tiles written": (lambda: repr(report),
                                                   lambda: report.tiles.write(0, 0, b"x")),
            "a report's repr, a program run on its tiles": (
                lambda: repr(report),
                lambda: device.execute_program(program, at, report.tiles, bytearray(8192))),
        }
        for name, (show, change) in shows.items():
            with self.subTest(name):
                expected = show()
                outcomes = []

                def interrupt(frame, event, argument):
                    if event == "call" and frame.f_code.co_filename.endswith("enum.py"):
                        outcomes.append(refusal(change))

                sys.setprofile(interrupt)
                try:
                    shown = show()
                finally:
                    sys.setprofile(None)
                self.assertEqual(shown, expected)
                self.assertTrue(outcomes)
                self.assertEqual(set(outcomes), {vorelk.InUseError})


class ThreadTest(unittest.TestCase):
    """Threads that change what calls of other threads read without the GIL: each change is
    refused while a call reads, and goes through between calls; every call gives what it gives
    on one of the states it could have started from."""

    def test_calls_read_one_state_of_what_another_thread_changes(self):
        graph = loopback_graph(4)
        layouts = [runtime.build_host_layout(graph)]
        extra = graph.host_outputs[0].to_dict()
        grown = runtime.ExecutableGraph(graph, host_outputs=[*graph.host_outputs, extra])
        layouts.append(runtime.build_host_layout(grown))
        done = threading.Event()
        counts = {"changed": 0, "refused": 0}

        def change():
            while not done.is_set():
                try:
                    graph.host_outputs.append(extra)
                except vorelk.InUseError:
                    counts["refused"] += 1
                    continue
                counts["changed"] += 1
                while True:  # put it back, once no call reads it
                    try:
                        graph.host_outputs.pop()
                        break
                    except vorelk.InUseError:
                        counts["refused"] += 1

        thread = threading.Thread(target=change)
        thread.start()
        try:
            for _ in range(300):
                layout = runtime.build_host_layout(graph)
                self.assertIn(layout, layouts)
                memory = runtime.HostMemory.for_layout(layout)
                runtime.stage_inputs(layout, graph, [PAYLOAD], 0, memory)
        finally:
            done.set()
            thread.join()
        self.assertEqual(graph.to_dict(), loopback_graph(4).to_dict())

    def test_tile_memory_that_a_program_writes_is_its_alone(self):
        graph = loopback_graph()
        layout = runtime.build_host_layout(graph)
        transfer = layout.inputs[1]
        program = runtime.assemble_host_program(transfer, Role.Complete)
        at = device.ProgramPlacement(tile=0, packet_address=runtime.HOST_PACKET_ADDRESS)
        host = staged(graph, layout)
        tiles = device.DeviceMemory()
        done = threading.Event()
        seen = set()

        def read():
            while not done.is_set():
                try:
                    seen.add(tiles.read(0, transfer.tile_address, transfer.bytes))
                except vorelk.InUseError:
                    pass
                for change in (lambda: tiles.write(0, 0x60000, b"x"),
                               lambda: device.execute_program(program, at, tiles, host)):
                    refusal(change)

        thread = threading.Thread(target=read)
        thread.start()
        try:
            for _ in range(300):
                try:
                    device.execute_program(program, at, tiles, host)
                except vorelk.InUseError:
                    pass
        finally:
            done.set()
            thread.join()
        arrived = bytes(memoryview(host)[transfer.host_offset:][:transfer.bytes])
        self.assertLessEqual(seen, {bytes(transfer.bytes), arrived})
        self.assertEqual(tiles.read(0, transfer.tile_address, transfer.bytes), arrived)

    def test_the_files_of_a_staging_call_cannot_be_resized_while_it_holds_them(self):
        graph = loopback_graph()
        layout = runtime.build_host_layout(graph)
        memory = runtime.HostMemory.for_layout(layout)
        payload, out = bytearray(PAYLOAD), bytearray(4096)
        resized = []

        def files(first, *rest):
            yield first
            resized.append(refusal(lambda: first.extend(b"more")))
            yield from rest

        runtime.stage_inputs(layout, graph, files(payload), 0, memory)
        device.run_host_exchange(layout, graph, memory)
        runtime.collect_outputs(layout, graph, memory, files(out))
        self.assertEqual(resized, [BufferError, BufferError])
        self.assertEqual(out, payload)


if __name__ == "__main__":
    unittest.main()
