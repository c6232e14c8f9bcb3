"""Writes the built-in ICC profiles (version 2.1, ICC.1:2001-04) as a C++ source file."""

import hashlib
import itertools
import struct
import sys

import codegen
import press_model
from press_model import D50

# The primaries of IEC 61966-2-1, adapted to D50 by the Bradford transform and rounded so that they add up to white.
SRGB_PRIMARIES = {
    b"rXYZ": (0x6FA0, 0x38F5, 0x0390),
    b"gXYZ": (0x6297, 0xB787, 0x18D9),
    b"bXYZ": (0x249F, 0x0F84, 0xB6C4),
}

INK_GRID = 13
LAB_GRID = 17

# In a lut16 table, L = 100 is 0xFF00 and a = b = 0 is 0x8000.
FULL_LIGHTNESS = 0xFF00

# With this many entries, a curve has one exactly at FULL_LIGHTNESS.
LAB_CURVE_ENTRIES = 258


def fixed(values):
    return b"".join(struct.pack(">i", round(value * 65536)) for value in values)


def words(values):
    limited = [min(max(round(value), 0), 0xFFFF) for value in values]
    return struct.pack(f">{len(limited)}H", *limited)


def xyz_tag(values):
    return b"XYZ \0\0\0\0" + fixed(values)


def description_tag(text):
    unused_translations = bytes(78)
    return b"desc\0\0\0\0" + struct.pack(">I", len(text) + 1) + text + b"\0" + unused_translations


def srgb_curve_tag():
    def linear(v):
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4

    count = 1024
    return b"curv\0\0\0\0" + struct.pack(">I", count) + words(0xFFFF * linear(i / (count - 1)) for i in range(count))


def lut16_tag(input_curves, outputs, grid, table):
    return b"".join([
        b"mft2\0\0\0\0",
        bytes([len(input_curves), outputs, grid, 0]),
        fixed([1, 0, 0, 0, 1, 0, 0, 0, 1]),
        struct.pack(">HH", len(input_curves[0]), 2),
        words(itertools.chain(*input_curves)),
        words(itertools.chain(*table)),
        words([0, 0xFFFF] * outputs),
    ])


def profile(description, device_class, space, connection_space, tags):
    """Assembles a profile. Tags with equal contents share their bytes."""
    tags = {
        b"desc": description_tag(description),
        b"cprt": b"text\0\0\0\0No copyright, use freely\0",
        b"wtpt": xyz_tag(D50),
        **tags,
    }
    start = 132 + 12 * len(tags)
    directory, body, offsets = struct.pack(">I", len(tags)), b"", {}
    for signature, data in tags.items():
        if data not in offsets:
            offsets[data] = start + len(body)
            body += data + bytes(-len(data) % 4)
        directory += signature + struct.pack(">II", offsets[data], len(data))
    header = struct.pack(">III", start + len(body), 0, 0x02100000) + device_class + space + connection_space
    header += struct.pack(">6H", 2000, 1, 1, 0, 0, 0) + b"acsp" + bytes(28) + fixed(D50) + bytes(48)
    return header + directory + body


def grid_points(grid, dimensions):
    return itertools.product([i / (grid - 1) for i in range(grid)], repeat=dimensions)


def gray_profile():
    return profile(b"Kelvo gray", b"mntr", b"GRAY", b"XYZ ", {b"kTRC": srgb_curve_tag()})


def rgb_profile():
    tags = {signature: xyz_tag(v / 65536 for v in values) for signature, values in SRGB_PRIMARIES.items()}
    tags.update(dict.fromkeys([b"rTRC", b"gTRC", b"bTRC"], srgb_curve_tag()))
    return profile(b"Kelvo sRGB", b"mntr", b"RGB ", b"XYZ ", tags)


def lab_profile():
    identity = lut16_tag([[0, 0xFFFF]] * 3, 3, 2, itertools.product([0, 0xFFFF], repeat=3))
    return profile(b"Kelvo Lab", b"spac", b"Lab ", b"Lab ", {b"A2B0": identity, b"B2A0": identity})


def inks_to_lab_tag():
    colors = map(press_model.color_of, grid_points(INK_GRID, 4))
    table = [(l * FULL_LIGHTNESS / 100, (a + 128) * 256, (b + 128) * 256) for l, a, b in colors]
    return lut16_tag([[0, 0xFFFF]] * 4, 3, INK_GRID, table)


def lab_to_inks_tag():
    # The lightness curve stretches L = 100 onto the last grid plane, so that white is a grid point and takes no ink.
    ramp = [0xFFFF * i / (LAB_CURVE_ENTRIES - 1) for i in range(LAB_CURVE_ENTRIES)]
    lightness = [value * 0xFFFF / FULL_LIGHTNESS for value in ramp]
    colors = [(100 * l, 256 * a - 128, 256 * b - 128) for l, a, b in grid_points(LAB_GRID, 3)]
    table = [[0xFFFF * ink for ink in press_model.inks_for(color)] for color in colors]
    return lut16_tag([lightness, ramp, ramp], 4, LAB_GRID, table)


def cmyk_profile():
    tags = dict.fromkeys([b"A2B0", b"A2B1", b"A2B2"], inks_to_lab_tag())
    tags.update(dict.fromkeys([b"B2A0", b"B2A1", b"B2A2"], lab_to_inks_tag()))
    return profile(b"Kelvo coated press", b"prtr", b"CMYK", b"Lab ", tags)


def definition(name, data):
    profile = f"constinit const std::string_view kx::builtin_{name}_profile{{\n{codegen.bytes_literal(data)}, {len(data)}}};"
    md5 = codegen.initializer(hashlib.md5(data).digest())
    digest = f"constinit const std::array<unsigned char, 16> kx::builtin_{name}_profile_digest{md5};"
    return profile + "\n" + digest


def main():
    profiles = {"gray": gray_profile(), "rgb": rgb_profile(), "cmyk": cmyk_profile(), "lab": lab_profile()}
    definitions = [definition(name, data) for name, data in profiles.items()]
    codegen.write_source(sys.argv[1], '#include "graphics/color/icc/builtin_profiles.h"', *definitions)


if __name__ == "__main__":
    main()
