"""Write the glyph list and the encoding tables for source/pdf/content/font/encodings.cpp.

usage: make_encodings.py OUTPUT ENCODINGS GLYPH_LIST DINGBATS_LIST MACINTOSH_ORDER

ENCODINGS has the glyph names of ISO 32000-1, Annex D, one row for each code. DINGBATS_LIST is the glyph list of the
ZapfDingbats font (a1 to a191), in the format of GLYPH_LIST. MACINTOSH_ORDER has the names of the standard Macintosh
order of TrueType glyphs, one a line.
"""
import csv
import sys
from collections import defaultdict
from pathlib import Path

from codegen import bytes_literal, initializer, write_source

BOX_DRAWING = range(0x2500, 0x2600)
MACINTOSH_GLYPH_COUNT = 258


def read_glyph_list(path):
    """From each name, in byte order, to its first character."""
    lines = Path(path).read_text(encoding="ascii").splitlines()
    records = (line.split(";") for line in lines if line and not line.startswith("#"))
    return dict(sorted((name, int(characters.split()[0], 16)) for name, characters in records))


def read_encodings(path):
    with open(path, encoding="ascii") as file:
        rows = list(csv.DictReader(file, delimiter="\t"))
    return {table: [row[f"{table}Encoding"] for row in rows]
            for table in ("Standard", "MacRoman", "MacExpert", "WinAnsi")}


def read_macintosh_order(path):
    lines = Path(path).read_text(encoding="ascii").splitlines()
    names = [line for line in lines if line and not line.startswith("#")]
    assert len(names) == MACINTOSH_GLYPH_COUNT, f"{path} has {len(names)} names"
    return names


def code_page(codec, first=128):
    """From each defined code, starting at `first`, to its character."""
    characters = ((code, bytes([code]).decode(codec, "ignore")) for code in range(first, 256))
    return {code: ord(character) for code, character in characters if character}


def named_encoding(latin, upper_half, names_of):
    return latin[:127] + [names_of[upper_half[code]][-1] if code in upper_half else "" for code in range(127, 256)]


def pairs(items):
    return initializer(f"{{{first},{second}}}" for first, second in items)


def main(output, encodings_path, glyph_list_path, dingbats_list_path, macintosh_order_path):
    glyph_list = read_glyph_list(glyph_list_path)
    dingbats_list = read_glyph_list(dingbats_list_path)
    assert not dingbats_list.keys() & glyph_list.keys(), "a dingbat name is also in the glyph list"
    names_of = defaultdict(list)
    for name, character in glyph_list.items():
        names_of[character].append(name)

    code_pages = {
        "winansi": code_page("cp1252"),
        "greek": {code: u for code, u in code_page("iso8859_7", 160).items() if u in names_of},
        "cyrillic": code_page("koi8_u"),
    }
    cyrillic_letters = {code: u for code, u in code_pages["cyrillic"].items() if u not in BOX_DRAWING}
    encodings = read_encodings(encodings_path)
    encodings["Greek"] = named_encoding(encodings["WinAnsi"], code_pages["greek"], names_of)
    encodings["Cyrillic"] = named_encoding(encodings["WinAnsi"], cyrillic_letters, names_of)

    macintosh_order = read_macintosh_order(macintosh_order_path)

    # A few names of the Macintosh order, such as ".null", are not in the list.
    text = bytearray()
    reference = {}
    for name in dict.fromkeys(["", *glyph_list, *dingbats_list, *macintosh_order]):
        reference[name] = f"{{{len(text)}}}"
        text += name.encode() + b"\0"

    characters = glyph_list | dingbats_list
    synonyms = [name for _, names in sorted(names_of.items()) if len(names) > 1 for name in names]
    write_source(
        output,
        f"constexpr char glyph_name_text[] =\n{bytes_literal(text)};",
        *(f"constexpr pdf::NamedCharacter {table}[] = {pairs((reference[name], characters[name]) for name in names)};"
          for table, names in (("glyph_list", glyph_list), ("dingbats_list", dingbats_list),
                               ("glyph_synonyms", synonyms))),
        *(f"constexpr CodedCharacter {table}_codes[] = {pairs(sorted((u, code) for code, u in page.items()))};"
          for table, page in code_pages.items()),
        *(f"constexpr pdf::GlyphNameTable pdf_{table.lower()}_glyph_names = "
          f"{{{initializer(reference[name] for name in names)}}};" for table, names in encodings.items()),
        f"static_assert(pdf::macintosh_glyph_count == {MACINTOSH_GLYPH_COUNT});\n"
        f"constexpr pdf::MacintoshGlyphNames pdf_macintosh_glyph_names = "
        f"{{{initializer(reference[name] for name in macintosh_order)}}};")


if __name__ == "__main__":
    main(*sys.argv[1:])
