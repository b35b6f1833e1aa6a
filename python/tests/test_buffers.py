"""Words exposed through the buffer protocol: views alias the C++ storage and keep it alive, and
nothing reallocates the storage under a live view."""

import gc
import unittest

import numpy

from vorelk import runtime

Role = runtime.HostProgramRole


def program():
    transfer = runtime.HostTransfer(direction="ToHost", physical_tile=5, tile_address=0x53000,
                                    host_offset=64, bytes=4096)
    return runtime.assemble_host_program(transfer, Role.Complete)


def address(array):
    return array.__array_interface__["data"][0]


class BufferViewTest(unittest.TestCase):
    def test_views_alias_the_programs_storage(self):
        assembled = program()
        for name in ("instructions", "packet_words"):
            with self.subTest(name):
                words = getattr(assembled, name)
                first, second = numpy.asarray(words), numpy.asarray(getattr(assembled, name))
                view = memoryview(words)
                self.assertEqual((first.dtype, view.format, view.itemsize), (numpy.uint32, "I", 4))
                # One storage behind every view: no copy was made.
                self.assertEqual(address(first), address(second))
                self.assertEqual(address(numpy.frombuffer(view, numpy.uint32)), address(first))
                first[0] = 0xDEADBEEF
                self.assertEqual(words[0], 0xDEADBEEF)
                self.assertEqual(second[0], 0xDEADBEEF)
                self.assertEqual(first.tolist(), list(words))

    def test_a_view_outlives_every_other_owner(self):
        assembled = program()
        expected = list(assembled.packet_words)
        words = numpy.asarray(assembled.packet_words)
        view = memoryview(runtime.assemble_host_program(
            runtime.HostTransfer(direction="ToTile", tile_address=0x53000, bytes=1024),
            Role.Complete).instructions)
        del assembled
        gc.collect()
        filler = [program() for _ in range(50)]  # reuses freed memory if any was freed
        self.assertEqual(words.tolist(), expected)
        self.assertEqual(len(view.tolist()), len(view))
        del filler

    def test_storage_under_a_live_view_cannot_be_reallocated(self):
        assembled = program()
        words = assembled.packet_words
        view = memoryview(words)
        layout = runtime.build_host_layout({"host_inputs": [{"slices": [
            {"tile": 0, "tile_address": 0x53000, "file_offset": 0, "size": 64}]}]})
        attach = numpy.asarray(layout.protocol.attach_order)
        refused = [
            ("append", lambda: words.append(1)),
            ("extend", lambda: words.extend([1])),
            ("del", lambda: words.__delitem__(0)),
            ("slice assignment", lambda: words.__setitem__(slice(0, 1), [])),
            ("field assignment", lambda: setattr(assembled, "packet_words", [1])),
            ("another sequence of the record", lambda: assembled.instructions.clear()),
            ("a record holding it", lambda: setattr(layout, "protocol", {})),
            ("a sequence beside it", lambda: layout.inputs.pop()),
        ]
        for text, change in refused:
            with self.subTest(text):
                with self.assertRaisesRegex(BufferError, "while a buffer view"):
                    change()
        # Changes in place stay open, and the views see them.
        words[0] = 7
        layout.inputs[0].bytes = 8
        self.assertEqual(view[0], 7)
        del view, attach
        words.append(9)
        layout.inputs.pop()
        self.assertEqual(words[-1], 9)

    def test_an_empty_sequence_gives_an_empty_view(self):
        self.assertEqual(numpy.asarray(runtime.InitialBuffer().words).shape, (0,))


if __name__ == "__main__":
    unittest.main()
