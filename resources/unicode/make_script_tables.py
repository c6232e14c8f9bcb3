"""The script interpreter's letters and simple case mappings of the Basic Multilingual Plane.

Usage: make_script_tables.py OUTPUT UnicodeData.txt
"""
import sys

from codegen import initializer, write_source

PLANE_SIZE = 0x10000
# Scripts see the micro sign and the final sigma as having no upper case.
WITHOUT_UPPER_CASE = {0x00B5, 0x03C2}


def read_characters(path):
    """Yield the code, category, upper case and lower case of each character of the plane."""
    previous = 0
    with open(path, encoding="ascii") as lines:
        for line in lines:
            fields = line.split(";")
            code = int(fields[0], 16)
            if code >= PLANE_SIZE:
                return
            first = previous + 1 if fields[1].endswith("Last>") else code
            for each in range(first, code + 1):
                upper, lower = (int(field, 16) if field else each for field in fields[12:14])
                yield each, fields[2], each if each in WITHOUT_UPPER_CASE else upper, lower
            previous = code


def range_table(name, mapping):
    """Merge neighbours that move by the same distance into rows of first, last and delta."""
    rows = []
    for code, target in sorted(mapping.items()):
        delta = (target - code) % PLANE_SIZE
        if rows and rows[-1][1:] == [code - 1, delta]:
            rows[-1][1] = code
        else:
            rows.append([code, code, delta])
    items = (f"{{{first:#x},{last:#x},{delta:#x}}}" for first, last, delta in rows)
    return f"constexpr CharacterRange {name}[] = {initializer(items)};"


def main(output, unicode_data):
    characters = list(read_characters(unicode_data))
    letters = {code: code for code, category, _, _ in characters if category.startswith("L")}
    to_upper = {code: upper for code, _, upper, _ in characters if upper != code}
    to_lower = {code: lower for code, _, _, lower in characters if lower != code}
    variants = [hex(code) for code, upper in to_upper.items() if to_lower.get(upper) != code]
    write_source(output,
                 range_table("scr_alpha_ranges", letters),
                 range_table("scr_toupper_ranges", to_upper),
                 range_table("scr_tolower_ranges", to_lower),
                 f"constexpr char16_t lower_case_variants[] = {initializer(variants)};")


if __name__ == "__main__":
    main(*sys.argv[1:])
