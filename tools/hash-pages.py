#!/usr/bin/env python3
"""Digests every page of a folder of PDF files, or compares two such lists.

    tools/hash-pages.py [--bin build/release/bin] [--dpi 72] [--pages N] --out LIST FOLDER...
    tools/hash-pages.py --compare BEFORE AFTER

A list has one line a page, "FILE PAGE PIXELS TEXT". A file's NAME.password, where there is one, is used. --compare
prints each page whose pixels or text differ, and the files that are in only one list, and exits 1 if there are any.
"""

import argparse
import concurrent.futures
import os
import pathlib
import subprocess
import sys


def hash_file(binary, dpi, pages, path):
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
    return ["%s %s" % (path.name, line) for line in lines]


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
    files = sorted(p for folder in args.folders for p in pathlib.Path(folder).glob("*.pdf"))
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        results = pool.map(lambda p: hash_file(binary, args.dpi, args.pages, p), files)
        lines = [line for result in results for line in result]
    pathlib.Path(args.out).write_text("\n".join(lines) + "\n")
    print("%d pages of %d files" % (len(lines), len(files)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
