"""Layouts built through Python against the C++ tool, on the example graph files and the
self-check's fixture."""

import json
import os
import pathlib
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
                if tool.returncode == 0:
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
