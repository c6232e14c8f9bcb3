"""Writes the lookup table of bidirectional classes and scripts from the Unicode Character Database.

The database may be newer than VERSION; characters that were added later count as unassigned.
"""

import argparse
import pathlib

import codegen

VERSION = (10, 0)
CODE_POINTS = 0x110000
UNASSIGNED = ("ON", "Unknown")
LEAF_BITS = 3
BRANCH_BITS = 5


def records(path):
    for line in path.read_text(encoding="utf-8").splitlines():
        if content := line.partition("#")[0].strip():
            yield [field.strip() for field in content.split(";")]


def read_property(path, default, convert=str):
    """Reads a file of code point ranges into a list of one value per code point."""
    values = [default] * CODE_POINTS
    for span, value in records(path):
        first, _, last = span.partition("..")
        first, last = int(first, 16), int(last or first, 16)
        values[first : last + 1] = [convert(value)] * (last + 1 - first)
    return values


def read_bidi_classes(path):
    classes = [UNASSIGNED[0]] * CODE_POINTS
    previous = 0
    for code, name, _, _, bidi_class, *_ in records(path):
        code = int(code, 16)
        first = previous if name.endswith(", Last>") else code
        classes[first : code + 1] = [bidi_class] * (code + 1 - first)
        previous = code
    return classes


def is_old_enough(age):
    return tuple(map(int, age.split("."))) <= VERSION


def read_properties(folder):
    classes = read_bidi_classes(folder / "UnicodeData.txt")
    scripts = read_property(folder / "Scripts.txt", UNASSIGNED[1])
    assigned = read_property(folder / "DerivedAge.txt", False, is_old_enough)
    return [pair if is_assigned else UNASSIGNED for pair, is_assigned in zip(zip(classes, scripts), assigned)]


def share(items):
    """Gives the distinct items, and each item's place among them."""
    places = {}
    indices = [places.setdefault(item, len(places)) for item in items]
    return list(places), indices


def share_blocks(values, bits):
    """Cuts values into blocks; gives the distinct blocks end to end, and each block's place among them."""
    size = 1 << bits
    blocks, indices = share(tuple(values[start : start + size]) for start in range(0, len(values), size))
    return [value for block in blocks for value in block], indices


def array(element_type, name, values):
    return f"constexpr {element_type} {name}[] = {codegen.initializer(values)};"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("output", help="the C++ file to write")
    parser.add_argument("database", type=pathlib.Path, help="the folder of the Unicode Character Database")
    arguments = parser.parse_args()

    distinct, record_numbers = share(read_properties(arguments.database))
    leaves, leaf_numbers = share_blocks(record_numbers, LEAF_BITS)
    branches, trunk = share_blocks(leaf_numbers, BRANCH_BITS)
    pairs = (f"{{KX_BIDI_CLASS_{bidi_class}, KX_SCRIPT_{script.upper()}}}" for bidi_class, script in distinct)
    codegen.write_source(
        arguments.output,
        f"constexpr int leaf_bits = {LEAF_BITS};",
        f"constexpr int branch_bits = {BRANCH_BITS};",
        array("uint8_t", "trunk", trunk),
        array("uint16_t", "branches", branches),
        array("uint16_t", "leaves", leaves),
        array("Properties", "records", pairs),
    )


if __name__ == "__main__":
    main()
