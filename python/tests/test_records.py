"""Records: construction from keywords and from the graph files' dict form, conversions and their
refusals, elements as views of their place, copies, repr."""

import copy
import json
import random
import unittest

import numpy

import vorelk
from vorelk import compiler, device, exchange, package, runtime


def random_binding(rng):
    return package.Binding(
        name=rng.choice(["x", "tokens", "ü"]), dtype=rng.choice(["", "u8", "f16"]),
        shape=[rng.randrange(2**32) for _ in range(rng.randrange(3))],
        slices=[dict(tile=rng.randrange(2**32), tile_address=rng.randrange(2**32),
                     file_offset=rng.randrange(2**64), size=rng.randrange(2**64))
                for _ in range(rng.randrange(4))])


def random_schedule(rng):
    tensor = compiler.TensorId(index=rng.randrange(2**64))
    phases = [compiler.Exchange(transfers=[compiler.Transfer(source_tile=1, destination_tile=2,
                                                             tensor=tensor, bytes=64)]),
              compiler.Compute(op=compiler.OpId(index=7), commands=[compiler.KernelCommand(
                  tile=3, output=tensor, inputs=[tensor, tensor],
                  specialization=compiler.SpecializationKey(operation="matmul", shape=[2**64 - 1],
                                                            worker_count=6, role="w"))])]
    return compiler.Schedule(
        layouts=[compiler.Layout(tensor=tensor, tiles=[0, 65535], sharding="Rows", alignment=64)],
        phases=rng.sample(phases, rng.randrange(3)),
        allocations=[compiler.Allocation(tensor=tensor, tile=9, kind=kind)
                     for kind in rng.sample([compiler.Home(), compiler.ExchangeStaging(phase=4)],
                                            rng.randrange(3))],
        tile_count=1472, peak_sram={rng.randrange(2**16): rng.randrange(2**32)})


def random_graph(rng):
    return runtime.ExecutableGraph(
        schedule=random_schedule(rng),
        initial_buffers=[runtime.InitialBuffer(tile=2, address=0x50000, words=[1, 2**32 - 1])],
        outputs=[random_binding(rng)],
        host_inputs=[random_binding(rng) for _ in range(rng.randrange(3))],
        host_outputs=[random_binding(rng) for _ in range(rng.randrange(3))])


class RoundTripTest(unittest.TestCase):
    def test_dict_and_json_forms_give_equal_records(self):
        rng = random.Random(18)
        for _ in range(200):
            graph = random_graph(rng)
            plain = graph.to_dict()
            self.assertEqual(runtime.ExecutableGraph(plain), graph)
            self.assertEqual(runtime.ExecutableGraph(**plain), graph)
            # JSON turns the map's integer keys into strings; the integer fields take them back.
            self.assertEqual(runtime.ExecutableGraph(json.loads(json.dumps(plain))), graph)
            self.assertEqual(copy.deepcopy(graph), graph)

    def test_keywords_replace_what_the_first_argument_gives(self):
        base = package.RegionSlice(tile=1, tile_address=2, file_offset=3, size=4)
        self.assertEqual(package.RegionSlice(base, size=9),
                         package.RegionSlice(tile=1, tile_address=2, file_offset=3, size=9))
        self.assertEqual(package.RegionSlice({"tile": "0x10"}, size="12").to_dict(),
                         {"tile": 16, "tile_address": 0, "file_offset": 0, "size": 12})


class RefusalTest(unittest.TestCase):
    def test_refused_values_name_where_they_are(self):
        cases = [
            (lambda: package.RegionSlice(tile=2**32), OverflowError,
             "RegionSlice.tile: 4294967296 is out of range of an unsigned 32-bit integer"),
            (lambda: package.RegionSlice(tile=-1), OverflowError,
             "RegionSlice.tile: -1 is out of range of an unsigned 32-bit integer"),
            (lambda: runtime.HostTransfer(physical_tile="0x10000"), OverflowError,
             "HostTransfer.physical_tile: 0x10000 is out of range of an unsigned 16-bit integer"),
            (lambda: package.RegionSlice(size="12 "), ValueError,
             "RegionSlice.size: '12 ' is not an integer in decimal or 0x hex"),
            (lambda: package.RegionSlice(size=True), TypeError,
             "RegionSlice.size: expected an int or a string of one, got bool"),
            (lambda: package.RegionSlice(size=1.0), TypeError,
             "RegionSlice.size: expected an int or a string of one, got float"),
            (lambda: package.Binding(slice=[]), TypeError, "Binding.slice: no such field"),
            (lambda: package.Binding(name=b"x"), TypeError, "Binding.name: expected a str, got bytes"),
            (lambda: runtime.HostTransfer(direction="ToDevice"), ValueError,
             "HostTransfer.direction: no enumerator 'ToDevice' in HostDirection"),
            (lambda: runtime.HostTransfer(direction=compiler.Sharding.Rows), TypeError,
             "HostTransfer.direction: expected a HostDirection or the name of one, got "
             "<Sharding.Rows: 1>"),
            (lambda: runtime.ExecutableGraph(
                {"host_outputs": [{"slices": [{}, {"tile": "0x1g"}]}]}), ValueError,
             "ExecutableGraph.host_outputs[0].slices[1].tile: '0x1g' is not an integer in "
             "decimal or 0x hex"),
            (lambda: compiler.Schedule(phases=[{"Exchange": {}}, {"Home": {}}]), TypeError,
             "Schedule.phases[1]: expected a record of Exchange or Compute, or a dict with one of those "
             "names as its only key, got dict"),
            (lambda: package.Binding(package.RegionSlice()), TypeError,
             "Binding: expected a Binding or a dict of its fields, got RegionSlice"),
            (lambda: package.Binding({}, {}), TypeError,
             "Binding: takes at most one positional argument: a record of the same type or a "
             "dict of its fields"),
            (lambda: runtime.HostLayoutFailure(error={"kind": "Exchange", "exchange_error": {
                "kind": "Tile", "value": 70000, "schedule_text": ""}}), ValueError,
             "HostLayoutFailure.error.exchange_error: no exchange error of kind Tile has value "
             "70000 and schedule_text ''"),
            (lambda: runtime.HostLayoutFailure(error={"kind": "Exchange", "exchange_error": {
                "kind": "Schedule", "value": 0, "schedule_text": "made up"}}), ValueError,
             "HostLayoutFailure.error.exchange_error: no exchange error of kind Schedule has "
             "value 0 and schedule_text 'made up'"),
            (lambda: runtime.HostLayoutFailure(error={"kind": "Narrowing", "message": "x"}),
             TypeError,
             "HostLayoutFailure.error: the dict form of this error has exactly the keys 'kind', "
             "got {'kind': 'Narrowing', 'message': 'x'}"),
            (lambda: runtime.HostLayoutFailure(error="text"), TypeError,
             "HostLayoutFailure.error: expected a vorelk.RuntimeError or its dict form, got str"),
            (lambda: runtime.HostLayoutFailure(binding=-1), OverflowError,
             "HostLayoutFailure.binding: -1 is out of range of an unsigned 64-bit integer"),
        ]
        for make, error, message in cases:
            with self.subTest(message):
                with self.assertRaises(error) as raised:
                    make()
                self.assertEqual(str(raised.exception), message)

    def test_integers_take_every_value_of_their_width_and_no_more(self):
        fields = [(runtime.HostTransfer, "physical_tile", 16), (package.RegionSlice, "tile", 32),
                  (runtime.HostLayoutFailure, "binding", 64)]
        for record, field, bits in fields:
            top = 2**bits - 1
            for form in (int, str, hex, numpy.uint64 if bits == 64 else numpy.int64):
                with self.subTest(field, form=form.__name__):
                    self.assertEqual(getattr(record(**{field: form(top)}), field), top)
                    self.assertEqual(getattr(record(**{field: form(0)}), field), 0)
                    if form is not numpy.uint64:
                        with self.assertRaisesRegex(OverflowError, f"unsigned {bits}-bit"):
                            record(**{field: form(top + 1)})
        for text in ("0x", "", "-1", "+1", "1_000", " 1"):
            with self.subTest(text=text):
                with self.assertRaisesRegex(ValueError, "is not an integer in decimal or 0x hex"):
                    package.RegionSlice(tile=text)

    def test_a_fixed_size_list_takes_exactly_its_length(self):
        trace = device.ProgramTrace()
        for registers in ([7] * 15, [7] * 17, []):
            with self.subTest(len(registers)):
                with self.assertRaisesRegex(ValueError, "expected 16 elements"):
                    trace.general_registers = registers
                self.assertEqual(trace.general_registers, [0] * 16)
        trace.general_registers = range(16)
        self.assertEqual(trace.general_registers, list(range(16)))

    def test_an_exception_of_an_integers_index_reaches_the_caller(self):
        """Wherever an integer is taken (a function's argument of any width, a sequence's index, a
        record's field), an object's __index__ gives its value, and what __index__ raises comes
        out as itself or as the cause of a TypeError: never lost, never a wrong value."""

        class Index:
            def __init__(self, value, error=None):
                self.value, self.error = value, error

            def __index__(self):
                if self.error is not None:
                    raise self.error
                return self.value

        pages = runtime.build_host_layout(
            {"host_inputs": [{"name": "x", "slices": [{"tile_address": 0x53000, "size": 64}]}]}
        ).protocol.pages

        def inserted(position):
            shape = package.Binding(shape=[1, 2]).shape
            shape.insert(position, 9)
            return list(shape)

        cases = {
            "8-bit argument": (device.TileFill.byte, 7),
            "16-bit argument": (lambda n: list(exchange.plan_host_to_tile(n, 0x53000, 0, 64)), 3),
            "32-bit argument": (lambda n: list(exchange.plan_host_to_tile(0, n, 0, 64)), 0x53000),
            "64-bit argument": (lambda n: runtime.HostMemory.with_pages(n).size(), 2),
            "sequence index": (lambda n: pages[n], 1),
            "sequence insert position": (inserted, 1),
            "record field": (lambda n: package.RegionSlice(tile=n).tile, 5),
            "sequence element": (lambda n: package.Binding(shape=[n]).shape[0], 6),
        }
        for name, (call, value) in cases.items():
            with self.subTest(name):
                self.assertEqual(call(Index(value)), call(value))
                for error in (KeyError("raised by __index__"), vorelk.InUseError("in use")):
                    with self.assertRaises(Exception) as raised:
                        call(Index(value, error))
                    if raised.exception is not error:
                        self.assertIs(type(raised.exception), TypeError)
                        self.assertIs(raised.exception.__cause__, error)

    def test_a_refused_assignment_changes_nothing(self):
        binding = package.Binding(shape=[1, 2])
        with self.assertRaises(OverflowError):
            binding.shape = [3, 2**32]
        self.assertEqual(binding.shape, [1, 2])


class ViewTest(unittest.TestCase):
    def setUp(self):
        self.graph = runtime.ExecutableGraph(host_inputs=[
            package.Binding(name="a"), package.Binding(name="b")])

    def test_elements_and_fields_write_through_to_their_record(self):
        self.graph.host_inputs[1].slices.append(dict(tile=4, size=64))
        self.graph.host_inputs[1].slices[0].tile_address = 0x53000
        self.graph.schedule.peak_sram = {3: 100}
        self.assertEqual(self.graph.host_inputs[1].slices, [
            package.RegionSlice(tile=4, tile_address=0x53000, size=64)])
        self.assertEqual(self.graph.schedule.peak_sram, {3: 100})

    def test_an_element_reads_its_place_as_it_is_now(self):
        first = self.graph.host_inputs[0]
        self.graph.host_inputs.insert(0, package.Binding(name="new"))
        self.assertEqual(first.name, "new")
        self.graph.host_inputs.clear()
        with self.assertRaisesRegex(IndexError, "element 0 no longer exists"):
            first.name

    def test_an_optional_record_reads_its_value_while_it_holds_one(self):
        damage = device.Damage(transfer={"phase": "Output", "index": 3})
        transfer = damage.transfer
        damage.transfer = {"phase": "Input", "index": 5}
        self.assertEqual((transfer.phase, transfer.index), (device.Phase.Input, 5))
        damage.transfer = None
        with self.assertRaisesRegex(ValueError, "no longer set"):
            transfer.index
        with self.assertRaisesRegex(ValueError, "no longer set"):
            transfer.index = 1
        self.assertIsNone(damage.transfer)

    def test_copies_and_appended_records_are_independent(self):
        source = self.graph.host_inputs[0]
        duplicate = copy.copy(source)
        duplicate.slices.append(package.RegionSlice(size=1))
        self.assertEqual(len(source.slices), 0)
        self.assertEqual(duplicate.name, "a")
        appended = package.Binding(name="c")
        self.graph.host_inputs.append(appended)
        appended.name = "changed"
        self.assertEqual(self.graph.host_inputs[2].name, "c")

    def test_a_variant_element_shows_the_alternative_it_holds(self):
        schedule = compiler.Schedule(phases=[{"Compute": {"op": {"index": 2}}}])
        phase = schedule.phases[0]
        self.assertIsInstance(phase, compiler.Compute)
        self.assertIsInstance(phase, compiler.Phase)
        phase.op.index = 5
        self.assertEqual(schedule.to_dict()["phases"], [{"Compute": {"op": {"index": 5},
                                                                     "commands": []}}])
        schedule.phases[0] = compiler.Exchange()
        with self.assertRaisesRegex(TypeError, "no longer holds a Compute"):
            phase.op.index


class ReprTest(unittest.TestCase):
    def test_repr_shows_every_field_and_abbreviates_long_sequences(self):
        transfer = runtime.HostTransfer(direction="ToHost", physical_tile=5, tile_address=0x53000,
                                        host_offset=64, bytes=256)
        self.assertEqual(repr(transfer),
                         "HostTransfer(direction=HostDirection.ToHost, physical_tile=5, "
                         "tile_address=339968, host_offset=64, bytes=256)")
        self.assertEqual(repr(package.Binding(name="x", shape=range(10))),
                         "Binding(name='x', dtype='', shape=[0, 1, 2, 3, 4, 5, 6, 7, ... 2 more], "
                         "slices=[])")


if __name__ == "__main__":
    unittest.main()
