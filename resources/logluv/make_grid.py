"""Turns grid.tsv, the (u, v) grid of TIFF's 24-bit LogLuv encoding, into two C++ tables."""
import csv
import sys

from codegen import initializer, write_source

output, source = sys.argv[1:]
with open(source, newline="", encoding="ascii") as file:
    rows = list(csv.DictReader(file, delimiter="\t"))

write_source(
    output,
    "#pragma once",
    "#include <cstdint>",
    "namespace kx {",
    f"inline constexpr uint16_t logluv_first_index[] = {initializer(row['first_index'] for row in rows)};",
    f"inline constexpr float logluv_u_start[] = {initializer(row['u_start'] + 'f' for row in rows)};",
    "} // namespace kx",
)
