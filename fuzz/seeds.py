"""The inputs that the fuzzers start from: files of a corpus, streams cut out of its PDF files, and made-up ones."""
import base64
import hashlib
import io
import re
import struct
import tarfile
import zipfile
import zlib
from pathlib import Path

SCRIPT_CASES = Path(__file__).resolve().parent.parent / "tests" / "script" / "cases"
SCRIPT_HELPERS = b"\nfunction show(x){return JSON.stringify(x)}function error(f){try{f()}catch(e){return ''+e}}"
TARGETS_BY_SUFFIX = {
    **dict.fromkeys(".bmp .gif .jp2 .jpf .jpg .pam .pbm .pgm .png .ppm .tif .tiff".split(), ["image"]),
    ".icc": ["icc"], ".jb2": ["jbig2"], ".js": ["script"], ".pdf": ["pdf", "save"], ".svg": ["svg"],
    ".tar": ["archive"], ".zip": ["archive"],
}
PDF_STREAM = re.compile(rb"obj\s*(<<(?:(?!endobj).){0,2000}?)stream\r?\n(.*?)\r?\n?endstream", re.DOTALL)
JBIG2_FILE_HEADER = b"\x97JB2\r\n\x1a\n\x03"
STREAM_PREFIX = 4000

# As Kind in targets/filters.cpp.
HEX, BASE85, RUN_LENGTH, FLATE, LZW, PREDICTOR, FAX, DCT, ARC4, AES, LOG16, LOG24, LOG32, THUNDER, RANGE = range(15)
ANOTHER_FOLLOWS = 0x80


def name_of(data):
    return hashlib.sha1(data).hexdigest()


def gather(corpus):
    """Yields pairs of a target's name and an input."""
    yield from (("filters", data) for data in made_filter_inputs())
    yield from (("archive", data) for data in made_archives())
    yield from (("script", data) for data in made_scripts())
    for path in sorted(corpus.rglob("*")) if corpus else []:
        for target in TARGETS_BY_SUFFIX.get(path.suffix, []):
            yield target, path.read_bytes()
        if path.suffix == ".pdf":
            yield from parts_of_pdf(path.read_bytes())
        elif path.suffix == ".jpg":
            yield "filters", filter_header(DCT, first=-1) + path.read_bytes()[:STREAM_PREFIX]


def filter_header(kind, flags=0, first=0, second=0, width=0):
    return struct.pack(">BBbbi", kind, flags, first, second, width)


def number_in(dictionary, key, default):
    found = re.search(rb"/" + key + rb"\s+(-?\d{1,6})", dictionary)
    return int(found[1]) if found else default


def inflate(data):
    try:
        return zlib.decompressobj().decompress(data, 1 << 20)
    except zlib.error:
        return b""


def parts_of_pdf(file):
    for dictionary, data in PDF_STREAM.findall(file):
        if b"/JBIG2Decode" in dictionary:
            yield "jbig2", b"\0\0" + data
            yield "jbig2", JBIG2_FILE_HEADER + data
        elif b"/CCITTFaxDecode" in dictionary:
            k = max(-1, min(number_in(dictionary, b"K", 0), 1))
            yield "filters", filter_header(FAX, 4, k, 0, number_in(dictionary, b"Columns", 1728)) + data[:STREAM_PREFIX]
        elif b"/LZWDecode" in dictionary:
            yield "filters", filter_header(LZW, 1, 9) + data[:STREAM_PREFIX]
        else:
            yield from recognise(inflate(data) if b"/FlateDecode" in dictionary else data)


def recognise(data):
    if data[36:40] == b"acsp":
        yield "icc", data
    elif b"begincmap" in data:
        yield "cmap", data
    elif re.search(rb"\s(Tf|re|cm|Do|sh|BI)\s", data[:STREAM_PREFIX]):
        yield "content", data[:STREAM_PREFIX]


def made_filter_inputs():
    rows = bytes(range(5)) * 40 + bytes(range(256))
    yield filter_header(HEX) + rows.hex().encode() + b">"
    yield filter_header(BASE85) + base64.a85encode(rows + bytes(8)) + b"~>"
    yield filter_header(FLATE) + zlib.compress(rows)
    yield filter_header(FLATE | ANOTHER_FOLLOWS) + filter_header(PREDICTOR, 12, 1, 8, 4) + zlib.compress(rows)
    for predictor in (2, 15):
        for bits in (1, 4, 8, 16):
            yield filter_header(PREDICTOR, predictor, 3, bits, 5) + rows
    for kind in (RUN_LENGTH, LZW, FAX, ARC4, AES, LOG16, LOG24, LOG32, THUNDER, RANGE):
        yield filter_header(kind, 15, 9, 0, 16) + rows + b"endstream"


def made_archives():
    entries = {"a.txt": b"stored " * 9, "folder/" + "long" * 30: b"x"}
    for method in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
        file = io.BytesIO()
        with zipfile.ZipFile(file, "w", method) as archive:
            for name, data in entries.items():
                with archive.open(zipfile.ZipInfo(name) if method == zipfile.ZIP_STORED else name, "w") as entry:
                    entry.write(data)
        yield file.getvalue()
    for tar_format in (tarfile.GNU_FORMAT, tarfile.PAX_FORMAT):
        file = io.BytesIO()
        with tarfile.open(fileobj=file, mode="w", format=tar_format) as archive:
            for name, data in entries.items():
                info = tarfile.TarInfo(name)
                info.size = len(data)
                archive.addfile(info, io.BytesIO(data))
        yield file.getvalue().rstrip(b"\0") + bytes(1024)


def made_scripts():
    for path in sorted(SCRIPT_CASES.glob("*.txt")):
        for line in path.read_bytes().splitlines():
            source, arrow, _ = line.partition(b"==>")
            if arrow:
                yield source + SCRIPT_HELPERS
    yield b"/(a|b+?)\\1(?=[^c-e\\d]{1,3})\\b$\naab abbf\n"
