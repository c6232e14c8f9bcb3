"""usage: xml_entities.py OUTPUT.inc

The character entities of HTML 4.01, section 24, and XML's apos, sorted by name.
"""
import sys
from html.entities import name2codepoint

from codegen import write_source

entities = sorted({**name2codepoint, "apos": ord("'")}.items())
write_source(sys.argv[1], "\n".join(f'{{"{name}", {rune}}},' for name, rune in entities))
