"""Turn Adobe's CMap resources into the tables that source/pdf/content/cmap/cmap.h describes.

usage: make_cmaps.py OUTPUT FOLDER
"""
import re
import struct
import sys
from dataclasses import dataclass, field
from pathlib import Path

from codegen import initializer, write_source

# The predefined CMaps of ISO 32000-1, Table 118, and the CMaps from each collection's CIDs to Unicode.
PUBLISHED = {
    ".": "Identity-H Identity-V",
    "Adobe-CNS1": """Adobe-CNS1-UCS2 B5pc-H B5pc-V CNS-EUC-H CNS-EUC-V ETen-B5-H ETen-B5-V ETenms-B5-H ETenms-B5-V
        HKscs-B5-H HKscs-B5-V UniCNS-UCS2-H UniCNS-UCS2-V UniCNS-UTF16-H UniCNS-UTF16-V""",
    "Adobe-GB1": """Adobe-GB1-UCS2 GB-EUC-H GB-EUC-V GBK-EUC-H GBK-EUC-V GBK2K-H GBK2K-V GBKp-EUC-H GBKp-EUC-V
        GBpc-EUC-H GBpc-EUC-V UniGB-UCS2-H UniGB-UCS2-V UniGB-UTF16-H UniGB-UTF16-V""",
    "Adobe-Japan1": """Adobe-Japan1-UCS2 83pv-RKSJ-H 90ms-RKSJ-H 90ms-RKSJ-V 90msp-RKSJ-H 90msp-RKSJ-V 90pv-RKSJ-H
        Add-RKSJ-H Add-RKSJ-V EUC-H EUC-V Ext-RKSJ-H Ext-RKSJ-V H V UniJIS-UCS2-H UniJIS-UCS2-V UniJIS-UCS2-HW-H
        UniJIS-UCS2-HW-V UniJIS-UTF16-H UniJIS-UTF16-V""",
    "Adobe-Korea1": """Adobe-Korea1-UCS2 KSC-EUC-H KSC-EUC-V KSCms-UHC-H KSCms-UHC-V KSCms-UHC-HW-H KSCms-UHC-HW-V
        KSCpc-EUC-H UniKS-UCS2-H UniKS-UCS2-V UniKS-UTF16-H UniKS-UTF16-V""",
}

# To save space, what these groups have in common moves into a CMap of its own, which they use.
SHARED = {
    "GBK-X": ["GBK-EUC-H", "GBK2K-H", "GBKp-EUC-H"],
    **{f"{family}-X": [f"{family}-UCS2-H", f"{family}-UTF16-H"] for family in ("UniCNS", "UniGB", "UniJIS", "UniKS")},
}

MAX_VALUES = 8


@dataclass
class CMap:
    uses: str = ""
    wmode: int = 0
    codespaces: list = field(default_factory=list)
    mappings: dict = field(default_factory=dict)  # From a code to a number, or to a tuple of several.


def unicode_value(units):
    if len(units) == 2 and 0xD800 <= units[0] <= 0xDBFF and 0xDC00 <= units[1] <= 0xDFFF:
        return 0x10000 + (units[0] - 0xD800) * 0x400 + units[1] - 0xDC00
    return units[0] if len(units) == 1 else units


def add_entry(cmap, block, fields):
    low = int(fields[0], 16)
    high = int(fields[1], 16) if block.endswith("range") else low
    if block == "codespacerange":
        cmap.codespaces.append((len(fields[1]) // 2, low, high))
    elif block.startswith("cid"):
        cid = int(fields[-1])
        cmap.mappings.update(zip(range(low, high + 1), range(cid, cid + high - low + 1)))
    elif len(fields[-1]) <= 4 * MAX_VALUES:
        *leading, last = struct.unpack(f">{len(fields[-1]) // 4}H", bytes.fromhex(fields[-1]))
        for code in range(low, high + 1):
            cmap.mappings[code] = unicode_value((*leading, last + code - low))


def read_cmap(path):
    text = re.sub(r"%.*", "", path.read_text(encoding="latin-1"))
    uses = re.search(r"/(\S+) usecmap", text)
    cmap = CMap(uses[1] if uses else "", int(re.search(r"/WMode (\d)", text)[1]))
    for block, body in re.findall(r"begin(codespacerange|cidrange|cidchar|bfrange|bfchar)(.*?)end\1", text, re.S):
        for line in body.replace("<", " ").replace(">", " ").strip().splitlines():
            add_entry(cmap, block, line.split())
    return cmap


def extract_shared(cmaps, name, user_names):
    users = [cmaps[user] for user in user_names]
    common = dict(set.intersection(*(set(user.mappings.items()) for user in users)))
    cmaps[name] = CMap(mappings=common)
    for user in users:
        user.uses = name
        user.mappings = {code: value for code, value in user.mappings.items() if code not in common}


def codespaces_of(cmaps, name):
    return cmaps[name].codespaces or codespaces_of(cmaps, cmaps[name].uses) if name else []


def merged_ranges(mappings):
    """The codes with one value as [low, high, out], with neighbours that count on joined."""
    ranges = []
    for code, value in sorted(item for item in mappings.items() if isinstance(item[1], int)):
        if ranges and ranges[-1][1] == code - 1 and ranges[-1][2] - ranges[-1][0] == value - code:
            ranges[-1][1] = code
        else:
            ranges.append([code, code, value])
    return ranges


def braced(*items):
    return "{" + ",".join(map(str, items)) + "}"


class Pools:
    """The arrays that all CMaps share."""

    def __init__(self):
        self.ranges, self.wide_ranges, self.sequences, self.values = [], [], [], []

    def add(self, mappings):
        """Append the mappings, and return the slice that they take of each array but the last."""
        ranges = merged_ranges(mappings)
        sequences = []
        for code, values in sorted(item for item in mappings.items() if isinstance(item[1], tuple)):
            sequences.append((code, len(self.values)))
            self.values += [len(values), *values]
        return [self.extend(self.ranges, [r for r in ranges if max(r) <= 0xFFFF]),
                self.extend(self.wide_ranges, [r for r in ranges if max(r) > 0xFFFF]),
                self.extend(self.sequences, sequences)]

    @staticmethod
    def extend(pool, records):
        pool += [braced(*record) for record in records]
        return braced(len(pool) - len(records), len(records))


def record(cmaps, names, name, pools):
    cmap = cmaps[name]
    codespaces = [braced(*codespace) for codespace in codespaces_of(cmaps, name)]
    base = braced("{-1,nullptr}", f'"{name}"', f'"{cmap.uses}"', cmap.wmode, len(codespaces), braced(*codespaces))
    return braced(base, names.index(cmap.uses) if cmap.uses else -1, *pools.add(cmap.mappings))


def array(declaration, items):
    return f"constexpr {declaration}[] = {{\n" + ",\n".join(items) + "\n};"


def main(output, folder):
    cmaps = {name: read_cmap(Path(folder, collection, name))
             for collection, names in PUBLISHED.items() for name in names.split()}
    for name, users in SHARED.items():
        extract_shared(cmaps, name, users)

    names = sorted(cmaps)
    pools = Pools()
    records = [record(cmaps, names, name, pools) for name in names]
    write_source(
        output,
        '#include "pdf/content/cmap/cmap.h"',
        array("pdf::CodeRange<uint16_t> pdf::builtin_ranges", pools.ranges),
        array("pdf::CodeRange<uint32_t> pdf::builtin_wide_ranges", pools.wide_ranges),
        array("pdf::CodeSequence pdf::builtin_sequences", pools.sequences),
        f"constexpr int pdf::builtin_values[] = {initializer(pools.values)};",
        array("pdf::BuiltinCMap pdf_builtin_cmaps", records),
        f"static_assert(pdf::builtin_cmap_count == {len(records)});")


if __name__ == "__main__":
    main(*sys.argv[1:])
