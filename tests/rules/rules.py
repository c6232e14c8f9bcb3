"""The rules of the code base that a program can check. CTest passes the library and the compilers in the environment."""
import os
import re
import subprocess
import sys
import unittest
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))
import exports

LAYERS = ["support", "runtime", "graphics", "document", "render", "pdf"]
ENGINES = ["cms", "jbig2", "script"]
# The layer through which the library reaches each engine.
ENGINE_USERS = {"cms": "graphics", "jbig2": "runtime", "script": "pdf"}


def library_symbols(*options):
    listing = subprocess.run(["nm", *options, os.environ["KELVO_LIBRARY"]], capture_output=True, text=True, check=True)
    return {line.split()[-1].split("@")[0] for line in listing.stdout.splitlines()}


def may_include(folder, other):
    if folder in ENGINES:
        return other in (folder, "support")
    if other in ENGINES:
        return folder == ENGINE_USERS[other]
    return folder != "support" if other == "kelvo" else LAYERS.index(other) <= LAYERS.index(folder)


class Exports(unittest.TestCase):
    def test_library_exports_what_the_headers_declare(self):
        self.assertEqual(library_symbols("--dynamic", "--defined-only"), set(exports.exported_names()))

    def test_windows_export_list_is_up_to_date(self):
        self.assertTrue((ROOT / "platform/win32/kelvo.def").read_text() == exports.export_list(), "run `make exports`")


class Binary(unittest.TestCase):
    def test_no_static_initialisers(self):
        self.assertEqual([name for name in library_symbols() if name.startswith("_GLOBAL__sub_I")], [])

    def test_no_operator_new(self):
        self.assertEqual([name for name in library_symbols("--dynamic") if name.startswith(("_Znw", "_Zna"))], [])


class Headers(unittest.TestCase):
    def test_each_compiles_alone_as_c_and_cxx(self):
        def complaints(header):
            text = f'#include "{header.relative_to(ROOT / "include")}"\n'
            flags = ["-Wall", "-Wextra", "-pedantic", "-fsyntax-only", f"-I{ROOT / 'include'}", "-"]
            commands = [os.environ["CC"], "-xc", "-std=c99"], [os.environ["CXX"], "-xc++", "-std=c++11"]
            return "".join(subprocess.run(c + flags, input=text, capture_output=True, text=True).stderr for c in commands)

        with ThreadPoolExecutor() as pool:
            self.assertEqual("".join(pool.map(complaints, exports.public_headers())), "")

    def test_each_is_in_an_umbrella(self):
        umbrellas = [ROOT / "include/kelvo/kelvo.h", ROOT / "include/kelvo/pdf.h"]
        included = {ROOT / "include" / name for u in umbrellas for name in re.findall(r'#include "(.*)"', u.read_text())}
        self.assertEqual(set(exports.public_headers()) - included - set(umbrellas), set())

    def test_each_paragraph_of_declarations_has_a_comment(self):
        bare = [f"{header.name}: {paragraph.splitlines()[0]}" for header in exports.public_headers()
                for paragraph in header.read_text().split("\n\n")
                if re.search(r"(?m)^KX_API", paragraph) and "/*" not in paragraph]
        self.assertEqual(bare, [])


class Readme(unittest.TestCase):
    def test_shows_the_example_that_is_compiled(self):
        self.assertIn((ROOT / "examples/first-page.c").read_text(), (ROOT / "README.md").read_text())


class Layers(unittest.TestCase):
    def test_includes_point_downwards(self):
        upward = [f"{path.relative_to(ROOT)} includes {other}/"
                  for folder in LAYERS + ENGINES for path in (ROOT / "source" / folder).rglob("*")
                  if path.suffix in (".h", ".cpp")
                  for other in re.findall(r'#include "(\w+)/', path.read_text())
                  if other != "generated" and not may_include(folder, other)]
        self.assertEqual(upward, [])


if __name__ == "__main__":
    unittest.TestCase.maxDiff = None
    unittest.main()
