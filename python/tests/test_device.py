"""The virtual device from Python: loopbacks staged, run and collected, tile memory and its fill,
programs altered before they run, the device's refusals, and one program run on its own."""

import json
import os
import pathlib
import random
import unittest

import vorelk
from vorelk import device, exchange, runtime

EXAMPLES = pathlib.Path(os.environ["VORELK_EXAMPLES"])
Role = runtime.HostProgramRole


def example(name):
    graph = runtime.ExecutableGraph(json.loads((EXAMPLES / name).read_text()))
    return graph, runtime.build_host_layout(graph)


def staged(graph, layout, inputs, memory=None):
    memory = runtime.HostMemory.for_layout(layout) if memory is None else memory
    runtime.stage_inputs(layout, graph, inputs, 0, memory)
    return memory


def collected(graph, layout, memory):
    files = [bytearray(place.size) for place in runtime.binding_file_places(graph.host_outputs)]
    runtime.collect_outputs(layout, graph, memory, files)
    return [bytes(file) for file in files]


OPTIONS = {
    "complete programs": device.RunOptions(),
    "split, pattern fill": device.RunOptions(split=True, tile_fill=device.TileFill.pattern()),
    "byte fill": {"tile_fill": {"kind": "Byte", "value": 0x5A}},
    "input phase on four threads": device.RunOptions(threads=4),
}


class LoopbackTest(unittest.TestCase):
    def test_the_payload_arrives_as_it_left(self):
        graph, layout = example("payload.json")
        payload = random.Random(18).randbytes(4096)
        for name, options in OPTIONS.items():
            with self.subTest(name):
                memory = staged(graph, layout, [payload])
                report = device.run_host_exchange(layout, graph, memory, options)
                self.assertEqual(collected(graph, layout, memory), [payload])
                self.assertTrue(report.intact(), report.damage)
                self.assertEqual([(r.name, r.bytes, r.intact_bytes) for r in report.outputs],
                                 [("payload", 4096, 4096)])
                self.assertTrue(report.inputs[0].intact())
                self.assertEqual(report.tiles.read(0, 0x53000, 4096), payload)
                self.assertEqual(report.totals.bytes_to_host, 4096)

    def test_outputs_that_no_input_fills_read_the_tiles_fill(self):
        graph, layout = example("multi-tile.json")
        inputs = [bytes(place.size) for place in runtime.binding_file_places(graph.host_inputs)]
        for name, options in OPTIONS.items():
            with self.subTest(name):
                fill = device.RunOptions(options).tile_fill
                memory = staged(graph, layout, inputs)
                report = device.run_host_exchange(layout, graph, memory, options=options)
                expected = []
                for binding in graph.host_outputs:
                    file = bytearray(runtime.binding_size(binding))
                    for piece in binding.slices:
                        file[piece.file_offset:piece.file_offset + piece.size] = \
                            report.tiles.read(piece.tile, piece.tile_address, piece.size)
                    expected.append(bytes(file))
                self.assertEqual(collected(graph, layout, memory), expected)
                self.assertEqual(report.tiles.fill(), fill)
                logits = expected[0][:4000]
                if fill.kind == device.TileFill.Kind.Pattern:
                    self.assertEqual(logits, bytes(device.pattern_byte(100, 0x60000 + i)
                                                   for i in range(4000)))
                else:
                    self.assertEqual(logits, bytes([fill.value]) * 4000)


class AlteredProgramTest(unittest.TestCase):
    """An input on tile 0 and an output from elsewhere on tile 0, whose bytes are the tile's
    pattern fill: not what staging left in the host range they share."""

    def setUp(self):
        def at(address):
            return [{"tile": 0, "tile_address": address, "file_offset": 0, "size": 4096}]

        self.graph = runtime.ExecutableGraph(host_inputs=[{"name": "a", "slices": at(0x53000)}],
                                             host_outputs=[{"name": "b", "slices": at(0x60000)}])
        self.layout = runtime.build_host_layout(self.graph)
        self.memory = staged(self.graph, self.layout, [random.Random(7).randbytes(4096)])
        self.options = device.RunOptions(tile_fill=device.TileFill.pattern())

    def test_a_moved_header_damages_the_output_and_the_report_says_where(self):
        seen = []

        def move_first_output_header(transfer, role, program):
            seen.append((transfer.phase, transfer.index, role))
            if transfer.phase != device.Phase.Output:
                return
            words = program.packet_words
            for k in range(len(words) - 1):
                try:
                    header = exchange.decode_host_packet_header(
                        {"word0": words[k], "word1": words[k + 1]})
                except vorelk.ExchangeError:
                    continue
                if header.kind == exchange.HostPacketKind.TileToHost:
                    header.host_offset += 0x1000
                    moved = exchange.encode_host_packet_header(header)
                    words[k], words[k + 1] = moved.word0, moved.word1
                    return

        report = device.run_host_exchange(self.layout, self.graph, self.memory, self.options,
                                          alter_program=move_first_output_header)
        self.assertEqual(len(seen), len(self.layout.inputs) + len(self.layout.outputs))
        self.assertEqual(seen[-1], (device.Phase.Output, 0, Role.Complete))
        self.assertFalse(report.intact())
        self.assertEqual([(r.name, r.intact_bytes) for r in (*report.inputs, *report.outputs)],
                         [("a", 4096), ("b", 4096 - 256)])
        Kind = device.Damage.Kind
        self.assertEqual(report.damage, [
            device.Damage(kind=Kind.HostWriteOutsidePlace, memory="Host", begin=0x1040,
                          end=0x1140, transfer={"phase": "Output", "index": 0},
                          cause="PacketData"),
            device.Damage(kind=Kind.BytesDiffer, memory="Host", begin=0x40, end=0x140,
                          place={"kind": "OutputSlice"}, differing_bytes=256)])
        self.assertEqual([device.format_damage(damage, report) for damage in report.damage], [
            "host 0x1040..0x1140 written outside the transfer's host range by the packet data "
            "of output transfer 0 from tile 0",
            "output 'b' slice 0 host 0x40..0x140: 256 bytes differ"])

    def test_an_unknown_word_stops_the_run_with_where_it_stood(self):
        unknown = next(word for word in range(1 << 16) if isinstance(
            exchange.decode_instruction(word), exchange.UnknownInstruction))

        def spoil(transfer, role, program):
            program.instructions[3] = unknown

        with self.assertRaises(vorelk.DeviceError) as raised:
            device.run_host_exchange(self.layout, self.graph, self.memory, self.options,
                                     alter_program=spoil)
        error = raised.exception
        self.assertEqual((error.kind, error.transfer, error.tile, error.instruction_index),
                         (vorelk.DeviceError.Kind.UnknownInstruction,
                          device.TransferRef(phase="Input", index=0), 0, 3))
        self.assertEqual(str(error), error.message)
        self.assertEqual(error.message, "input transfer 0, tile 0, instruction 3: " + error.detail)

    def test_an_exception_of_the_function_is_raised_after_the_run(self):
        calls = []

        def fail(transfer, role, program):
            calls.append(transfer.index)
            raise KeyError("from alter_program")

        with self.assertRaisesRegex(KeyError, "from alter_program"):
            device.run_host_exchange(self.layout, self.graph, self.memory, self.options,
                                     alter_program=fail)
        self.assertEqual(calls, [0])


class RefusalTest(unittest.TestCase):
    def test_the_device_refuses_with_kind_and_place(self):
        graph, layout = example("payload.json")
        _, other_layout = example("multi-tile.json")
        Kind = vorelk.DeviceError.Kind
        cases = [
            ("host memory too small", layout, runtime.HostMemory(), Kind.HostRangeOutside,
             device.TransferRef(phase="Input", index=0)),
            ("another graph's layout", other_layout,
             runtime.HostMemory.for_layout(other_layout), Kind.LayoutMismatch, None),
        ]
        for name, laid_out, memory, kind, transfer in cases:
            with self.subTest(name):
                with self.assertRaises(vorelk.DeviceError) as raised:
                    device.run_host_exchange(laid_out, graph, memory)
                self.assertEqual((raised.exception.kind, raised.exception.transfer),
                                 (kind, transfer))
                self.assertIn(raised.exception.detail, str(raised.exception))

    def test_a_run_on_several_threads_reports_what_a_run_on_one_does(self):
        for name in ("multi-tile.json", "token-model.json", "hazard.json"):
            with self.subTest(name):
                graph, layout = example(name)
                inputs = [random.Random(5).randbytes(place.size)
                          for place in runtime.binding_file_places(graph.host_inputs)]
                runs = []
                for threads in (1, 4):
                    memory = staged(graph, layout, inputs)
                    report = device.run_host_exchange(layout, graph, memory,
                                                      device.RunOptions(threads=threads))
                    runs.append((list(report.damage), list(report.inputs), list(report.outputs),
                                 list(report.program_areas), report.totals, report.programs,
                                 bytes(memory)))
                self.assertEqual(runs[1], runs[0])

    def test_options_are_a_record_compared_field_by_field(self):
        self.assertEqual(device.RunOptions(), device.RunOptions(tile_fill=device.TileFill.zero()))
        self.assertNotEqual(device.RunOptions(split=True), device.RunOptions())
        options = device.RunOptions(split=True, coordinator_tile=9,
                                    tile_fill=device.TileFill.byte(3), threads=3)
        self.assertEqual(device.RunOptions(json.loads(json.dumps(options.to_dict()))), options)
        with self.assertRaisesRegex(TypeError, "^RunOptions.split: expected a bool, got int$"):
            device.RunOptions(split=1)


class ExecuteProgramTest(unittest.TestCase):
    def test_a_to_host_program_moves_tile_bytes_into_host_memory(self):
        rng = random.Random(18)
        for _ in range(20):
            size = rng.randrange(1, 64) * 4
            # A to-host program closes with a zero-byte read, which names tiles below 2048 only.
            transfer = runtime.HostTransfer(direction="ToHost", physical_tile=rng.randrange(2048),
                                            tile_address=0x53000,
                                            host_offset=64 * rng.randrange(1, 60), bytes=size)
            program = runtime.assemble_host_program(transfer, Role.Complete)
            data = rng.randbytes(size)
            tiles = device.DeviceMemory(device.TileFill.pattern())
            tiles.write(transfer.physical_tile, transfer.tile_address, data)
            host = bytearray(2 * exchange.HOST_PAGE_BYTES)
            trace = device.execute_program(
                program, device.ProgramPlacement(tile=transfer.physical_tile,
                                                 packet_address=runtime.HOST_PACKET_ADDRESS),
                tiles, host)
            at = transfer.host_offset
            self.assertEqual(bytes(host[at:at + size]), data)
            self.assertEqual(host.count(0), len(host) - size + data.count(0))
            self.assertEqual((trace.bytes_to_host, trace.zero_byte_reads, trace.instructions),
                             (size, 1, len(program.instructions)))
            self.assertEqual(len(trace.general_registers), 16)

    def test_tile_memory_reads_its_fill_and_refuses_what_lies_outside(self):
        self.assertEqual(device.DeviceMemory(device.TileFill.byte(0xAB)).read(3, 0x100, 4),
                         b"\xab" * 4)
        tiles = device.DeviceMemory(device.TileFill.pattern())
        self.assertEqual(tiles.read(7, 0x50001, 6),
                         bytes(device.pattern_byte(7, 0x50001 + i) for i in range(6)))
        self.assertEqual(tiles.allocated_pages(), 0)
        last = device.TILE_MEMORY_BYTES - 4
        for call in (lambda: tiles.read(device.DEVICE_TILE_COUNT, 0, 1),
                     lambda: tiles.read(0, last, 5),
                     lambda: tiles.write(0, last, b"12345")):
            with self.assertRaises(ValueError):
                call()
        tiles.write(0, last, b"1234")
        self.assertEqual((tiles.read(0, last, 4), tiles.allocated_pages()), (b"1234", 1))


class TileMemoryEndTest(unittest.TestCase):
    def test_ranges_ending_at_the_end_of_tile_memory_are_read_and_written_and_none_past_it(self):
        end = device.TILE_MEMORY_BYTES
        for fill in (device.TileFill.byte(0x3C), device.TileFill.pattern()):
            for made in (False, True):
                with self.subTest(fill=fill.kind, made=made):
                    tiles = device.DeviceMemory(fill)
                    if made:
                        tiles.write(2, 0x1000, b"\x01")

                    def filled(address, size):
                        if fill.kind == device.TileFill.Kind.Pattern:
                            return bytes(device.pattern_byte(2, a)
                                         for a in range(address, address + size))
                        return bytes([fill.value]) * size

                    for address, size in ((end, 0), (end - 1, 1), (end - 4, 4),
                                          (end - 4096, 4096), (end - 4, 0)):
                        self.assertEqual(tiles.read(2, address, size), filled(address, size))
                    tiles.write(2, end, b"")
                    tiles.write(2, end - 3, b"xyz")
                    self.assertEqual(tiles.read(2, end - 4, 4), filled(end - 4, 1) + b"xyz")
                    self.assertEqual(tiles.read(2, end, 0), b"")
                    for call in (lambda: tiles.read(2, end, 1), lambda: tiles.read(2, end + 1, 0),
                                 lambda: tiles.write(2, end, b"x"),
                                 lambda: tiles.write(2, end + 1, b"")):
                        with self.assertRaises(ValueError):
                            call()

if __name__ == "__main__":
    unittest.main()
