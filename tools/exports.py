#!/usr/bin/env python3
"""Prints the export list of the Windows DLL: everything that the public headers mark with KX_API."""
import re
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def public_headers():
    return sorted((ROOT / "include").rglob("*.h"))


def declarations(header):
    """For each name that a header exports, whether it is a function rather than data."""
    code = re.sub(r"(?ms)/\*.*?\*/|^#[^\n]*", "", header.read_text())
    return {name: after == "(" for name, after in re.findall(r"\bKX_API\b[^;(\[]*?(\w+)\s*([;(\[])", code)}


def exported_names():
    return {name: is_function for header in public_headers() for name, is_function in declarations(header).items()}


def export_list():
    rows = [f"    {name}{'' if is_function else ' DATA'}" for name, is_function in sorted(exported_names().items())]
    return "\n".join(["; Made from the public headers by `make exports`.", "LIBRARY kelvo.dll", "EXPORTS", *rows, ""])


if __name__ == "__main__":
    print(export_list(), end="")
