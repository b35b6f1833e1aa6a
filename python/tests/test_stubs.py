"""The type stubs name exactly what the module exports: every public name of each module, and
of each class its public attributes, methods, enumerators and error fields."""

import ast
import enum
import os
import pathlib
import unittest

import vorelk
from vorelk import compiler, device, exchange, package, runtime

STUBS = pathlib.Path(os.environ["VORELK_STUBS"])
MODULES = {"__init__": vorelk, "package": package, "compiler": compiler, "exchange": exchange,
           "runtime": runtime, "device": device}


def public(names):
    return {name for name in names if not name.startswith("_")}


def statement_names(body):
    names = set()
    for statement in body:
        if isinstance(statement, (ast.ClassDef, ast.FunctionDef)):
            names.add(statement.name)
        elif isinstance(statement, ast.AnnAssign):
            names.add(statement.target.id)
        elif isinstance(statement, ast.Assign):
            names.update(target.id for target in statement.targets)
        elif isinstance(statement, ast.ImportFrom):
            # Only `from x import y as y` re-exports a name from a stub.
            names.update(alias.name for alias in statement.names if alias.asname == alias.name)
    return public(names)


class StubClasses:
    """Every class of every stub file by name, with the members it inherits from the stubs'
    private helper classes (_Record, _Sequence), which the runtime classes define themselves."""

    def __init__(self, trees):
        self.classes = {}
        for tree in trees:
            self.collect(tree.body)

    def collect(self, body):
        for statement in body:
            if isinstance(statement, ast.ClassDef):
                self.classes.setdefault(statement.name, statement)

    def members(self, node):
        names = statement_names(node.body)
        for base in node.bases:
            base_name = ast.unparse(base).split("[")[0]
            if base_name.startswith("_") and base_name in self.classes:
                names |= self.members(self.classes[base_name])
        return names


def runtime_members(cls):
    if issubclass(cls, enum.Enum):
        return set(cls.__members__)
    names = public(vars(cls))
    if issubclass(cls, vorelk.Error) and cls is not vorelk.Error:
        names |= public(vars(sample_errors()[cls]))
    return names


def sample_errors():
    errors = {}
    tile_memory = {"tile": 0, "tile_address": device.TILE_MEMORY_BYTES, "file_offset": 0,
                   "size": 64}
    for call in (lambda: exchange.encode_send(64, 0, 0),
                 lambda: runtime.binding_size({"slices": [{"file_offset": 2**64 - 1, "size": 1}]}),
                 lambda: device.run_host_exchange({}, {"host_outputs": [{"slices": [tile_memory]}]},
                                                  runtime.HostMemory())):
        try:
            call()
        except vorelk.Error as error:
            errors[type(error)] = error
    return errors


class StubTest(unittest.TestCase):
    def setUp(self):
        self.trees = {name: ast.parse((STUBS / f"{name}.pyi").read_text()) for name in MODULES}
        self.stub_classes = StubClasses(self.trees.values())

    def test_stubs_name_what_each_module_exports(self):
        for name, module in MODULES.items():
            with self.subTest(module.__name__):
                self.assertEqual(statement_names(self.trees[name].body), public(dir(module)))

    def test_stubs_name_what_each_class_has(self):
        for name, module in MODULES.items():
            for node in self.trees[name].body:
                if not isinstance(node, ast.ClassDef) or node.name.startswith("_"):
                    continue
                with self.subTest(f"{module.__name__}.{node.name}"):
                    cls = getattr(module, node.name)
                    self.assertEqual(self.stub_classes.members(node), runtime_members(cls))
                    for nested in node.body:
                        if isinstance(nested, ast.ClassDef):
                            self.assertEqual(self.stub_classes.members(nested),
                                             runtime_members(getattr(cls, nested.name)))


def record_classes(body, prefix=""):
    """Every class of a stub body that derives from _Record, by qualified name, nested included."""
    for node in body:
        if isinstance(node, ast.ClassDef):
            name = prefix + node.name
            if any(ast.unparse(base) == "_Record" for base in node.bases):
                yield name, node
            yield from record_classes(node.body, name + ".")


def enum_classes(body, prefix=""):
    for node in body:
        if isinstance(node, ast.ClassDef):
            name = prefix + node.name
            if any(ast.unparse(base) == "enum.IntEnum" for base in node.bases):
                yield name, node
            yield from enum_classes(node.body, name + ".")


def runtime_class(module, qualified_name):
    cls = module
    for part in qualified_name.split("."):
        cls = getattr(cls, part)
    return cls


class StubVocabularyTest(unittest.TestCase):
    """The stubs spell each record's fields and each enumeration's enumerators as the C++ tables
    of fields and names do (record_fields.hpp of each library), from which the module makes its
    attributes in the tables' order: same names, same order, same values."""

    def setUp(self):
        self.trees = {name: ast.parse((STUBS / f"{name}.pyi").read_text()) for name in MODULES}

    def test_record_fields_in_table_order(self):
        checked = 0
        for name, module in MODULES.items():
            for qualified, node in record_classes(self.trees[name].body):
                with self.subTest(f"{module.__name__}.{qualified}"):
                    cls = runtime_class(module, qualified)
                    table = [key for key, value in vars(cls).items() if isinstance(value, property)]
                    annotated = [statement.target.id for statement in node.body
                                 if isinstance(statement, ast.AnnAssign)]
                    self.assertEqual(annotated, table)
                    init = [statement for statement in node.body
                            if isinstance(statement, ast.FunctionDef)
                            and statement.name == "__init__"]
                    if table:
                        self.assertEqual([arg.arg for arg in init[0].args.kwonlyargs], table)
                    self.assertEqual(list(cls().to_dict()), table)
                    checked += 1
        self.assertGreater(checked, 0)

    def test_enumerators_in_table_order(self):
        for name, module in MODULES.items():
            for qualified, node in enum_classes(self.trees[name].body):
                with self.subTest(f"{module.__name__}.{qualified}"):
                    cls = runtime_class(module, qualified)
                    stub = [(statement.targets[0].id, ast.literal_eval(statement.value))
                            for statement in node.body if isinstance(statement, ast.Assign)]
                    self.assertEqual(stub, [(member.name, member.value) for member in cls])


if __name__ == "__main__":
    unittest.main()
