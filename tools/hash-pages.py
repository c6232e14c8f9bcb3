#!/usr/bin/env python3
"""Digests every page of the documents in some folders (PDF, SVG and images), or compares two such lists.

    tools/hash-pages.py [--bin build/release/bin] [--dpi 72] [--pages N] --out LIST FOLDER...
    tools/hash-pages.py --compare BEFORE AFTER

Drawings and images are digested from the PNG file that kx-convert makes of them. A list has one line a page,
"FOLDER/FILE PAGE PIXELS TEXT". A file's NAME.password, where there is one, is used. --compare prints each page
whose pixels or text differ, and the files that are in only one list, and exits 1 if there are any.
"""

import argparse
import concurrent.futures
import hashlib
import os
import pathlib
import subprocess
import sys
import tempfile


def hash_file(binary, dpi, pages, path):
    if path.suffix.lower() != ".pdf":
        return hash_drawing(os.path.join(os.path.dirname(binary), "kx-convert"), dpi, path)
    command = [binary, "-r", str(dpi)]
    if pages:
        command += ["-n", str(pages)]
    password = path.with_suffix(".password")
    if password.exists():
        command += ["-p", password.read_text().strip()]
    try:
        run = subprocess.run(command + [str(path)], capture_output=True, text=True, errors="replace", timeout=120)
        lines = run.stdout.splitlines() or ["open error"]
    except subprocess.TimeoutExpired:
        lines = ["timeout"]
    return ["%s %s" % (name_of(path), line) for line in lines]


def hash_drawing(convert, dpi, path):
    """An SVG drawing or an image is one page without text: the digest of the PNG file that kx-convert writes."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "page-%d.png")
        try:
            run = subprocess.run([convert, "-O", "resolution=%g" % dpi, str(path), out], capture_output=True, timeout=120)
            digest = hashlib.md5(pathlib.Path(folder, "page-1.png").read_bytes()).hexdigest() if run.returncode == 0 else "error"
        except subprocess.TimeoutExpired:
            digest = "timeout"
    return ["%s 1 %s -" % (name_of(path), digest)]


def name_of(path):
    """The folder is part of the name, since two folders may hold files of one name."""
    return "%s/%s" % (path.parent.name, path.name)


DOCUMENT_SUFFIXES = {".pdf", ".svg", ".png", ".bmp", ".jp2", ".jpf", ".jpg", ".jpeg", ".tif", ".tiff", ".gif", ".pnm",
                     ".pbm", ".pgm", ".ppm", ".jb2", ".jbig2"}


def is_document(path):
    """Reference pictures beside the documents (NAME.ref.png) are not documents themselves."""
    return path.is_file() and path.suffix.lower() in DOCUMENT_SUFFIXES and not path.name.endswith(".ref.png")


def read_list(path):
    pages = {}
    for line in pathlib.Path(path).read_text().splitlines():
        name, rest = line.split(" ", 1)
        key, _, digests = rest.partition(" ")
        pages[(name, key)] = digests
    return pages


def compare(before, after):
    a, b = read_list(before), read_list(after)
    changed = 0
    for key in sorted(a.keys() | b.keys()):
        old, new = a.get(key), b.get(key)
        if old == new:
            continue
        changed += 1
        if old is None or new is None:
            print("%s %s: only in %s" % (key[0], key[1], after if old is None else before))
            continue
        o, n = old.split(" "), new.split(" ")
        what = [kind for kind, x, y in zip(("pixels", "text"), o, n) if x != y] or ["result"]
        print("%s page %s: %s" % (key[0], key[1], " and ".join(what)))
    print("%d of %d pages differ" % (changed, len(a.keys() | b.keys())))
    return 1 if changed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default="build/release/bin")
    parser.add_argument("--dpi", type=float, default=72)
    parser.add_argument("--pages", type=int, default=0, help="only the first N pages of each file")
    parser.add_argument("--out")
    parser.add_argument("--compare", nargs=2, metavar=("BEFORE", "AFTER"))
    parser.add_argument("folders", nargs="*")
    args = parser.parse_args()
    if args.compare:
        return compare(*args.compare)
    if not args.out or not args.folders:
        parser.error("give --out and at least one folder")
    binary = os.path.join(args.bin, "kx-hashes")
    files = sorted(p for folder in args.folders for p in pathlib.Path(folder).iterdir() if is_document(p))
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        results = pool.map(lambda p: hash_file(binary, args.dpi, args.pages, p), files)
        lines = [line for result in results for line in result]
    pathlib.Path(args.out).write_text("\n".join(lines) + "\n")
    print("%d pages of %d files" % (len(lines), len(files)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
