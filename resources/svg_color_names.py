"""usage: svg_color_names.py OUTPUT.inc WEBCOLORS.py

The 147 colour keywords of SVG 1.1, section 4.4, sorted by name. CSS Color 3 has the same ones.
"""

import runpy
import sys

from codegen import write_source

colors = sorted(runpy.run_path(sys.argv[2])["CSS3_NAMES_TO_HEX"].items())
if len(colors) != 147:
    sys.exit(f"expected 147 colour keywords, found {len(colors)}")
write_source(sys.argv[1], "\n".join(f'{{"{name}", 0x{value[1:]}}},' for name, value in colors))
