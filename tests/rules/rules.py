"""The rules of the code base that a program can check. CTest passes the library and the compilers in the environment."""
import os
import re
import subprocess
import sys
import tempfile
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
# The seams through which a lower layer calls up, and the public headers that declare them. Context is the top: it
# assembles every layer.
SEAMS = {
    ("runtime", "graphics"): ["separation.h"],  # The band writer names the separations of the page it writes.
    ("graphics", "document"): ["device.h", "display_list.h"],  # Type 3 glyphs and images made of a display list ...
    ("graphics", "render"): ["draw.h", "glyph.h"],  # ... are recorded, played back and drawn.
    ("document", "render"): ["draw.h", "blend.h"],  # The raster writers and the one-call jobs draw pages.
    ("document", "pdf"): ["writer.h", "pdf/document.h"],  # The writer registry and the document handlers.
}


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


def layer_objects():
    """The object files of each layer of the build, as (layer, path)."""
    lines = Path(os.environ["KELVO_LAYER_OBJECTS"]).read_text().splitlines()
    return [tuple(line.split(" ", 1)) for line in lines if line]


def layer_symbols(objects):
    """For each symbol, the layer whose object files define it, and for each layer, the symbols it refers to."""
    paths = {}
    for layer, path in objects:
        paths.setdefault(layer, []).append(path)
    defined, referred = {}, {}
    for layer, files in paths.items():
        listing = subprocess.run(["nm", "--format=posix", *files], capture_output=True, text=True, check=True).stdout
        for line in listing.splitlines():
            fields = line.split()
            if len(fields) < 2 or line.endswith(":"):
                continue
            # 32-bit Windows objects put an underscore before every name.
            name = fields[0][1:] if fields[0].startswith("__Z") or fields[0].startswith("_kx") else fields[0]
            if fields[1] == "U":
                referred.setdefault(layer, set()).add(name)
            elif fields[1] in "TDBRC":  # Weak definitions (inline functions, templates) belong to no one layer.
                defined.setdefault(name, layer)
    return defined, referred


def upward_calls(objects):
    defined, referred = layer_symbols(objects)
    return sorted(f"{layer} calls {name} of {defined[name]}" for layer, names in referred.items() for name in names
                  if name in defined and reaches_up(layer, defined[name]) and not through_seam(layer, defined[name], name))


def reaches_up(layer, owner):
    if layer == owner or layer == "context":
        return False
    if layer in ENGINES or owner in ENGINES:
        return not may_include(layer, owner)
    return owner == "context" or LAYERS.index(owner) > LAYERS.index(layer)


def through_seam(layer, owner, name):
    return any(name in exports.declarations(ROOT / "include/kelvo" / header) for header in SEAMS.get((layer, owner), []))


class Layers(unittest.TestCase):
    def test_includes_point_downwards(self):
        upward = [f"{path.relative_to(ROOT)} includes {other}/"
                  for folder in LAYERS + ENGINES for path in (ROOT / "source" / folder).rglob("*")
                  if path.suffix in (".h", ".cpp")
                  for other in re.findall(r'#include "(\w+)/', path.read_text())
                  if other != "generated" and not may_include(folder, other)]
        self.assertEqual(upward, [])

    @unittest.skipUnless(os.environ.get("KELVO_LAYER_OBJECTS"), "needs the object files of a build")
    def test_calls_point_downwards_or_through_a_seam(self):
        self.assertEqual(upward_calls(layer_objects()), [])

    def test_a_call_up_outside_the_seams_is_found(self):
        sources = {
            "render": "void kx_aa_level(void) {} void draw_privately(void) {}",
            "document": "void kx_aa_level(void); void draw_privately(void);"
                        "void record(void) { kx_aa_level(); draw_privately(); }",
        }
        with tempfile.TemporaryDirectory() as work:
            objects = []
            for layer, code in sources.items():
                source, output = Path(work, layer + ".c"), Path(work, layer + ".o")
                source.write_text(code)
                subprocess.run([os.environ.get("CC", "cc"), "-c", source, "-o", output], check=True)
                objects.append((layer, output))
            self.assertEqual(upward_calls(objects), ["document calls draw_privately of render"])


if __name__ == "__main__":
    unittest.TestCase.maxDiff = None
    unittest.main()
