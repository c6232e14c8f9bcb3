#!/usr/bin/env python3
"""Prints the table of speed marks for a folder of PDF files, each figure the median of several runs.

    benchmarks/bench.py [--bin build/release/bin] [--runs 5] [--pages-of DIR] [--before BIN] FOLDER

Every file is drawn at 150 dpi and has its text extracted; book.pdf, manual.pdf and paper.pdf (or else the largest
file) are also drawn on 1 and 8 threads, with the processor time that 8 threads take against 1, once with a document
for each thread and once from display lists of one document, and book.pdf through the counting allocator with a 32 MB
store. Files named in the marks are held to them. Times on a
shared machine drift, so each row gives the load average beside it, and ratios come from runs taken in turn. With
--pages-of, page 1 of every PDF file in DIR is drawn at 72 dpi and the ten slowest are listed. With --before BIN, the
codec files are also drawn by the programs of another build in turn with this one, and compared by processor time and
page faults, which a busy machine moves far less than wall time.
"""

import argparse
import os
import pathlib
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

DRAW_MARKS = {"book.pdf": 2, "manual.pdf": 3.5, "article.pdf": 4, "paper.pdf": 8}
TEXT_MARKS = {"book.pdf": 0.5}
CODEC_FILES = {"photos.pdf", "picture.pdf"}
CODEC_MARK = 1.4
# How many times as fast as the build before the last round of speed work photos.pdf is to be drawn.
BEFORE_MARKS = {"photos.pdf": 1.5}
THREADS = 8
THREAD_MARKS = {"book.pdf": 6, "manual.pdf": 6, "paper.pdf": 3.5}
# The benchmarks of context-benchmark, each on a fresh context, with their rows and marks.
FRESH_CONTEXT_MARKS_MS = [
    ("create_and_drop_context", "create and drop a context", 1),
    ("fresh_context_cmyk_fill", "a page with one DeviceCMYK fill at 150 dpi, fresh context", 2),
    ("fresh_context_cmyk_fills_in_four_intents", "the same in four rendering intents", 4),
    ("fresh_context_calrgb_group_mostly_transparent", "a page with a mostly transparent CalRGB group", 6),
]
STORE_MB = 32
MEMORY_MARK_MB = 64
FIRST_PAGE_MARK_S = 0.3

# Where the image codecs' time goes, as perf names it: the shared libraries and our own decoders.
CODEC_LIBRARIES = re.compile(r"^(libz|libdeflate|libjpeg|libopenjp2|libpng)")
CODEC_SYMBOLS = re.compile(r"jbig2|fax|lzw|run_length|dct|jpx|inflate", re.IGNORECASE)


def load():
    return "%.1f" % os.getloadavg()[0]


def run(command):
    result = subprocess.run(command, capture_output=True, text=True, check=False)
    if result.returncode not in (0, 1) or not result.stdout.strip():
        sys.exit("%s failed: %s" % (" ".join(map(str, command)), result.stderr.strip()[-500:]))
    return result.stdout.split()


def pages_and_ms(bin_dir, work, path, threads=None, sharing="documents"):
    command = [bin_dir / "kx-pages", work, path] + ([str(threads), sharing] if threads else [])
    pages, ms = run(command)
    return int(pages), float(ms)


def median_per_page(bin_dir, work, path, runs):
    figures = []
    for _ in range(runs):
        pages, ms = pages_and_ms(bin_dir, work, path)
        figures.append(ms / max(pages, 1))
    return statistics.median(figures)


def codec_ratio(bin_dir, path):
    """The whole time over the time inside the codecs, from one profile: None without perf, infinite without codecs."""
    if not shutil.which("perf"):
        return None
    with tempfile.TemporaryDirectory() as scratch:
        data = pathlib.Path(scratch) / "perf.data"
        recorded = subprocess.run(["perf", "record", "-q", "-F", "4000", "-o", data, bin_dir / "kx-pages", "draw", path],
                                  capture_output=True, check=False)
        if recorded.returncode != 0:
            return None
        report = subprocess.run(["perf", "report", "-i", data, "--no-children", "-g", "none", "--sort", "dso,symbol",
                                 "--stdio", "-q"], capture_output=True, text=True, check=False).stdout
    total = codec = 0.0
    for line in report.splitlines():
        fields = line.split()
        if len(fields) < 3 or not fields[0].endswith("%"):
            continue
        share = float(fields[0].rstrip("%"))
        total += share
        library, symbol = fields[1], " ".join(fields[3:])
        if CODEC_LIBRARIES.match(library) or CODEC_SYMBOLS.search(symbol):
            codec += share
    return total / codec if codec else float("inf")


def children_usage():
    """The processor seconds and the page faults of the finished children so far."""
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime, usage.ru_minflt + usage.ru_majflt


def against_before(bin_dir, before_dir, path, runs):
    """The medians of the processor time and the page faults of drawing `path`, with each build in turn."""
    figures = {before_dir: [], bin_dir: []}
    for _ in range(runs):
        for directory, taken in figures.items():
            start = children_usage()
            pages_and_ms(directory, "draw", path)
            end = children_usage()
            taken.append((end[0] - start[0], end[1] - start[1]))
    (cpu_before, faults_before), (cpu_after, faults_after) = (
        (statistics.median(c for c, _ in taken), statistics.median(f for _, f in taken))
        for taken in figures.values())
    return cpu_before, faults_before, cpu_after, faults_after


def children_cpu_seconds():
    times = os.times()
    return times.children_user + times.children_system


def thread_ratio(bin_dir, path, runs, sharing):
    """The medians of the wall time of one thread over that of THREADS, and of their processor time the other way,
    with the pages shared out in the way `sharing` names (see kx-pages)."""
    ratios, cpu_ratios = [], []
    for _ in range(runs):
        start = children_cpu_seconds()
        _, one = pages_and_ms(bin_dir, "draw", path, 1, sharing)
        middle = children_cpu_seconds()
        _, many = pages_and_ms(bin_dir, "draw", path, THREADS, sharing)
        end = children_cpu_seconds()
        ratios.append(one / many)
        cpu_ratios.append((end - middle) / (middle - start) if middle > start else float("nan"))
    return statistics.median(ratios), statistics.median(cpu_ratios)


def context_ms(bin_dir, runs):
    """The median milliseconds of each benchmark of context-benchmark, by name."""
    output = subprocess.run([bin_dir / "context-benchmark", "--benchmark_repetitions=%d" % runs,
                             "--benchmark_report_aggregates_only=true"], capture_output=True, text=True,
                            check=True).stdout
    units = {"ns": 1e-6, "us": 1e-3, "ms": 1, "s": 1e3}
    times = {}
    for line in output.splitlines():
        fields = line.split()
        if len(fields) < 3 or fields[2] not in units:
            continue
        # One repetition gives no aggregates, only the run itself.
        name = fields[0].removesuffix("_median")
        if fields[0].endswith("_median") or name not in times:
            times[name] = float(fields[1]) * units[fields[2]]
    return times


def memory_mb(bin_dir, path):
    overall, lowest, highest = run([bin_dir / "kx-memory", path, str(STORE_MB)])
    return float(overall), float(lowest), float(highest)


def first_pages(bin_dir, folder):
    """Seconds to draw page 1 of each PDF file at 72 dpi, slowest first."""
    times = []
    with tempfile.TemporaryDirectory() as scratch:
        output = pathlib.Path(scratch) / "page-%d.pnm"
        for path in sorted(folder.glob("*.pdf")):
            start = time.monotonic()
            subprocess.run([bin_dir / "kx-convert", "-O", "resolution=72", path, output, "1"], capture_output=True,
                           check=False)
            times.append((time.monotonic() - start, path.name))
    return sorted(times, reverse=True)


def verdict(value, mark, most=True):
    if value is None:
        return "not measured"
    return "met" if (value <= mark if most else value >= mark) else "not met"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder", type=pathlib.Path)
    parser.add_argument("--bin", type=pathlib.Path, default=pathlib.Path("build/release/bin"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--pages-of", type=pathlib.Path)
    parser.add_argument("--before", type=pathlib.Path, help="the programs of a build to compare the codec files with")
    options = parser.parse_args()
    bin_dir = options.bin.resolve()
    files = sorted(options.folder.glob("*.pdf"))
    if not files:
        sys.exit("no PDF files in %s" % options.folder)

    def row(work, mark, figure, result):
        print("| %s | %s | %s | %s | %s |" % (work, mark, figure, result, load()), flush=True)

    print("| work | mark | measured | result | load |")
    print("|---|---|---|---|---|")
    for path in files:
        per_page = median_per_page(bin_dir, "draw", path, options.runs)
        mark = DRAW_MARKS.get(path.name)
        row("draw " + path.name, "%g ms a page" % mark if mark else "-", "%.2f ms a page" % per_page,
            verdict(per_page, mark) if mark else "-")
        if path.name in CODEC_FILES:
            ratio = codec_ratio(bin_dir, path)
            if ratio is None:
                figure = "no profile"
            else:
                figure = "no time in codecs" if ratio == float("inf") else "%.2f times" % ratio
            row("draw %s over its codecs" % path.name, "at most %g times" % CODEC_MARK, figure,
                "-" if ratio == float("inf") else verdict(ratio, CODEC_MARK))
            if options.before:
                cpu_before, faults_before, cpu_after, faults_after = against_before(
                    bin_dir, options.before.resolve(), path, options.runs)
                speed = cpu_before / cpu_after if cpu_after else float("inf")
                mark = BEFORE_MARKS.get(path.name)
                row("draw %s against %s" % (path.name, options.before),
                    "%g times as fast" % mark if mark else "-",
                    "%.2f times: %.0f ms of processor time and %d page faults, before %.0f ms and %d" %
                    (speed, cpu_after * 1e3, faults_after, cpu_before * 1e3, faults_before),
                    verdict(speed, mark, most=False) if mark else "-")
    for path in files:
        per_page = median_per_page(bin_dir, "text", path, options.runs)
        mark = TEXT_MARKS.get(path.name)
        row("text of " + path.name, "%g ms a page" % mark if mark else "-", "%.2f ms a page" % per_page,
            verdict(per_page, mark) if mark else "-")

    book = next((p for p in files if p.name == "book.pdf"), max(files, key=lambda p: p.stat().st_size))
    for path in [p for p in files if p.name in THREAD_MARKS] or [book]:
        mark = THREAD_MARKS.get(path.name, THREAD_MARKS["book.pdf"])
        for sharing, way in (("documents", "a document each"), ("lists", "lists of one document")):
            ratio, cpu = thread_ratio(bin_dir, path, options.runs, sharing)
            row("draw %s on %d threads, %s" % (path.name, THREADS, way), "%g times one thread" % mark,
                "%.2f times, in %.2f times the processor time" % (ratio, cpu), verdict(ratio, mark, most=False))
    times = context_ms(bin_dir, options.runs)
    for name, work, mark in FRESH_CONTEXT_MARKS_MS:
        ms = times.get(name)
        row(work, "%g ms" % mark, "%.3f ms" % ms if ms else "-", verdict(ms, mark))
    overall, lowest, highest = memory_mb(bin_dir, book)
    row("peak memory drawing %s, %d MB store" % (book.name, STORE_MB), "%d MB, flat from page 50" % MEMORY_MARK_MB,
        "%.1f MB; pages from 50 peak at %.1f to %.1f MB" % (overall, lowest, highest) if highest else
        "%.1f MB; fewer than 50 pages" % overall,
        verdict(overall, MEMORY_MARK_MB))
    if options.pages_of:
        times = first_pages(bin_dir, options.pages_of)
        row("page 1 of %d files in %s at 72 dpi" % (len(times), options.pages_of), "%g s" % FIRST_PAGE_MARK_S,
            "slowest %.2f s" % times[0][0], verdict(times[0][0], FIRST_PAGE_MARK_S))
        print("\nThe ten slowest first pages:")
        for seconds, name in times[:10]:
            print("  %6.2f s  %s" % (seconds, name))


if __name__ == "__main__":
    main()
