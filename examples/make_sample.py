#!/usr/bin/env python3
"""usage: make_sample.py OUTPUT.pdf

Writes the page that `make demo` renders: text, vector art, shadings, transparency and an image.
"""
import colorsys
import math
import sys
import zlib

WIDTH, HEIGHT = 720, 440
CARD = 150


def circle(x, y, r):
    k = 0.5523 * r
    return (f"{x + r} {y} m {x + r} {y + k} {x + k} {y + r} {x} {y + r} c {x - k} {y + r} {x - r} {y + k} {x - r} {y} c "
            f"{x - r} {y - k} {x - k} {y - r} {x} {y - r} c {x + k} {y - r} {x + r} {y - k} {x + r} {y} c h ")


def text(font, size, x, y, words):
    return f"BT /{font} {size} Tf {x} {y} Td ({words}) Tj ET "


def banner():
    waves = "".join(f"0 {270 + 9 * i} m 260 {200 + 16 * i} 440 {420 - 6 * i} 720 {290 + 12 * i} c S " for i in range(12))
    return (f"q 0 260 {WIDTH} 180 re W n /Dusk sh q /Faint gs 1 G 0.8 w {waves} Q Q 1 g "
            + text("Bold", 68, 34, 342, "Kelvo")
            + text("Italic", 19, 38, 308, "Documents in, pixels out. This page was drawn by the library."))


def lettering():
    return ("0.1 0.12 0.25 rg " + text("Serif", 70, 16, 76, "Ag")
            + "q 1 Tr 0.85 0.3 0.35 RG " + text("Bold", 40, 104, 76, "&") + "Q "
            + text("Sans", 11, 16, 44, "Sphinx of black quartz,") + text("Mono", 11, 16, 30, "judge my vow.")
            + text("Symbol", 11, 16, 14, r"a b g \345 \362 \245 p \326"))


def rosette():
    angles = (2 * math.pi * step / 900 for step in range(900))
    points = [(75 + 38 * math.cos(5 * a) + 20 * math.cos(18 * a), 75 + 38 * math.sin(5 * a) - 20 * math.sin(18 * a))
              for a in angles]
    outline = " ".join(f"{x:.2f} {y:.2f} {'l' if i else 'm'}" for i, (x, y) in enumerate(points))
    return f"0.1 0.45 0.6 RG 0.6 w 1 j {outline} s 0.95 0.55 0.2 RG 2.5 w 1 J [0 6.95] 0 d {circle(75, 75, 66.4)} S "


def inks():
    discs = ("0 0.75 0.95", 55, 58), ("0.95 0.2 0.6", 95, 58), ("1 0.88 0.1", 75, 93)
    return "/Multiply gs " + "".join(f"{colour} rg {circle(x, y, 38)} f " for colour, x, y in discs)


def julia_set(size):
    def colour(z):
        for step in range(120):
            z = z * z + complex(-0.79, 0.15)
            if abs(z) > 4:
                depth = math.sqrt(max(step + 1 - math.log2(math.log(abs(z))), 0) / 120)
                return colorsys.hsv_to_rgb((0.62 + 0.55 * depth) % 1, 0.8 - 0.45 * depth, min(0.15 + 1.3 * depth, 1))
        return 1, 0.95, 0.8

    return bytes(round(255 * value) for y in range(size) for x in range(size)
                 for value in colour(complex(x / size - 0.5, y / size - 0.5) * 1.7))


def page_contents():
    cards = {"Type": lettering(), "Paths": rosette(), "Transparency": inks(), "Images": f"{CARD} 0 0 {CARD} 0 0 cm /Julia Do "}
    drawn = "".join(f"q 1 0 0 1 {36 + 166 * i} 70 cm 0.3 0.32 0.4 rg {text('Bold', 13, 0, -24, title)} "
                    f"1 g 0.85 G 0 0 {CARD} {CARD} re B {art} Q " for i, (title, art) in enumerate(cards.items()))
    return f"0.96 0.96 0.98 rg 0 0 {WIDTH} {HEIGHT} re f " + banner() + drawn


def stream(entries, data):
    packed = zlib.compress(data)
    return f"<<{entries}/Filter/FlateDecode/Length {len(packed)}>>\nstream\n".encode() + packed + b"\nendstream"


def objects():
    faces = {"Sans": "Helvetica", "Bold": "Helvetica-Bold", "Serif": "Times-Roman", "Italic": "Times-Italic",
             "Mono": "Courier", "Symbol": "Symbol"}
    fonts = "".join(f"/{name}<</Type/Font/Subtype/Type1/BaseFont/{face}>>" for name, face in faces.items())
    dusk = ("<</ShadingType 2/ColorSpace/DeviceRGB/Coords[0 440 720 260]/Extend[true true]"
            "/Function<</FunctionType 2/Domain[0 1]/N 1.6/C0[.08 .12 .36]/C1[.93 .38 .36]>>>>")
    resources = f"/Font<<{fonts}>>/Shading<</Dusk{dusk}>>/XObject<</Julia 5 0 R>>" \
                "/ExtGState<</Faint<</CA .25>>/Multiply<</BM/Multiply/ca .9>>>>"
    return [b"<</Type/Catalog/Pages 2 0 R>>",
            b"<</Type/Pages/Count 1/Kids[3 0 R]>>",
            f"<</Type/Page/Parent 2 0 R/MediaBox[0 0 {WIDTH} {HEIGHT}]/Contents 4 0 R/Resources<<{resources}>>>>".encode(),
            stream("", page_contents().encode()),
            stream("/Subtype/Image/Width 320/Height 320/ColorSpace/DeviceRGB/BitsPerComponent 8", julia_set(320))]


def document():
    body, rows = b"%PDF-1.4\n", ["0000000000 65535 f \n"]
    for number, content in enumerate(objects(), 1):
        rows.append(f"{len(body):010} 00000 n \n")
        body += b"%d 0 obj\n%s\nendobj\n" % (number, content)
    trailer = f"trailer\n<</Size {len(rows)}/Root 1 0 R>>\nstartxref\n{len(body)}\n%%EOF\n"
    return body + f"xref\n0 {len(rows)}\n{''.join(rows)}{trailer}".encode()


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as output:
        output.write(document())
