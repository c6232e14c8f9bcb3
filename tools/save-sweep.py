#!/usr/bin/env python3
"""Saves every PDF file of some folders in several ways and checks each result with qpdf.

    tools/save-sweep.py [--bin build/release/bin] [--modes LIST] [--jobs N] [--keep FOLDER] FOLDER...

Only the files that qpdf passes (with or without warnings) take part. Each is saved by kx-clean in each mode; an
incremental save goes to a copy of the file and keeps all its pages, which rewrites the catalog and so appends a
section. A saved file fails when qpdf finds errors, when it finds warnings that the original did not have, when a
linearized file has any warning, when an incremental save appended nothing, or when its first page no longer draws and
extracts as the original's (kx-hashes at 72 dpi); files that cannot be saved incrementally (repaired ones, for example)
are counted apart. Prints the failures, a count for each mode, and exits 1 if there are
failures. --keep keeps the failed files there.
"""

import argparse
import concurrent.futures
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

MODES = ["garbage=4,compress", "incremental", "linearize", "decompress"]
QPDF_WARNINGS = 3
REFUSED = "refused"  # An incremental save of a file that has to be written whole, such as a repaired one.


def qpdf_check(path):
    try:
        run = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True, timeout=300)
    except subprocess.TimeoutExpired:
        return 2, "timeout"
    lines = [line for line in (run.stdout + run.stderr).splitlines() if "WARNING" in line or "error" in line.lower()]
    return run.returncode, "; ".join(lines[:3])


def password_of(path):
    """The password in the file's NAME.password, or None when there is none."""
    secret = path.with_suffix(".password")
    return secret.read_text().strip() if secret.exists() else None


def first_page(binary, path, password):
    """The digests of the pixels and text of page 1, as kx-hashes prints them."""
    command = [binary, "-r", "72", "-n", "1"] + (["-p", password] if password else []) + [str(path)]
    try:
        run = subprocess.run(command, capture_output=True, text=True, errors="replace", timeout=300)
    except subprocess.TimeoutExpired:
        return "timeout"
    return run.stdout.strip() or "open error"


def save(binary, source, mode, target):
    """Returns None when the save worked, or what went wrong."""
    password = password_of(source)
    command = [binary] + (["-p", password] if password is not None else [])
    if mode == "incremental":
        shutil.copyfile(source, target)
        command += ["-O", mode, str(target), str(target), "1-N"]
    else:
        command += ["-O", mode, str(source), str(target)]
    try:
        run = subprocess.run(command, capture_output=True, text=True, timeout=300)
    except subprocess.TimeoutExpired:
        return "timeout"
    if run.returncode != 0:
        message = (run.stderr.strip().splitlines() or ["status %d" % run.returncode])[-1]
        return REFUSED if "Can't do incremental writes" in message else "kx-clean: " + message
    if mode == "incremental" and target.stat().st_size <= source.stat().st_size:
        return "nothing appended"
    return None


def sweep_file(binary, modes, keep, path):
    """Returns the original's qpdf status and, for each mode, None or the failure."""
    status, _ = qpdf_check(path)
    if status not in (0, QPDF_WARNINGS):
        return status, {}
    hashes = str(pathlib.Path(binary).parent / "kx-hashes")
    password = password_of(path)
    original_page = first_page(hashes, path, password)
    results = {}
    with tempfile.TemporaryDirectory() as folder:
        for mode in modes:
            target = pathlib.Path(folder) / ("%s.%s.pdf" % (path.stem, mode.replace(",", "-").replace("=", "")))
            problem = save(binary, path, mode, target)
            if problem is None:
                saved, found = qpdf_check(target)
                if saved not in (0, QPDF_WARNINGS):
                    problem = "qpdf status %d: %s" % (saved, found)
                elif saved == QPDF_WARNINGS and (status == 0 or mode == "linearize"):
                    problem = "qpdf warnings: " + found
                elif first_page(hashes, target, password) != original_page:
                    problem = "page 1 differs"
            if problem and problem != REFUSED and keep and target.exists():
                shutil.copyfile(target, pathlib.Path(keep) / target.name)
            results[mode] = problem
    return status, results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default="build/release/bin")
    parser.add_argument("--modes", default=";".join(MODES), help="separated by semicolons")
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    parser.add_argument("--keep")
    parser.add_argument("folders", nargs="+")
    args = parser.parse_args()

    binary = str(pathlib.Path(args.bin) / "kx-clean")
    modes = args.modes.split(";")
    files = sorted(path for folder in args.folders for path in pathlib.Path(folder).glob("*.pdf"))
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        outcomes = list(pool.map(lambda path: sweep_file(binary, modes, args.keep, path), files))

    checked = [(path, results) for path, (status, results) in zip(files, outcomes) if status in (0, QPDF_WARNINGS)]
    failures = 0
    for path, results in checked:
        for mode, problem in results.items():
            if problem and problem != REFUSED:
                failures += 1
                print("%s [%s]: %s" % (path.name, mode, problem))
    print("%d of %d files pass qpdf --check" % (len(checked), len(files)))
    for mode in modes:
        passed = sum(1 for _, results in checked if results.get(mode) is None)
        refused = sum(1 for _, results in checked if results.get(mode) == REFUSED)
        print("%-20s %d of %d still pass%s" % (mode, passed, len(checked) - refused,
                                               " (%d refused)" % refused if refused else ""))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
