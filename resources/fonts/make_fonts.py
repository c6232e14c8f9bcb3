"""Builds PDF's fourteen standard fonts, as bare CFF fonts, from free TrueType fonts of the same metrics.

metrics.tsv holds Adobe's published figures for each of their glyphs: built-in code, advance and box.
"""

import argparse
import collections
import csv
import functools
import pathlib

import cff
import codegen
import outline
from truetype import TrueTypeFont

Metrics = collections.namedtuple("Metrics", "code width box")

EM = 1000
WIDTH_TOLERANCE = 2
FAMILIES = {"Courier": "LiberationMono", "Helvetica": "LiberationSans", "Times": "LiberationSerif"}
TEXT_NOTICE = "Outlines (c) 2010 Google Corporation, (c) 2012 Red Hat, Inc. SIL Open Font License 1.1."
SYMBOL_NOTICE = "Outlines from OpenSymbol (Mozilla Public License 2.0) and DejaVu (Bitstream Vera licence)."

# What the text faces hold beyond their standard glyphs.
EXTRA_CHARACTERS = [
    *range(0x00A0, 0x0180),  # Latin-1 and Latin Extended-A
    *(0x01A0, 0x01A1, 0x01AF, 0x01B0, *range(0x1EA0, 0x1EFA)),  # Vietnamese
    *(*range(0x01FA, 0x0200), *range(0x0218, 0x021C), *range(0x1E80, 0x1E86)),  # Danish, Romanian, Welsh
    *range(0x0384, 0x03CF),  # Greek
    *(*range(0x0400, 0x0460), *range(0x0490, 0x04FA)),  # Cyrillic
    *(0x2010, *range(0x2012, 0x2027), *range(0x2030, 0x2045)),  # Punctuation
    *range(0x2100, 0x2266),  # Letterlike symbols, fractions, arrows, mathematics
]

# Glyphs that are drawn from another character than the glyph list gives, mostly because that one is for private use.
COMMA_ACCENT_SOURCE = ord(",")
SYMBOL_SOURCES = {
    "Delta": ("symbol", "\N{GREEK CAPITAL LETTER DELTA}"),
    "Omega": ("symbol", "\N{GREEK CAPITAL LETTER OMEGA}"),
    "mu": ("symbol", "\N{GREEK SMALL LETTER MU}"),
    "phi": ("symbol", "\N{GREEK PHI SYMBOL}"),
    "phi1": ("symbol", "\N{GREEK SMALL LETTER PHI}"),
    "radicalex": ("sans", "\N{FULL BLOCK}"),
    "arrowvertex": ("sans", "\N{FULL BLOCK}"),
    "arrowhorizex": ("sans", "\N{FULL BLOCK}"),
    "registerserif": ("serif", "\N{REGISTERED SIGN}"),
    "copyrightserif": ("serif", "\N{COPYRIGHT SIGN}"),
    "trademarkserif": ("serif", "\N{TRADE MARK SIGN}"),
    "registersans": ("sans", "\N{REGISTERED SIGN}"),
    "copyrightsans": ("sans", "\N{COPYRIGHT SIGN}"),
    "trademarksans": ("sans", "\N{TRADE MARK SIGN}"),
    "fraction": ("serif", "\N{FRACTION SLASH}"),
    "apple": ("sans", "\N{PLACE OF INTEREST SIGN}"),
}
# OpenSymbol draws these too heavily to stand beside the others.
SERIF_SYMBOLS = "plus less equal greater Euro arrowboth arrowleft arrowup arrowright arrowdown".split()


def read_metrics():
    fonts = collections.defaultdict(dict)
    with open(pathlib.Path(__file__).with_name("metrics.tsv"), encoding="ascii") as file:
        for row in csv.DictReader(file, delimiter="\t"):
            box = [int(row[edge]) for edge in ("x0", "y0", "x1", "y1")]
            fonts[row["font"]][row["glyph"]] = Metrics(int(row["code"]), int(row["width"]), box)
    return fonts


def read_records(path):
    return [line.split(";") for line in path.read_text(encoding="utf-8").splitlines() if not line.startswith("#")]


class GlyphList:
    """The Adobe Glyph List, in both directions."""

    def __init__(self, folder):
        records = read_records(folder / "glyphlist.txt") + read_records(folder / "zapfdingbats.txt")
        self.characters = {name: int(codes.split()[0], 16) for name, codes in records}
        self.preferred_names = {int(code, 16): name for code, name, _ in read_records(folder / "aglfn.txt")}

    def name(self, character):
        return self.preferred_names.get(character, f"uni{character:04X}")


def source_outline(source, character):
    return outline.from_truetype(source.contours(source.glyph_ids[character]))


def text_glyphs(name, metrics, glyph_list, source):
    scale = y_scale = EM / source.units_per_em
    if name.startswith("Courier"):
        # Its stand-in is much taller, and would crowd lines that were set for the real thing.
        y_scale = metrics["H"].box[3] / outline.bounds(source_outline(source, ord("H")))[3]

    def natural(character):
        width = round(source.advance(source.glyph_ids[character]) * scale)
        return width, outline.transformed(source_outline(source, character), scale, y_scale)

    def standard(glyph_name, code, width, box):
        character = glyph_list.characters[glyph_name]
        if glyph_name == "commaaccent":
            return cff.Glyph(glyph_name, code, width, outline.fitted(source_outline(source, COMMA_ACCENT_SOURCE), box))
        natural_width, shape = natural(character)
        if abs(width - natural_width) > WIDTH_TOLERANCE:
            shape = outline.fitted(shape, box)
        return cff.Glyph(glyph_name, code, width, shape)

    covered = {glyph_list.characters[glyph_name] for glyph_name in metrics}
    extras = [character for character in EXTRA_CHARACTERS if character in source.glyph_ids and character not in covered]
    glyphs = [standard(glyph_name, *figures) for glyph_name, figures in metrics.items()]
    return glyphs + [cff.Glyph(glyph_list.name(character), cff.NO_CODE, *natural(character)) for character in extras]


def symbolic_glyphs(metrics, find_outline):
    return [
        cff.Glyph(name, code, width, outline.fitted(find_outline(name), box))
        for name, (code, width, box) in metrics.items()
    ]


def make_font(name, metrics, glyph_list, paths):
    load = functools.cache(TrueTypeFont)
    symbol_fonts = {
        "symbol": paths.opensymbol,
        "sans": paths.dejavu / "DejaVuSans.ttf",
        "serif": paths.dejavu / "DejaVuSerif.ttf",
    }

    def symbolic_outline(glyph_name):
        usual = "sans" if name == "ZapfDingbats" else "serif" if glyph_name in SERIF_SYMBOLS else "symbol"
        source, character = SYMBOL_SOURCES.get(glyph_name, (usual, chr(glyph_list.characters[glyph_name])))
        return source_outline(load(symbol_fonts[source]), ord(character))

    family, _, style = name.partition("-")
    if family not in FAMILIES:
        return cff.font(name, SYMBOL_NOTICE, symbolic_glyphs(metrics, symbolic_outline), has_standard_encoding=False)
    style = "Regular" if style in ("", "Roman") else style.replace("Oblique", "Italic")
    source = load(paths.liberation / f"{FAMILIES[family]}-{style}.ttf")
    return cff.font(name, TEXT_NOTICE, text_glyphs(name, metrics, glyph_list, source), has_standard_encoding=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("output", help="the C++ file to write")
    parser.add_argument("liberation", type=pathlib.Path, help="the folder of the Liberation 2 fonts")
    parser.add_argument("dejavu", type=pathlib.Path, help="the folder of the DejaVu fonts")
    parser.add_argument("opensymbol", type=pathlib.Path, help="the OpenSymbol font file")
    parser.add_argument("glyph_lists", type=pathlib.Path, help="the folder of the Adobe Glyph List")
    arguments = parser.parse_args()

    glyph_list = GlyphList(arguments.glyph_lists)
    entries = []
    for name, metrics in read_metrics().items():
        data = make_font(name, metrics, glyph_list, arguments)
        entries.append(f'{{"{name}",\n{codegen.bytes_literal(data)},\n{len(data)}}},\n')
    table = "constinit const kx::Base14Font kx::base14_fonts[] = {\n" + "".join(entries) + "};"
    codegen.write_source(arguments.output, '#include "graphics/font/base14.h"', table)


if __name__ == "__main__":
    main()
