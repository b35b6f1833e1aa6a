"""Host memory and staging: the memory's bytes seen through the buffer protocol where they lie,
files of any bytes-like kind staged into it and collected out of it in place, and the refusals."""

import gc
import json
import os
import pathlib
import random
import unittest

import numpy

import vorelk
from vorelk import exchange, runtime

EXAMPLES = pathlib.Path(os.environ["VORELK_EXAMPLES"])
COMMAND = 0xC0FFEE01


def address(array):
    return array.__array_interface__["data"][0]


def host_offset(host_slice):
    return host_slice.page * exchange.HOST_PAGE_BYTES + host_slice.page_offset


class StagingTest(unittest.TestCase):
    """The multi-tile example: two host inputs and two host outputs over three data pages."""

    def setUp(self):
        self.graph = runtime.ExecutableGraph(
            json.loads((EXAMPLES / "multi-tile.json").read_text()))
        self.layout = runtime.build_host_layout(self.graph)
        self.call = self.layout.protocol.calls[0]
        rng = random.Random(18)
        self.inputs = [rng.randbytes(place.size)
                       for place in runtime.binding_file_places(self.graph.host_inputs)]
        self.outputs = [rng.randbytes(place.size)
                        for place in runtime.binding_file_places(self.graph.host_outputs)]

    def staged_image(self):
        """Host memory as staging must leave it: each input host slice from the inputs' file, the
        command word, and zeros everywhere else."""
        memory = runtime.HostMemory.for_layout(self.layout)
        image = bytearray(memory.size())
        file = b"".join(self.inputs)
        for host_slice in self.call.inputs:
            at = host_offset(host_slice)
            image[at:at + host_slice.size] = file[host_slice.file_offset:][:host_slice.size]
        protocol = self.layout.protocol
        at = protocol.command_page * exchange.HOST_PAGE_BYTES + protocol.command_offset
        image[at:at + 4] = COMMAND.to_bytes(4, "little")
        return bytes(image)

    def test_files_of_every_bytes_like_kind_are_staged_where_their_host_slices_say(self):
        forms = {
            "bytes": lambda data: data,
            "bytearray": bytearray,
            "memoryview": lambda data: memoryview(bytearray(data)),
            "numpy uint8": lambda data: numpy.frombuffer(data, numpy.uint8),
            "numpy uint32": lambda data: numpy.frombuffer(data, numpy.uint32).copy(),
        }
        expected = self.staged_image()
        for name, form in forms.items():
            with self.subTest(name):
                memory = runtime.HostMemory.for_layout(self.layout)
                runtime.stage_inputs(self.layout, self.graph, [form(f) for f in self.inputs],
                                     COMMAND, memory)
                self.assertEqual(bytes(memoryview(memory)), expected)

    def test_outputs_written_through_a_view_are_collected_into_the_callers_buffers(self):
        memory = runtime.HostMemory.for_layout(self.layout)
        host = numpy.asarray(memory)
        file = b"".join(self.outputs)
        for host_slice in self.call.outputs:
            at = host_offset(host_slice)
            host[at:at + host_slice.size] = numpy.frombuffer(
                file[host_slice.file_offset:][:host_slice.size], numpy.uint8)
        logits = bytearray(len(self.outputs[0]))
        status = numpy.zeros(1, numpy.uint32)
        status_address = address(status)
        runtime.collect_outputs(self.layout, self.graph, memory, [logits, status])
        self.assertEqual(bytes(logits), self.outputs[0])
        self.assertEqual(status.tobytes(), self.outputs[1])
        self.assertEqual(address(status), status_address)  # filled in place

    def test_every_view_is_of_the_one_storage_and_keeps_it_alive(self):
        memory = runtime.HostMemory.for_layout(self.layout)
        pages = max(page.index for page in self.layout.protocol.pages) + 1
        self.assertEqual(memory.size(), pages * exchange.HOST_PAGE_BYTES)
        view = memoryview(memory)
        self.assertIs(view.obj, memory)
        self.assertEqual((view.format, view.itemsize, view.readonly, len(view)),
                         ("B", 1, False, memory.size()))
        array = numpy.asarray(memory)
        self.assertEqual(address(array), address(numpy.frombuffer(view, numpy.uint8)))
        self.assertEqual(address(array), address(numpy.frombuffer(memory.bytes(), numpy.uint8)))
        runtime.stage_inputs(self.layout, self.graph, self.inputs, COMMAND, memory)
        del memory
        gc.collect()
        filler = [runtime.HostMemory.with_pages(pages) for _ in range(20)]
        self.assertEqual(bytes(view), self.staged_image())
        array[0] = 0xAB
        self.assertEqual(view[0], 0xAB)
        del filler

    def test_an_empty_memory_gives_an_empty_view(self):
        self.assertEqual(len(memoryview(runtime.HostMemory())), 0)
        self.assertEqual(runtime.HostMemory.with_pages(0).size(), 0)

    def test_refusals_name_the_problem_and_write_nothing(self):
        memory = runtime.HostMemory.for_layout(self.layout)
        tokens, weights = self.inputs
        strided = numpy.frombuffer(tokens + tokens, numpy.uint8)[::2]
        cases = [
            ([tokens], vorelk.RuntimeError, "^1 host input file given for 2 host input bindings$"),
            ([tokens[:-4], weights], vorelk.RuntimeError,
             r"^host input binding 'tokens' \(1 of 2\) has a file of 2556 bytes, expected 2560 "
             r"bytes$"),
            ([tokens, 7], TypeError, r"^files\[1\]: a bytes-like object is required, not 'int'$"),
            # numpy raises ValueError for an array that is not contiguous.
            ([strided, weights], (BufferError, ValueError), r"^files\[0\]: "),
            ([tokens, memoryview(memory)[:len(weights)]], ValueError,
             r"^files\[1\]: its bytes lie in the host memory that they would be copied to or "
             r"from$"),
        ]
        for files, error, message in cases:
            with self.subTest(message):
                with self.assertRaisesRegex(error, message):
                    runtime.stage_inputs(self.layout, self.graph, files, COMMAND, memory)
                self.assertEqual(bytes(memoryview(memory)).count(0), memory.size())
        small = runtime.HostMemory.with_pages(1)
        with self.assertRaisesRegex(vorelk.RuntimeError, "lies outside host memory of 4096 bytes"):
            runtime.stage_inputs(self.layout, self.graph, self.inputs, COMMAND, small)
        self.assertEqual(bytes(memoryview(small)).count(0), small.size())
        logits = bytearray(b"\x01" * len(self.outputs[0]))
        for files, error, message in [
                ([logits, bytes(4)], BufferError, r"^files\[1\]: "),
                ([logits, bytearray(8)], vorelk.RuntimeError,
                 r"^host output binding 'status' \(2 of 2\) has a file of 8 bytes, expected 4 "
                 r"bytes$"),
                ([logits, memoryview(memory)[-4:]], ValueError,
                 r"^files\[1\]: its bytes lie in the host memory")]:
            with self.subTest(message):
                with self.assertRaisesRegex(error, message):
                    runtime.collect_outputs(self.layout, self.graph, memory, files)
                self.assertEqual(logits, b"\x01" * len(logits))
        with self.assertRaisesRegex(vorelk.RuntimeError,
                                    "^host memory of 268435457 pages cannot be allocated$"):
            runtime.HostMemory.with_pages(2**28 + 1)
        # A layout read from a dict, with a page that standard pages would not match.
        fields = self.layout.to_dict()
        fields["protocol"]["pages"][1]["size"] = 8192
        with self.assertRaisesRegex(vorelk.RuntimeError, "^host page 1 has size 8192, not 4096$"):
            runtime.HostMemory.for_layout(runtime.HostLayout(fields))


class AlignUpTest(unittest.TestCase):
    def test_it_rounds_up_to_the_last_aligned_value_and_refuses_past_it(self):
        top = 2**32 - 1
        cases = [(0, 64, 0), (1, 64, 64), (64, 64, 64), (top - 64, 64, top - 63),
                 (top - 16, 16, top - 15), (5, 1, 5)]
        for value, alignment, expected in cases:
            with self.subTest(value=value, alignment=alignment):
                self.assertEqual(runtime.align_up(value, alignment), expected)
        for value, alignment in [(top - 15, 16), (top, 1), (0, 3), (0, 0)]:
            with self.subTest(value=value, alignment=alignment):
                with self.assertRaisesRegex(ValueError, "power of two"):
                    runtime.align_up(value, alignment)


class BindingFilePlacesTest(unittest.TestCase):
    def test_each_binding_starts_where_the_one_before_ends(self):
        rng = random.Random(18)
        for _ in range(200):
            bindings = [{"slices": [{"file_offset": rng.randrange(1 << 20),
                                     "size": rng.randrange(1 << 12)}
                                    for _ in range(rng.randrange(4))]}
                        for _ in range(rng.randrange(5))]
            places = runtime.binding_file_places(bindings)
            offset = 0
            for binding, place in zip(bindings, places, strict=True):
                self.assertEqual((place.file_offset, place.size),
                                 (offset, runtime.binding_size(binding)))
                offset += place.size

    def test_a_file_past_64_bits_is_refused(self):
        half = {"slices": [{"file_offset": 0, "size": 2**63}]}
        self.assertEqual(runtime.binding_file_places([half])[0].size, 2**63)
        with self.assertRaisesRegex(vorelk.RuntimeError, "^host file offset overflow$"):
            runtime.binding_file_places([half, half])


if __name__ == "__main__":
    unittest.main()
