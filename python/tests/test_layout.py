"""Layouts built through Python against the C++ tool, on the example graph files and the
self-check's fixture; refusals located."""

import json
import os
import pathlib
import random
import re
import subprocess
import unittest

import vorelk
from vorelk import exchange, package, runtime

EXAMPLES = pathlib.Path(os.environ["VORELK_EXAMPLES"])
HOSTX = os.environ.get("VORELK_HOSTX")


def records_only(value):
    """The tool's layout JSON without what it adds to the records: the binding and region slice
    each transfer and host slice comes from."""
    if isinstance(value, dict):
        return {key: records_only(member) for key, member in value.items()
                if key not in ("binding", "region_slice")}
    if isinstance(value, list):
        return [records_only(element) for element in value]
    return value


class ExampleFilesTest(unittest.TestCase):
    @unittest.skipUnless(HOSTX, "vorelk-hostx is not built")
    def test_every_example_gives_the_tools_layout_or_its_refusal(self):
        files = sorted(EXAMPLES.glob("*.json"))
        self.assertGreaterEqual(len(files), 4)
        for path in files:
            with self.subTest(path.name):
                graph = runtime.ExecutableGraph(json.loads(path.read_text()))
                tool = subprocess.run([HOSTX, "layout", str(path), "--format", "json"],
                                      capture_output=True, text=True)
                failure = runtime.locate_host_layout_failure(graph)
                if tool.returncode == 0:
                    self.assertIsNone(failure)
                    layout = runtime.build_host_layout(graph)
                    self.assertEqual(layout.to_dict(), records_only(json.loads(tool.stdout)))
                    # The dict form goes back into an equal record.
                    self.assertEqual(runtime.HostLayout(layout.to_dict()), layout)
                else:
                    with self.assertRaises(vorelk.RuntimeError) as raised:
                        runtime.build_host_layout(graph)
                    # The tool places the same error in the file, with the path of the value it
                    # is about before it and the rule in words after it.
                    self.assertRegex(tool.stderr, rf"^{re.escape(str(path))}(:\d+:\d+)?: error: "
                                     rf"(\S+: )?{re.escape(str(raised.exception))}(: [^\n]*)?\n$")
                    # ... the rule in words being the located refusal's reason.
                    self.assertEqual(failure.error.message, raised.exception.message)
                    self.assertIn(failure.reason, tool.stderr)


def random_slice(rng):
    return {"tile": rng.choice([0, 5, 2047, 2048, 4096, 70000]),
            "tile_address": rng.choice([0x50000, 0x53f00, 0x4ffe0, 0x50010, 0x60000, 0x100000]),
            "file_offset": rng.choice([0, 2, 4004, 2**64 - 1, rng.randrange(1 << 20) & ~3]),
            "size": rng.choice([0, 6, 64, 2048, rng.randrange(1, 5000) & ~3])}


class LocatedFailureTest(unittest.TestCase):
    def test_the_located_refusal_is_the_builders_and_reads_back_from_its_dict_form(self):
        rng = random.Random(18)
        kinds = set()
        for _ in range(400):
            graph = runtime.ExecutableGraph(
                host_inputs=[{"name": f"in{b}", "slices": [random_slice(rng) for _ in range(2)]}
                             for b in range(rng.randrange(3))],
                host_outputs=[{"name": f"out{b}", "slices": [random_slice(rng)]}
                              for b in range(rng.randrange(3))])
            with self.subTest(graph=graph):
                failure = runtime.locate_host_layout_failure(graph)
                try:
                    runtime.build_host_layout(graph)
                except vorelk.RuntimeError as error:
                    self.assertIsInstance(failure.error, vorelk.RuntimeError)
                    self.assertEqual(
                        (failure.error.message, failure.error.kind, failure.error.diagnostic),
                        (error.message, error.kind, error.diagnostic))
                    if failure.binding is not None:
                        to_tile = failure.direction == runtime.HostDirection.ToTile
                        bindings = graph.host_inputs if to_tile else graph.host_outputs
                        self.assertEqual(failure.binding_name, bindings[failure.binding].name)
                    self.assertEqual(runtime.HostLayoutFailure(failure, error=error), failure)
                    plain = json.loads(json.dumps(failure.to_dict()))
                    self.assertEqual(runtime.HostLayoutFailure(plain), failure)
                    kinds.add(error.kind)
                else:
                    self.assertIsNone(failure)
        self.assertEqual(kinds, set(vorelk.RuntimeError.Kind))

    def test_a_refusal_names_its_slice_its_field_and_the_rule(self):
        tokens = {"name": "tokens", "slices": [
            {"tile": t, "tile_address": 0x50000, "file_offset": 256 * (t - 1), "size": 256}
            for t in (1, 2, 3)] + [{"tile": 4, "tile_address": 0x60000, "file_offset": 768,
                                    "size": 256}]}
        failure = runtime.locate_host_layout_failure({"host_inputs": [tokens]})
        self.assertEqual(
            (failure.direction, failure.binding, failure.binding_name, failure.region_slice,
             failure.field, failure.transfer),
            (runtime.HostDirection.ToTile, 0, "tokens", 3, runtime.RegionSliceField.TileAddress,
             4))
        self.assertEqual(failure.reason,
                         "host input 'tokens' region slice 3 starts at tile address 0x60000, "
                         "outside the window 0x50000..0x53fff that a host-to-tile header can name")
        passed_on = failure.error.exchange_error
        self.assertEqual((failure.error.kind, passed_on.kind, passed_on.message),
                         (vorelk.RuntimeError.Kind.Exchange, vorelk.ExchangeError.Kind.HostPacket,
                          failure.error.message))
        self.assertEqual(failure.to_dict()["error"],
                         {"kind": "Exchange", "exchange_error": {"kind": "HostPacket", "value": 0,
                                                                 "schedule_text": ""}})
        self.assertIsNone(runtime.locate_host_layout_failure({}))


class RaisedRefusalTest(unittest.TestCase):
    def test_the_raised_error_carries_the_located_refusal(self):
        rng = random.Random(24)
        raised_kinds = set()
        for _ in range(300):
            graph = runtime.ExecutableGraph(
                host_inputs=[{"name": f"in{b}", "slices": [random_slice(rng) for _ in range(2)]}
                             for b in range(rng.randrange(3))],
                host_outputs=[{"name": f"out{b}", "slices": [random_slice(rng)]}
                              for b in range(rng.randrange(3))])
            failure = runtime.locate_host_layout_failure(graph)
            if failure is None:
                continue
            with self.subTest(graph=graph), self.assertRaises(vorelk.RuntimeError) as raised:
                runtime.build_host_layout(graph)
            error = raised.exception
            self.assertEqual(
                (error.direction, error.binding, error.binding_name, error.region_slice,
                 error.field, error.transfer, error.reason),
                (failure.direction, failure.binding,
                 failure.binding_name if failure.binding is not None else None,
                 failure.region_slice, failure.field, failure.transfer, failure.reason))
            self.assertEqual((error.message, error.kind), (failure.error.message,
                                                           failure.error.kind))
            self.assertEqual(str(error), f"{error.message}: {error.reason}")
            raised_kinds.add(error.kind)
        self.assertEqual(raised_kinds, set(vorelk.RuntimeError.Kind))

    def test_a_refusal_reads_message_first_then_the_rule(self):
        graph = {"host_inputs": [{"name": "b", "slices": [
            {"tile": 0, "tile_address": 0x54000, "file_offset": 0, "size": 32}]}]}
        with self.assertRaises(vorelk.RuntimeError) as raised:
            runtime.build_host_layout(graph)
        self.assertEqual(str(raised.exception),
                         "host exchange address or length is not encodable: host input 'b' "
                         "region slice 0 starts at tile address 0x54000, outside the window "
                         "0x50000..0x53fff that a host-to-tile header can name")
        self.assertEqual(raised.exception.message,
                         "host exchange address or length is not encodable")
        self.assertEqual((raised.exception.field, raised.exception.transfer),
                         (runtime.RegionSliceField.TileAddress, 1))

    def test_other_errors_carry_no_refusal(self):
        with self.assertRaises(vorelk.RuntimeError) as raised:
            runtime.binding_size({"slices": [{"file_offset": 2**64 - 1, "size": 1}]})
        error = raised.exception
        self.assertEqual(str(error), error.message)
        self.assertEqual((error.direction, error.binding, error.binding_name, error.region_slice,
                          error.field, error.transfer, error.reason), (None,) * 7)


class SelfCheckFixtureTest(unittest.TestCase):
    """One 4096-byte binding on tile 0 as the only host input and the only host output."""

    def setUp(self):
        payload = package.Binding(name="payload", dtype="u8", shape=[4096], slices=[
            package.RegionSlice(tile=0, tile_address=0x53000, file_offset=0, size=4096)])
        self.graph = runtime.ExecutableGraph(host_inputs=[payload], host_outputs=[payload])
        self.layout = runtime.build_host_layout(self.graph)

    def test_layout_matches_the_file_form_field_by_field(self):
        from_file = runtime.ExecutableGraph(json.loads((EXAMPLES / "payload.json").read_text()))
        self.assertEqual(self.graph, from_file)
        protocol = self.layout.protocol
        self.assertEqual(protocol.startup_mark, 23)
        self.assertEqual(protocol.command_page, 2)
        self.assertEqual(protocol.pages.to_list(), [{"index": i, "size": 4096} for i in range(3)])
        self.assertEqual(protocol.attach_order, [2, 0, 1])
        (call,) = protocol.calls
        self.assertEqual((call.name, call.command, call.phases), ("graph", 0, 8))
        slices = [package.HostSlice(page=0, page_offset=64, file_offset=0, size=4032),
                  package.HostSlice(page=1, page_offset=0, file_offset=4032, size=64)]
        self.assertEqual(call.inputs, slices)
        self.assertEqual(call.outputs, slices)
        to_tile = runtime.HostDirection.ToTile
        self.assertEqual(self.layout.inputs.to_list(), [
            runtime.HostTransfer(direction="CommandRead", tile_address=0x50000, host_offset=0x2000,
                                 bytes=4).to_dict(),
            *(runtime.HostTransfer(direction=to_tile, tile_address=0x53000 + at,
                                   host_offset=0x40 + at, bytes=size).to_dict()
              for at, size in ((0, 1024), (1024, 1024), (2048, 1024), (3072, 960), (4032, 64)))])
        self.assertEqual(self.layout.outputs, [runtime.HostTransfer(
            direction=runtime.HostDirection.ToHost, tile_address=0x53000, host_offset=64,
            bytes=4096)])

    def test_first_output_has_17_packets_in_152_bytes_of_packet_words(self):
        transfer = self.layout.outputs[0]
        chunks = exchange.plan_tile_to_host(transfer.physical_tile, transfer.tile_address,
                                            transfer.host_offset, transfer.bytes)
        self.assertEqual(len(chunks), 17)
        self.assertEqual(runtime.host_packet_size(transfer), 152)
        program = runtime.assemble_host_program(transfer, runtime.HostProgramRole.Complete)
        self.assertEqual(len(program.packet_words) * 4, 152)


if __name__ == "__main__":
    unittest.main()
