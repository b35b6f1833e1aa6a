"""The hazards of a layout from Python: the example's hazards are the places a run overwrites,
data placed clear of the reserved ranges has none, and the pass refuses a layout of another
graph."""

import json
import os
import pathlib
import threading
import unittest

import vorelk
from vorelk import device, runtime

EXAMPLES = pathlib.Path(os.environ["VORELK_EXAMPLES"])
Direction = runtime.LayoutPlace.Direction


def example(name):
    graph = runtime.ExecutableGraph(json.loads((EXAMPLES / name).read_text()))
    return graph, runtime.build_host_layout(graph)


def overwritten(graph, layout, options):
    """The places, ranges and writers of a run's PlaceOverwritten damage."""
    memory = runtime.HostMemory.for_layout(layout)
    files = [bytes(place.size) for place in runtime.binding_file_places(graph.host_inputs)]
    runtime.stage_inputs(layout, graph, files, 0, memory)
    report = device.run_host_exchange(layout, graph, memory, options)
    kinds = {device.Place.Kind.InputSlice: Direction.Input,
             device.Place.Kind.OutputSlice: Direction.Output,
             device.Place.Kind.CommandWord: Direction.Command}
    return [(kinds[d.place.kind], d.place.binding, d.place.slice, d.tile, d.begin, d.end,
             int(d.transfer.phase), d.transfer.index)
            for d in report.damage if d.kind == device.Damage.Kind.PlaceOverwritten]


def found(hazards):
    return [(h.place.direction, h.place.binding, h.place.region_slice, h.tile, h.begin, h.end,
             int(h.writer.phase), h.writer.index) for h in hazards.hazards]


class LayoutHazardsTest(unittest.TestCase):
    def test_hazards_are_what_a_run_overwrites(self):
        graph, layout = example("hazard.json")
        for mode in (runtime.ProgramMode(), runtime.ProgramMode(split=True, coordinator_tile=3)):
            with self.subTest(split=mode.split):
                hazards = runtime.find_layout_hazards(graph, layout, mode=mode)
                self.assertTrue(hazards.hazards)
                self.assertEqual(found(hazards), overwritten(
                    graph, layout, device.RunOptions(split=mode.split,
                                                     coordinator_tile=mode.coordinator_tile)))
        first = runtime.find_layout_hazards(graph, layout).hazards[0]
        self.assertEqual((first.cause, first.delivered_by.index, first.writer.index),
                         (runtime.HazardCause.PacketWords, 1, 2))

    def test_data_clear_of_the_reserved_ranges_has_no_hazard(self):
        graph, layout = example("hazard.json")
        reserved = runtime.reserved_tile_ranges(layout)
        self.assertIn((3, runtime.HOST_PACKET_ADDRESS), [(r.tile, r.begin) for r in reserved])
        # Past the end of the packet area on the data's tile, on the 32-byte grid of the window.
        end = max(r.end for r in reserved if r.tile == 3)
        address = (end + 31) // 32 * 32
        moved = graph.to_dict()
        for binding in moved["host_inputs"] + moved["host_outputs"]:
            binding["slices"][0]["tile_address"] = address
        moved = runtime.ExecutableGraph(moved)
        hazards = runtime.find_layout_hazards(moved, runtime.build_host_layout(moved))
        self.assertEqual(list(hazards.hazards), [])

    def test_a_layout_of_another_graph_is_refused(self):
        graph, _ = example("hazard.json")
        _, other = example("payload.json")
        with self.assertRaisesRegex(vorelk.RuntimeError, "host layout does not match its graph"):
            runtime.find_layout_hazards(graph, other)

    def test_threads_find_the_same_hazards(self):
        graph, layout = example("hazard.json")
        expected = found(runtime.find_layout_hazards(graph, layout))
        results = []
        threads = [threading.Thread(
            target=lambda: results.append(found(runtime.find_layout_hazards(graph, layout))))
            for _ in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(results, [expected] * 4)


if __name__ == "__main__":
    unittest.main()
