"""The log of a run from Python: run_host_exchange(..., log=f) calls f with a record of each
executed instruction and answered read, the same records the tool's JSON log writes from C++; a
faulting run's log ends with the fault; the log cannot change what the run reads, and an exception
it raises comes out after the run."""

import json
import os
import pathlib
import random
import subprocess
import tempfile
import unittest

import vorelk
from vorelk import device, exchange, runtime

EXAMPLES = pathlib.Path(os.environ["VORELK_EXAMPLES"])
HOSTX = os.environ.get("VORELK_HOSTX")


def example(name):
    graph = runtime.ExecutableGraph(json.loads((EXAMPLES / name).read_text()))
    return graph, runtime.build_host_layout(graph)


def random_inputs(graph, seed):
    rng = random.Random(seed)
    return [rng.randbytes(place.size) for place in runtime.binding_file_places(graph.host_inputs)]


def staged(graph, layout, inputs):
    memory = runtime.HostMemory.for_layout(layout)
    runtime.stage_inputs(layout, graph, inputs, 0, memory)
    return memory


def transfer_key(transfer):
    return {"phase": transfer.phase.name, "index": transfer.index}


class SameRecordsTest(unittest.TestCase):
    @unittest.skipIf(HOSTX is None, "the tool is not built")
    def test_python_records_what_the_tools_json_log_writes(self):
        graph, layout = example("multi-tile.json")
        inputs = random_inputs(graph, 25)
        with tempfile.TemporaryDirectory() as folder:
            arguments = [HOSTX, "run", str(EXAMPLES / "multi-tile.json"), "--log",
                         os.path.join(folder, "log"), "--log-format", "json"]
            for binding, data in zip(graph.host_inputs, inputs):
                path = os.path.join(folder, binding.name)
                pathlib.Path(path).write_bytes(data)
                arguments += ["--input", f"{binding.name}={path}"]
            subprocess.run(arguments, check=True, stdout=subprocess.DEVNULL)
            lines = [json.loads(line) for line in pathlib.Path(folder, "log").read_text()
                     .splitlines()]

        records = []
        report = device.run_host_exchange(layout, graph, staged(graph, layout, inputs),
                                          log=records.append)
        self.assertEqual(len(records), len(lines))
        instructions = [r for r in records if isinstance(r, device.ExecutedInstruction)]
        self.assertEqual(len(instructions), report.totals.instructions)
        for record, line in zip(records, lines):
            self.assertEqual(transfer_key(record.transfer), line["transfer"])
            self.assertEqual(record.role.name, line["role"])
            self.assertEqual(record.index, line["index"])
            if isinstance(record, device.AnsweredRead):
                self.assertEqual(line["record"], "answer")
                self.assertEqual((record.sender, record.tile, record.tile_address,
                                  record.host_offset, record.bytes),
                                 (line["sender"], line["tile"], line["tile_address"],
                                  line["host_offset"], line["bytes"]))
                continue
            self.assertEqual(line["record"], "instruction")
            self.assertEqual((record.tile, record.word), (line["tile"], line["word"]))
            self.assertEqual(record.decoded, exchange.decode_instruction(record.word))
            self.assertEqual(exchange.format_instruction(record.decoded), line["instruction"])
            written = record.register_written
            self.assertEqual(None if written is None else
                             {"file": written.file.name, "number": written.number,
                              "value": written.value}, line["register_written"])
            sent = record.sent
            self.assertEqual(None if sent is None else {"address": sent.address,
                                                        "words": sent.words}, line["sent"])
            self.assertEqual(len(record.port), len(line["port"]))
            for event, entry in zip(record.port, line["port"]):
                self.assertEqual(event.kind.name, entry["kind"])
                if event.kind == device.PortEvent.Kind.PacketData:
                    self.assertEqual((event.host_begin, event.host_end),
                                     (entry["host_begin"], entry["host_end"]))
                else:
                    self.assertEqual(event.word0, entry["word0"])
                if event.kind == device.PortEvent.Kind.Header:
                    self.assertEqual(exchange.format_header(event.header),
                                     entry["header"]["text"])
            self.assertIsNone(record.fault)
            self.assertIsNone(line["fault"])


class FaultTest(unittest.TestCase):
    def test_the_log_of_a_faulting_run_ends_with_the_faulting_instruction(self):
        graph, layout = example("payload.json")
        memory = staged(graph, layout, random_inputs(graph, 3))

        def alter(transfer, role, program):
            if transfer.phase == device.Phase.Output:
                program.instructions[4] = 0x12345678

        records = []
        with self.assertRaises(vorelk.DeviceError) as raised:
            device.run_host_exchange(layout, graph, memory, alter_program=alter,
                                     log=records.append)
        last = records[-1]
        self.assertEqual((last.transfer.phase, last.index, last.word),
                         (device.Phase.Output, 4, 0x12345678))
        self.assertEqual(last.fault, vorelk.DeviceError.Kind.UnknownInstruction)
        self.assertEqual(last.fault_detail, raised.exception.detail)
        self.assertEqual([r for r in records[:-1] if getattr(r, "fault", None) is not None], [])


class InUseTest(unittest.TestCase):
    def setUp(self):
        self.graph, self.layout = example("payload.json")
        self.inputs = random_inputs(self.graph, 4)
        self.memory = staged(self.graph, self.layout, self.inputs)

    def test_the_log_cannot_change_what_the_run_reads_and_its_records_are_copies(self):
        outcomes = []
        records = []

        def log(record):
            records.append(record)
            if len(records) != 20:
                return
            # A record changed here is the log's own copy.
            record.index = 999
            for change in (lambda: setattr(self.layout.outputs[0], "bytes", 4),
                           lambda: self.graph.host_outputs.clear(),
                           lambda: runtime.stage_inputs(self.layout, self.graph, self.inputs, 0,
                                                        self.memory)):
                try:
                    change()
                    outcomes.append("changed")
                except vorelk.InUseError:
                    outcomes.append("refused")

        report = device.run_host_exchange(self.layout, self.graph, self.memory, log=log)
        self.assertTrue(report.intact())
        self.assertEqual(outcomes, ["refused"] * 3)
        self.assertEqual(records[19].index, 999)
        self.assertEqual(len(self.graph.host_outputs), 1)
        self.assertEqual(self.layout.outputs[0].bytes, 4096)

    def test_the_log_cannot_reach_the_bytes_of_the_host_memory_the_run_writes(self):
        outcomes = []

        def log(record):
            if not outcomes:
                for ask in (lambda: memoryview(self.memory), self.memory.bytes):
                    try:
                        ask()
                        outcomes.append("given")
                    except BufferError:
                        outcomes.append("refused")

        self.assertTrue(device.run_host_exchange(self.layout, self.graph, self.memory,
                                                 log=log).intact())
        self.assertEqual(outcomes, ["refused"] * 2)

    def test_an_exception_of_the_log_comes_out_after_the_run_and_stops_the_log(self):
        calls = []

        def log(record):
            calls.append(record)
            raise ValueError("enough")

        with self.assertRaisesRegex(ValueError, "enough"):
            device.run_host_exchange(self.layout, self.graph, self.memory, log=log)
        self.assertEqual(len(calls), 1)
        # The run went on to the end: the outputs arrived.
        files = [bytearray(4096)]
        runtime.collect_outputs(self.layout, self.graph, self.memory, files)
        self.assertEqual(bytes(files[0]), self.inputs[0])


if __name__ == "__main__":
    unittest.main()
