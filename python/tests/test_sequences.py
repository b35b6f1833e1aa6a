"""Sequence fields behave as lists do, whatever is done to them."""

import copy
import random
import unittest

import vorelk
from vorelk import package


def random_operation(rng, size, make):
    """One list operation as (text, function of a list-like object)."""
    index = rng.randrange(-size - 2, size + 2)
    start, stop = sorted(rng.randrange(-size - 2, size + 3) for _ in range(2))
    step = rng.choice([None, 1, 2, -1, -3])
    values = [make(rng) for _ in range(rng.randrange(4))]
    value = make(rng)

    def assign_slice(items):
        items[start:stop:step] = values

    def delete_slice(items):
        del items[start:stop:step]

    def set_item(items):
        items[index] = value

    def delete_item(items):
        del items[index]

    choices = [
        ("append", lambda items: items.append(value)),
        ("extend", lambda items: items.extend(values)),
        (f"insert {index}", lambda items: items.insert(index, value)),
        (f"pop {index}", lambda items: items.pop(index)),
        ("pop", lambda items: items.pop()),
        ("clear", lambda items: items.clear()),
        (f"[{index}] =", set_item),
        (f"del [{index}]", delete_item),
        (f"[{start}:{stop}:{step}] = {len(values)}", assign_slice),
        (f"del [{start}:{stop}:{step}]", delete_slice),
        (f"[{index}]", lambda items: items[index]),
        (f"[{start}:{stop}:{step}]", lambda items: list(items[start:stop:step])),
        ("reversed", lambda items: list(reversed(items))),
        (f"{value} in", lambda items: value in items),
    ]
    return rng.choice(choices)


def outcome(operation, items):
    try:
        return ("value", operation(items))
    except (IndexError, ValueError) as error:
        return ("error", type(error))


class SequenceAgainstListTest(unittest.TestCase):
    def check(self, sequence, make, steps):
        rng = random.Random(18)
        expected = [copy.copy(item) for item in sequence]  # records of its own, not views
        for _ in range(steps):
            text, operation = random_operation(rng, len(expected), make)
            with self.subTest(text):
                self.assertEqual(outcome(operation, sequence), outcome(operation, expected))
                self.assertEqual(sequence, expected)
                self.assertEqual(len(sequence), len(expected))

    def test_numbers(self):
        self.check(vorelk.U32Sequence([1, 2, 3]), lambda rng: rng.randrange(2**32), 2000)

    def test_records_inside_a_record(self):
        call = package.HostCall(inputs=[package.HostSlice(page=1)])
        self.check(call.inputs, lambda rng: package.HostSlice(page=rng.randrange(8)), 2000)


if __name__ == "__main__":
    unittest.main()
