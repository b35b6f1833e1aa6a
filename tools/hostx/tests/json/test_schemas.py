"""The JSON Schemas of docs/schema/ against the tool itself.

The graph schema must refuse exactly the graph files the reader refuses: over the files of the
tool's tests and the examples, and over random graphs with one fault planted each. Every output
form of layout, program, decode, run and check must match its schema, and every schema must hold
its outputs tight: a key added to or removed from any object of an output breaks the match.

Environment: VORELK_SOURCE_DIR, VORELK_HOSTX (the tool), VORELK_SCRATCH (a folder of this test's
own); VORELK_SCHEMA_SEED chooses the random graphs (printed when a case fails).
"""

import copy
import json
import os
import pathlib
import random
import shutil
import subprocess
import unittest

import jsonschema

SOURCE = pathlib.Path(os.environ["VORELK_SOURCE_DIR"])
HOSTX = os.environ["VORELK_HOSTX"]
SCRATCH = pathlib.Path(os.environ["VORELK_SCRATCH"])
SCHEMAS = SOURCE / "docs" / "schema"
INPUTS = SOURCE / "tools" / "hostx" / "tests" / "inputs"
EXAMPLES = SOURCE / "examples"
SEED = int(os.environ.get("VORELK_SCHEMA_SEED", "2027"))


def load_validator(name):
    schema = json.loads((SCHEMAS / f"{name}.schema.json").read_text(encoding="utf-8"))
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(schema)


GRAPH = load_validator("graph")


class Duplicate(Exception):
    pass


def refuse_duplicates(pairs):
    keys = [key for key, _ in pairs]
    if len(set(keys)) != len(keys):
        raise Duplicate()
    return dict(pairs)


def schema_takes(text):
    """Whether an editor with the schema takes the text: it parses as JSON and matches."""
    try:
        document = json.loads(text, object_pairs_hook=refuse_duplicates)
    except Duplicate:
        raise AssertionError("a key given twice is not for the schema to judge")
    except ValueError:
        return False
    return GRAPH.is_valid(document)


def hostx(*arguments, input=None):
    return subprocess.run([HOSTX, *map(str, arguments)], input=input, capture_output=True,
                          timeout=60)


def reader_takes(text):
    """Whether the tool reads the text as a graph: exit status 2 is the reader's refusal, 1 the
    runtime's refusal of a graph it read."""
    run = hostx("layout", "-", input=text)
    assert run.returncode in (0, 1, 2), run
    return run.returncode != 2


def graph_files():
    return sorted([*EXAMPLES.glob("*.json"), *INPUTS.glob("**/*.json")])


class GraphSchemaAgreesWithTheReader(unittest.TestCase):
    # Files of the table that the schema cannot judge as the reader does, with the reason.
    EXCLUDED = {
        "duplicate-key.json": "a key given twice: a JSON parser keeps one of the two, so the "
        "schema never sees the second",
    }

    def test_every_example_matches_the_schema(self):
        for path in sorted(EXAMPLES.glob("*.json")):
            with self.subTest(example=path.name):
                errors = [error.message for error in GRAPH.iter_errors(json.loads(path.read_text()))]
                self.assertEqual(errors, [])

    def test_the_table_of_graph_files(self):
        files = graph_files()
        self.assertTrue(any(path.name == "unknown-key-at-depth.json" for path in files), files)
        for path in files:
            if path.name in self.EXCLUDED:
                continue
            with self.subTest(file=str(path.relative_to(SOURCE))):
                text = path.read_bytes()
                self.assertEqual(schema_takes(text), reader_takes(text))

    # What the schema's description names as beyond it: the reader refuses these, the schema
    # takes them (a duplicate key is left to the parser, so it is not asked).
    def test_the_rules_the_schema_cannot_say_are_the_ones_its_description_names(self):
        slice_with = '{{"host_outputs": [{{"name": "x", "slices": [{{"tile": 0, ' \
                     '"tile_address": 0, "file_offset": 0, "size": {}}}]}}]}}'
        beyond = [slice_with.format("4096.0"), slice_with.format("1e3"),
                  '{"host_inputs": [{"name": "\\ud800", "slices": []}]}']
        description = GRAPH.schema["description"]
        for phrase in ("twice", "4096.0", "1e3", "surrogate", "NUL", "256 MiB"):
            self.assertIn(phrase, description)
        for text in beyond:
            with self.subTest(text=text):
                self.assertTrue(GRAPH.is_valid(json.loads(text)))
                self.assertFalse(reader_takes(text.encode()))

    def test_schema_key(self):
        cases = [
            ('{"$schema": "../docs/schema/graph.schema.json"}', True),
            ('{"$schema": ""}', True),
            ('{"$schema": 7}', False),
            ('{"$schema": null}', False),
            ('{"$schema": ["a"]}', False),
            ('{"host_inputs": [{"name": "x", "slices": [], "$schema": "a"}]}', False),
            ('{"$Schema": "a"}', False),
        ]
        for text, taken in cases:
            with self.subTest(text=text):
                self.assertEqual(schema_takes(text), taken)
                self.assertEqual(reader_takes(text.encode()), taken)

    # Each field's range at every boundary a pattern's branch has: the largest value, a power of
    # ten either side of it (each decimal digit's branch), a power of 16 either side (each count
    # of hex digits), in every form and with leading zeros.
    def test_integers_at_the_boundaries_of_every_field(self):
        def values(largest):
            found = {0, 1, largest, largest + 1}
            for power in range(len(str(largest)) + 1):
                found |= {largest - 10**power, largest + 10**power}
            for digits in range(1, len(format(largest, "x")) + 2):
                found |= {16**digits - 1, 16**digits}
            return sorted(value for value in found if value >= 0)

        def forms(value):
            return [value, str(value), "000" + str(value), format(value, "#x"),
                    "0X" + format(value, "X"), "0x000" + format(value, "x")]

        fields = [("u16", lambda v: {"initial_buffers": [{"tile": v, "address": 0, "words": []}]}),
                  ("u32", lambda v: {"host_inputs": [{"name": "x", "shape": [v], "slices": []}]}),
                  ("u64", lambda v: {"outputs": [{"name": "x", "slices": [
                      {"tile": 0, "tile_address": 0, "file_offset": v, "size": 0}]}]})]
        for field, graph in fields:
            for value in values(LARGEST[field]):
                for form in forms(value):
                    text = json.dumps(graph(form)).encode()
                    with self.subTest(field=field, value=form):
                        self.assertEqual(schema_takes(text), value <= LARGEST[field])
                        self.assertEqual(reader_takes(text), value <= LARGEST[field])

    def test_random_graphs_with_one_fault_each(self):
        generator = random.Random(SEED)
        agreed = {True: 0, False: 0}
        for case in range(400):
            document, fault = faulty_graph(generator)
            text = json.dumps(document).encode()
            expected = schema_takes(text)
            self.assertEqual(reader_takes(text), expected,
                             f"seed {SEED}, case {case}, fault {fault}: {text[:2000]!r}")
            agreed[expected] += 1
        # Both verdicts must be well represented, or the faults test nothing.
        self.assertGreater(min(agreed.values()), 80, agreed)


# ---- Random graphs ------------------------------------------------------------------------------

LARGEST = {"u16": (1 << 16) - 1, "u32": (1 << 32) - 1, "u64": (1 << 64) - 1}
SLICE_FIELDS = {"tile": "u32", "tile_address": "u32", "file_offset": "u64", "size": "u64"}
BUFFER_FIELDS = {"tile": "u16", "address": "u32"}
# Strings that look like integers but that neither decimal nor 0x hex allows.
NOT_INTEGER_TEXT = ["", "0x", "0X", "+1", "-1", "-0", " 1", "1 ", "1\n", "\t1", "0x1g", "1_000",
                    "0b1", "0o7", "1.0", "1e3", "0x+1", "0x-1", "0x 1", "x10", "\uff11",
                    "\u0663", "0x\uff11", "00x1", "1,000"]


def integer_form(generator, value):
    """The value as a graph file may write it: a number, a decimal string or a 0x string, with
    leading zeros or capitals sometimes."""
    form = generator.randrange(3)
    if form == 0:
        return value
    zeros = "0" * generator.choice([0, 0, 1, 5])
    if form == 1:
        return zeros + str(value)
    digits = format(value, "x")
    if generator.random() < 0.5:
        digits = digits.upper()
    return generator.choice(["0x", "0X"]) + zeros + digits


def integer_value(generator, field):
    largest = LARGEST[field]
    return generator.choice([0, 1, largest, largest - 1, generator.randrange(largest + 1),
                             generator.randrange(1 << 12)])


def random_graph(generator):
    def integer(field):
        return integer_form(generator, integer_value(generator, field))

    def binding():
        value = {"name": generator.choice(["x", "payload", "", "a\nb", "\u00e9t\u00e9"]),
                 "slices": [{key: integer(field) for key, field in SLICE_FIELDS.items()}
                            for _ in range(generator.randrange(3))]}
        if generator.random() < 0.5:
            value["dtype"] = generator.choice(["u8", "f16", ""])
        if generator.random() < 0.5:
            value["shape"] = [integer("u32") for _ in range(generator.randrange(3))]
        return value

    graph = {}
    for key in ("host_inputs", "host_outputs", "outputs"):
        if generator.random() < 0.7:
            graph[key] = [binding() for _ in range(generator.randrange(3))]
    if generator.random() < 0.5:
        graph["initial_buffers"] = [
            {"tile": integer("u16"), "address": integer("u32"),
             "words": [integer("u32") for _ in range(generator.randrange(3))]}
            for _ in range(generator.randrange(3))]
    if generator.random() < 0.2:
        graph["$schema"] = "graph.schema.json"
    return graph


def slots(value, kind="graph"):
    """Every (container, key, kind) in the document: kind names what the value is."""
    found = []
    if isinstance(value, dict):
        for key, item in value.items():
            if kind == "slice":
                item_kind = SLICE_FIELDS[key]
            elif kind == "buffer" and key in BUFFER_FIELDS:
                item_kind = BUFFER_FIELDS[key]
            elif key in ("shape", "words"):
                item_kind = "u32 list"
            elif key == "slices":
                item_kind = "slices"
            elif key == "initial_buffers":
                item_kind = "buffers"
            elif kind == "graph" and key != "$schema":
                item_kind = "bindings"
            else:
                item_kind = "text"
            found.append((value, key, item_kind))
            found += slots(item, item_kind)
    elif isinstance(value, list):
        element = {"bindings": "binding", "slices": "slice", "buffers": "buffer",
                   "u32 list": "u32"}[kind]
        for index, item in enumerate(value):
            found.append((value, index, element))
            found += slots(item, element)
    return found


def objects(value):
    found = [value] if isinstance(value, dict) else []
    for item in value.values() if isinstance(value, dict) else value if isinstance(value, list) \
            else []:
        found += objects(item)
    return found


REQUIRED = {"binding": ["name", "slices"], "slice": list(SLICE_FIELDS),
            "buffer": ["tile", "address", "words"]}


def faulty_graph(generator):
    """A random graph and one fault planted in it (or none), with the fault's name."""
    graph = random_graph(generator)
    places = slots(graph)
    integers = [place for place in places if place[2] in LARGEST]
    fault = generator.choice(["none", "out of range", "not an integer", "wrong type",
                              "unknown key", "missing key", "schema key"])
    if fault == "out of range" and integers:
        container, key, field = generator.choice(integers)
        value = generator.choice([LARGEST[field] + 1, LARGEST[field] + generator.randrange(1, 1 << 70)])
        container[key] = generator.choice([-1, -generator.randrange(1, 1 << 70),
                                           integer_form(generator, value), value])
    elif fault == "not an integer" and integers:
        container, key, _ = generator.choice(integers)
        container[key] = generator.choice(NOT_INTEGER_TEXT + [1.5, -0.5])
    elif fault == "wrong type" and places:
        container, key, _ = generator.choice(places)
        container[key] = generator.choice([None, True, False, [], {}, "x", 1.5, 7, [7], {"a": 1}])
    elif fault == "unknown key":
        target = generator.choice(objects(graph))
        target[generator.choice(["host_input", "Size", "extra", "slice", "tiles", "$schema",
                                 "name ", "\u00e9"])] = generator.choice([0, "x", [], {}])
    elif fault == "missing key":
        candidates = [(container, key) for container, key, kind in places
                      if isinstance(container[key], dict) and kind in REQUIRED]
        if candidates:
            container, key = generator.choice(candidates)
            kind = next(kind for c, k, kind in places if c is container and k == key)
            container[key].pop(generator.choice(REQUIRED[kind]), None)
    elif fault == "schema key":
        graph["$schema"] = generator.choice(["s.json", "", 7, None, [], {}, True])
    return graph, fault


# ---- Outputs ------------------------------------------------------------------------------------


class OutputsMatchTheirSchemas(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(SCRATCH, ignore_errors=True)
        SCRATCH.mkdir(parents=True)
        cls.validators = {name: load_validator(name)
                          for name in ("layout", "program", "decode", "run", "check")}

    def assert_matches(self, schema, run, statuses=(0,)):
        self.assertIn(run.returncode, statuses, run.stderr)
        document = json.loads(run.stdout)
        validator = self.validators[schema]
        self.assertEqual([f"{error.json_path}: {error.message}"
                          for error in validator.iter_errors(document)], [])
        # Tight: every object of the output takes no other key and needs every key it has;
        # tried on two objects of each set of keys the output holds.
        kinds = {}
        for found in objects(document):
            kinds.setdefault(frozenset(found), []).append(found)
        generator = random.Random(SEED)
        for target in [target for alike in kinds.values()
                       for target in generator.sample(alike, min(len(alike), 2))]:
            target["added_key"] = 0
            self.assertFalse(validator.is_valid(document), f"{schema}: key added to {target}")
            del target["added_key"]
            for key in list(target):
                value = target.pop(key)
                self.assertFalse(validator.is_valid(document), f"{schema}: {key} left out")
                target[key] = value
        return document

    def test_layout_and_check_of_every_graph_file(self):
        for path in graph_files():
            if not reader_takes(path.read_bytes()):
                continue
            with self.subTest(file=str(path.relative_to(SOURCE))):
                layout = hostx("layout", path, "--format", "json")
                if layout.returncode != 0:  # the runtime's refusal, on standard error alone
                    self.assertEqual((layout.returncode, layout.stdout), (1, b""))
                    continue
                self.assert_matches("layout", layout)
                self.assert_matches("check", hostx("check", path, "--format", "json"), (0, 1))
                self.assert_matches("check", hostx("check", path, "--split", "--format", "json"),
                                    (0, 1))

    def test_program_of_every_transfer_and_role(self):
        for example in ("payload", "multi-tile", "hazard"):
            layout = json.loads(hostx("layout", EXAMPLES / f"{example}.json", "--format",
                                      "json").stdout)
            for transfer in layout["inputs"] + layout["outputs"]:
                direction = {"CommandRead": "command-read", "ToTile": "to-tile",
                             "ToHost": "to-host"}[transfer["direction"]]
                request = ["--direction", direction, "--host-offset", transfer["host_offset"]]
                roles = ["complete"]
                if direction != "command-read":
                    request += ["--tile", transfer["physical_tile"], "--tile-address",
                                transfer["tile_address"], "--bytes", transfer["bytes"]]
                    roles += ["coordinator", "source"]
                for role in roles:
                    with self.subTest(example=example, transfer=transfer, role=role):
                        self.assert_matches("program", hostx("program", *request, "--role", role,
                                                             "--format", "json"))

    def test_decode_of_random_words(self):
        generator = random.Random(SEED)
        words = [generator.randrange(1 << 32) for _ in range(80)]
        # Words of real programs too, whose kinds random words seldom hit.
        program = json.loads(hostx("program", "--direction", "to-host", "--role", "complete",
                                   "--tile", 0, "--tile-address", "0x53000", "--host-offset",
                                   "0x40", "--bytes", 4096, "--format", "json").stdout)
        words += [line["word"] for line in program["instructions"]]
        self.assert_matches("decode", hostx("decode", "--format", "json", *words))
        # The program's headers and random pairs, which are mostly no header (status 1 then).
        packet = program["packet_words"]
        headers = [word for index, line in enumerate(packet) if line["header"]
                   for word in (line["word"], packet[index + 1]["word"])]
        self.assertTrue(headers)
        decoded = self.assert_matches("decode", hostx("decode", "--header", "--format", "json",
                                                      *headers, *words[:40]), (1,))
        self.assertTrue(decoded["headers"][0]["header"])
        kinds = {line["decoded"]["kind"] for line in json.loads(
            hostx("decode", "--format", "json", *words).stdout)["instructions"]}
        self.assertGreaterEqual(len(kinds), 5, kinds)

    def test_run_intact_and_damaged(self):
        page = SCRATCH / "page.bin"
        page.write_bytes(random.Random(SEED).randbytes(4096))
        run_inputs = INPUTS / "run"
        cases = [
            ("payload", EXAMPLES / "payload.json", ["--input", f"payload={page}"], (0,)),
            ("payload split", EXAMPLES / "payload.json",
             ["--input", f"payload={page}", "--split", "--tile-fill", "pattern"], (0,)),
            ("broadcast", run_inputs / "broadcast.json",
             ["--input", f"tokens={page}", "--tile-fill", "pattern"], (1,)),
            ("over the packet words", run_inputs / "over-the-packet-words.json",
             ["--input", f"window={page}", "--tile-fill", "pattern"], (1,)),
        ]
        for name, graph, options, statuses in cases:
            with self.subTest(case=name):
                report = self.assert_matches("run", hostx("run", graph, *options, "--format",
                                                          "json"), statuses)
                self.assertEqual(report["intact"], statuses == (0,))


if __name__ == "__main__":
    unittest.main()
