"""Joins the scripts of the prelude into one C++ string."""
import sys
from pathlib import Path

import codegen

output, *scripts = sys.argv[1:]
text = b"\n".join(Path(script).read_bytes() for script in scripts)
codegen.write_source(output, "#pragma once", f"inline constexpr char script_prelude[] =\n{codegen.bytes_literal(text)};")
