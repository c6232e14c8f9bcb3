"""Writes bare CFF fonts (Adobe Technical Notes 5176 and 5177) of 1000 units to the em."""

import collections
import functools
import itertools
import struct

Glyph = collections.namedtuple("Glyph", "name code width outline")
NO_CODE = -1

HEADER = bytes([1, 0, 4, 4])
FIRST_CUSTOM_STRING = 391
STANDARD_ENCODING = 0
MAX_OPERANDS = 48

# Dictionary operators.
NOTICE, FULL_NAME, FAMILY_NAME, WEIGHT, FONT_BBOX = b"\1", b"\2", b"\3", b"\4", b"\5"
CHARSET, ENCODING, CHARSTRINGS, PRIVATE, NOMINAL_WIDTH = b"\17", b"\20", b"\21", b"\22", b"\25"
IS_FIXED_PITCH, ITALIC_ANGLE = b"\14\1", b"\14\2"

# Charstring operators.
RLINETO, RRCURVETO, ENDCHAR, RMOVETO = b"\5", b"\10", b"\16", b"\25"


@functools.cache
def number(value):
    if -107 <= value <= 107:
        return bytes([value + 139])
    if 108 <= abs(value) <= 1131:
        high, low = divmod(abs(value) - 108, 256)
        return bytes([high + (247 if value > 0 else 251), low])
    return struct.pack(">Bh", 28, value)


def offset(value):
    """A number of fixed size, so that a dictionary's size does not depend on where things end up."""
    return struct.pack(">Bi", 29, value)


def operation(operator, *operands):
    return b"".join(map(number, operands)) + operator


def index(items):
    if not items:
        return struct.pack(">H", 0)
    ends = list(itertools.accumulate(map(len, items), initial=1))
    size = (ends[-1].bit_length() + 7) // 8
    return struct.pack(">HB", len(items), size) + b"".join(end.to_bytes(size, "big") for end in ends) + b"".join(items)


def charstring(glyph):
    steps = []  # Operators with their operands. Lines in a row share an operator, and so do curves.
    x = y = 0
    for contour in glyph.outline:
        for position, segment in enumerate(contour):
            operator = RMOVETO if position == 0 else RLINETO if len(segment) == 1 else RRCURVETO
            if position == 0 or steps[-1][0] != operator or len(steps[-1]) > MAX_OPERANDS - 2 * len(segment):
                steps.append([operator])
            for point in segment:
                steps[-1] += point[0] - x, point[1] - y
                x, y = point
    return number(glyph.width) + b"".join(operation(*step) for step in steps) + ENDCHAR


def font_box(glyphs):
    xs, ys = zip(*(point for glyph in glyphs for contour in glyph.outline for segment in contour for point in segment))
    return min(xs), min(ys), max(xs), max(ys)


class Strings:
    """The font's own strings, which are numbered after the predefined ones."""

    def __init__(self):
        self.texts = []

    def add(self, text):
        self.texts.append(text.encode("ascii"))
        return FIRST_CUSTOM_STRING + len(self.texts) - 1


def description(name, notice, glyphs, strings):
    family, _, style = name.partition("-")
    return b"".join(
        [
            operation(NOTICE, strings.add(notice)),
            operation(FULL_NAME, strings.add(f"{family} {style}".strip())),
            operation(FAMILY_NAME, strings.add(family)),
            operation(WEIGHT, strings.add("Bold" if "Bold" in style else "Regular")),
            operation(IS_FIXED_PITCH, int(family == "Courier")),
            operation(ITALIC_ANGLE, -12 if style.endswith(("Italic", "Oblique")) else 0),
            operation(FONT_BBOX, *font_box(glyphs)),
        ]
    )


def font(name, notice, glyphs, has_standard_encoding):
    """Gives the bytes of a font. With the standard encoding, every glyph of that encoding must be present."""
    encoded = sorted((glyph for glyph in glyphs if glyph.code != NO_CODE), key=lambda glyph: glyph.code)
    glyphs = encoded + [glyph for glyph in glyphs if glyph.code == NO_CODE]

    # The predefined strings begin with the glyph names of the standard encoding, in the order of their codes.
    strings = Strings()
    predefined = len(encoded) if has_standard_encoding else 0
    name_ids = [*range(1, predefined + 1), *(strings.add(glyph.name) for glyph in glyphs[predefined:])]
    described = description(name, notice, glyphs, strings)

    missing_glyph = Glyph(".notdef", NO_CODE, encoded[0].width, [])
    charset = struct.pack(f">B{len(name_ids)}H", 0, *name_ids)
    encoding = b"" if has_standard_encoding else bytes([0, len(encoded), *(glyph.code for glyph in encoded)])
    charstrings = index([charstring(glyph) for glyph in [missing_glyph, *glyphs]])
    private = operation(NOMINAL_WIDTH, 0)

    def front(size):
        """What precedes the four tables, given its own size."""
        starts = list(itertools.accumulate(map(len, [charset, encoding, charstrings]), initial=size))
        top = described + offset(starts[0]) + CHARSET
        top += offset(STANDARD_ENCODING if has_standard_encoding else starts[1]) + ENCODING
        top += offset(starts[2]) + CHARSTRINGS + number(len(private)) + offset(starts[3]) + PRIVATE
        return HEADER + index([name.encode("ascii")]) + index([top]) + index(strings.texts) + index([])

    return front(len(front(0))) + charset + encoding + charstrings + private
