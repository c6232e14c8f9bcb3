#!/usr/bin/python3
"""Runs the example hosts of the native build and of the Windows build (under Wine) over a corpus, and compares.

usage: compare-windows.py [--native DIR] [--windows DIR] [--prefix DIR] [--out DIR] [--jobs N] CORPUS [NAME...]

For each PDF file in CORPUS/pdf, jbig2, bench and damaged: pages 1 to 3 at 72 dpi, their text, and a garbage=4,compress
save; for each file in CORPUS/images and CORPUS/svg, and each other one in damaged: its picture. Pixels, text and messages must be the same, and a save of
the Windows build must pass `qpdf --check` where the native one does. Pictures that differ are judged as the corpus's
score tool judges them, and written to --out beside each other.

Every difference is listed. Those in tools/windows-differences.txt are explained there, one a line as NAME KIND CAUSE;
any other, and any explained one that no longer happens, fails the run.
"""
import argparse
import importlib.machinery
import importlib.util
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
KNOWN = ROOT / "tools/windows-differences.txt"


def load_score(corpus):
    """The corpus's score tool, for its judgement of pictures, or None."""
    path = corpus.parent / "tools/score"
    if not path.exists():
        return None
    loader = importlib.machinery.SourceFileLoader("score", str(path))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("score", loader))
    loader.exec_module(module)
    return module


def host(build, name, *words):
    """Runs an example host; answers its status and its messages, with Windows line ends made plain."""
    if build == "windows":
        command = [ROOT / "platform/win32/wine.sh", args.prefix, args.windows / f"{name}.exe", *words]
    else:
        command = [args.native / name, *words]
    try:
        # Wine takes a name that starts with a slash on the drive of the current folder, which is / for this one.
        done = subprocess.run(command, capture_output=True, timeout=args.seconds, cwd="/")
    except subprocess.TimeoutExpired:
        return "hangs", ""
    messages = done.stderr.decode(errors="replace").replace("\r\n", "\n")
    return done.returncode, messages


def password_of(path):
    secret = path.with_suffix(".password")
    return secret.read_text() if secret.exists() else ""


def pixels(file):
    data = file.read_bytes()
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    if not header:
        return None
    import numpy as np

    return np.frombuffer(data, np.uint8, offset=header.end()).reshape(int(header[2]), int(header[1]), 3)


def compare_pictures(name, native, windows):
    """Nothing when the pictures are the same, else what differs."""
    if native.read_bytes() == windows.read_bytes():
        return None
    a, b = pixels(native), pixels(windows)
    if a is None or b is None or a.shape != b.shape:
        return "pictures of different sizes or kinds"
    import numpy as np

    off = abs(a.astype(int) - b).max(2)
    summary = f"{(off > 0).mean():.2%} of pixels off, by at most {off.max()}"
    if score:
        wrong, inked = score.visible_differences(b, a)
        if wrong.sum() / max(inked.sum(), 400) > 0.04:
            summary += ", visibly"
    args.out.mkdir(parents=True, exist_ok=True)
    marked = np.where((off > 0)[..., None], np.uint8([255, 0, 0]), a // 4 + 191)
    if score:
        score.write_png(args.out / f"{name}.png", np.hstack([a, b, marked]))
    return summary


def run_both(job, path, scratch, *words):
    """Runs `words`, in which OUT stands for a file or folder in the scratch folder, with each build."""
    results = {}
    for build in ("native", "windows"):
        out = scratch / build
        out.mkdir()
        status, messages = host(build, job, *[str(out) + w[3:] if w.startswith("OUT") else w for w in words])
        results[build] = status, messages.replace(str(out), "OUT")
    return results


def differences_of(path):
    """The differences for one file, as (KIND, DETAIL) pairs."""
    found = []
    with tempfile.TemporaryDirectory() as folder:
        scratch = Path(folder)
        is_pdf = path.suffix == ".pdf"
        password = ["-p", password_of(path)] if is_pdf else []
        pages = "1-3" if is_pdf else "1"
        jobs = [("pages", "kx-convert", *password, "-O", "resolution=72", str(path), "OUT/%d.ppm", pages)]
        if is_pdf:
            jobs.append(("text", "kx-convert", *password, str(path), "OUT/out.txt", pages))
            jobs.append(("save", "kx-clean", *password, "-O", "garbage=4,compress", str(path), "OUT/out.pdf"))
        for kind, job, *words in jobs:
            step = scratch / kind
            step.mkdir()
            results = run_both(job, path, step, *words)
            if results["native"] != results["windows"]:
                native, windows = results["native"], results["windows"]
                detail = f"status {native[0]} against {windows[0]}" if native[0] != windows[0] else "messages"
                lines = [line for line in windows[1].splitlines() if line not in native[1].splitlines()]
                found.append((f"{kind}-messages", f"{detail}: {(lines or [''])[0][:100]}"))
            native_files = sorted(p.name for p in (step / "native").iterdir())
            windows_files = sorted(p.name for p in (step / "windows").iterdir())
            if native_files != windows_files:
                found.append((kind, f"files {native_files} against {windows_files}"))
                continue
            for name in native_files:
                a, b = step / "native" / name, step / "windows" / name
                if kind == "pages":
                    difference = compare_pictures(f"{path.name}-{name}", a, b)
                    if difference:
                        found.append((kind, f"{name}: {difference}"))
                elif kind == "text" and a.read_bytes() != b.read_bytes():
                    found.append((kind, "the text differs"))
                elif kind == "save":
                    checks = [subprocess.run(["qpdf", f"--password={password[1]}", "--check", file],
                                             capture_output=True).returncode for file in (a, b)]
                    if checks[1] not in (0, checks[0]):
                        found.append((kind, f"qpdf --check gives {checks[1]}, and {checks[0]} for the native save"))
    return path.relative_to(args.corpus), found


def read_known():
    known = {}
    for line in KNOWN.read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            name, kind, cause = line.split(None, 2)
            known[name, kind] = cause
    return known


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    parser.add_argument("--native", type=Path, default=ROOT / "build/release/bin")
    parser.add_argument("--windows", type=Path, default=ROOT / "build/win32/bin")
    parser.add_argument("--prefix", type=Path, default=ROOT / "build/win32/wine", help="the Wine prefix")
    parser.add_argument("--out", type=Path, default=Path(tempfile.gettempdir()) / "kx-compare-windows")
    parser.add_argument("--seconds", type=int, default=120, help="time allowed for one run of a host")
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count()))
    parser.add_argument("corpus", type=Path)
    parser.add_argument("names", nargs="*", help="only files whose name holds one of these")
    args = parser.parse_args()
    args.corpus = args.corpus.resolve()
    score = load_score(args.corpus)

    files = sorted(p for folder in ("pdf", "jbig2", "bench") for p in (args.corpus / folder).glob("*.pdf"))
    files += sorted(p for folder in ("images", "svg") for p in (args.corpus / folder).iterdir() if ".ref." not in p.name)
    files += sorted((args.corpus / "damaged").iterdir())
    files = [p for p in files if not args.names or any(n in p.name for n in args.names)]
    known, seen, unexplained = read_known(), set(), 0
    with ThreadPoolExecutor(args.jobs) as pool:
        for name, found in pool.map(differences_of, files):
            for kind, detail in found:
                cause = known.get((str(name), kind))
                seen.add((str(name), kind))
                unexplained += cause is None
                print(f"{name} {kind}: {detail}\n    {cause or 'UNEXPLAINED'}", flush=True)
    stale = [key for key in known if key not in seen and (not args.names or any(n in key[0] for n in args.names))]
    for name, kind in stale:
        print(f"{name} {kind}: explained in {KNOWN.name}, but the same now")
    print(f"compare-windows: {len(files)} files, {len(seen)} differences, {unexplained} unexplained")
    sys.exit(1 if unexplained or stale else 0)
