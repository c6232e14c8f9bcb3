"""Reads the character map, advances and outlines of a TrueType font."""

import struct

ON_CURVE, X_IS_BYTE, Y_IS_BYTE, REPEATED, X_SAME_OR_POSITIVE, Y_SAME_OR_POSITIVE = 1, 2, 4, 8, 16, 32
WORD_OFFSETS, ONE_SCALE, MORE_COMPONENTS, TWO_SCALES, FULL_MATRIX = 0x01, 0x08, 0x20, 0x40, 0x80
WINDOWS_UNICODE_MAP = (3, 1)


class Cursor:
    """Reads big-endian fields one after another."""

    def __init__(self, data, position):
        self.data = data
        self.position = position

    def read(self, layout):
        values = struct.unpack_from(">" + layout, self.data, self.position)
        self.position += struct.calcsize(">" + layout)
        return values

    def one(self, layout):
        return self.read(layout)[0]


class TrueTypeFont:
    def __init__(self, path):
        with open(path, "rb") as file:
            self.data = file.read()
        directory = Cursor(self.data, 4)
        table_count = directory.one("H6x")
        self.tables = dict(directory.read("4s4xI4x") for _ in range(table_count))
        self.units_per_em = self.table(b"head", 18).one("H")
        self.locations = self.read_locations()
        self.advances = self.table(b"hmtx").read("H2x" * self.table(b"hhea", 34).one("H"))
        self.glyph_ids = self.read_character_map()

    def table(self, tag, offset=0):
        return Cursor(self.data, self.tables[tag] + offset)

    def read_locations(self):
        count = self.table(b"maxp", 4).one("H") + 1
        if self.table(b"head", 50).one("h"):
            return self.table(b"loca").read(f"{count}I")
        return [2 * half for half in self.table(b"loca").read(f"{count}H")]

    def read_character_map(self):
        """Maps the code points of the Basic Multilingual Plane to glyph ids."""
        header = self.table(b"cmap", 2)
        maps = [header.read("HHI") for _ in range(header.one("H"))]
        cursor = self.table(b"cmap", next(entry[2] for entry in maps if entry[:2] == WINDOWS_UNICODE_MAP))
        count = cursor.one("6xH6x") // 2
        ends, starts, deltas = cursor.read(f"{count}H2x"), cursor.read(f"{count}H"), cursor.read(f"{count}H")
        glyph_ids = {}
        for start, end, delta in zip(starts, ends, deltas):
            offset_position = cursor.position
            offset = cursor.one("H")
            codes = range(start, end + 1)
            values = Cursor(self.data, offset_position + offset).read(f"{len(codes)}H") if offset else codes
            glyph_ids.update((code, (value + delta) & 0xFFFF) for code, value in zip(codes, values) if value)
        return {code: glyph_id for code, glyph_id in glyph_ids.items() if glyph_id}

    def advance(self, glyph_id):
        return self.advances[min(glyph_id, len(self.advances) - 1)]

    def contours(self, glyph_id):
        """Gives a glyph's contours as lists of (x, y, is on the curve), in font units."""
        if self.locations[glyph_id] == self.locations[glyph_id + 1]:
            return []
        cursor = self.table(b"glyf", self.locations[glyph_id])
        contour_count = cursor.one("h8x")
        return self.composite_contours(cursor) if contour_count < 0 else simple_contours(cursor, contour_count)

    def composite_contours(self, cursor):
        contours = []
        flags = MORE_COMPONENTS
        while flags & MORE_COMPONENTS:
            flags, glyph_id = cursor.read("HH")
            dx, dy = cursor.read("hh" if flags & WORD_OFFSETS else "bb")
            a, b, c, d = (value / 0x4000 for value in component_matrix(cursor, flags))
            for contour in self.contours(glyph_id):
                contours.append([(a * x + c * y + dx, b * x + d * y + dy, on) for x, y, on in contour])
        return contours


def component_matrix(cursor, flags):
    if flags & FULL_MATRIX:
        return cursor.read("4h")
    if flags & TWO_SCALES:
        x_scale, y_scale = cursor.read("2h")
        return x_scale, 0, 0, y_scale
    scale = cursor.one("h") if flags & ONE_SCALE else 0x4000
    return scale, 0, 0, scale


def simple_contours(cursor, contour_count):
    ends = [last + 1 for last in cursor.read(f"{contour_count}H")]
    instruction_size = cursor.one("H")
    cursor.position += instruction_size
    flags = []
    while len(flags) < ends[-1]:
        flag = cursor.one("B")
        flags += [flag] * (1 + cursor.one("B") if flag & REPEATED else 1)
    xs = coordinates(cursor, flags, X_IS_BYTE, X_SAME_OR_POSITIVE)
    ys = coordinates(cursor, flags, Y_IS_BYTE, Y_SAME_OR_POSITIVE)
    points = [(x, y, bool(flag & ON_CURVE)) for x, y, flag in zip(xs, ys, flags)]
    return [points[start:end] for start, end in zip([0] + ends, ends)]


def coordinates(cursor, flags, is_byte, same_or_positive):
    values = []
    value = 0
    for flag in flags:
        if flag & is_byte:
            value += cursor.one("B") if flag & same_or_positive else -cursor.one("B")
        elif not flag & same_or_positive:
            value += cursor.one("h")
        values.append(value)
    return values
