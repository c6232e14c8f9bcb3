#!/usr/bin/env python3
"""Seeds and runs the fuzzers that `make fuzzers` has built. See docs/untrusted-input.md."""
import argparse
import json
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path
from typing import NamedTuple

import seeds

HERE = Path(__file__).resolve().parent
BUILD = HERE.parent / "build" / "fuzz"
SECONDS_FOR_ONE_INPUT = 20


class Target(NamedTuple):
    max_length: int
    dictionaries: str
    sources: str  # A pattern for the files under source/ whose lines the target is meant to reach.


TARGETS = {
    "archive": Target(8192, "archive", r"runtime/archive/(archive|catalog|tar|zip)\."),
    "cmap": Target(8192, "cmap", r"pdf/content/cmap/"),
    "content": Target(4096, "content", r"pdf/content/|render/"),
    "filters": Target(4096, "image", r"runtime/filters/(?!jbig2|leecher|concat)|support/fax_"),
    "icc": Target(16384, "icc", r"cms/"),
    "image": Target(8192, "image", r"graphics/readers/"),
    "jbig2": Target(4096, "jbig2", r"jbig2/"),
    "pdf": Target(32768, "pdf content", r"pdf/(file|content)/|render/|document/stext/"),
    "save": Target(32768, "pdf content", r"pdf/edit/save/"),
    "script": Target(1024, "script", r"script/"),
    "svg": Target(4096, "svg", r"document/svg/reader/|runtime/xml/"),
}


class Fuzzer:
    """A target's program, and its folder: seeds, what it has learnt (corpus), what it has found (faults) and its log."""

    def __init__(self, name):
        self.name = name
        self.target = TARGETS[name]
        self.program = BUILD / "bin" / f"{name}-fuzzer"
        self.folder = BUILD / "runs" / name
        for part in ("seeds", "corpus", "faults"):
            (self.folder / part).mkdir(parents=True, exist_ok=True)

    def run(self, seconds, extra_flags):
        """Answers whether the run was clean, and a line about it."""
        words = "".join((HERE / "dictionaries" / f"{name}.dict").read_text() for name in self.target.dictionaries.split())
        (self.folder / "dictionary").write_text(words)
        (self.folder / "default.profraw").unlink(missing_ok=True)
        flags = [f"-max_total_time={seconds}", f"-max_len={self.target.max_length}", f"-timeout={SECONDS_FOR_ONE_INPUT}",
                 "-dict=dictionary", "-artifact_prefix=faults/", "-close_fd_mask=2", "-print_final_stats=1"]
        regressions = HERE / "regressions" / self.name
        inputs = ["corpus", "seeds"] + ([regressions] if regressions.is_dir() else [])
        with open(self.folder / "log", "w") as log:
            status = subprocess.call([self.program, *flags, *extra_flags, *inputs], cwd=self.folder, stdout=log, stderr=log,
                                     env={"UBSAN_OPTIONS": "print_stacktrace=1", **os.environ})
        return status == 0, self.describe(status)

    def describe(self, status):
        log = (self.folder / "log").read_text(errors="replace")
        if status != 0:
            summary = re.findall(r"SUMMARY: .*", log)
            return f"FAULT, see {self.folder / 'log'}: {' '.join(summary)}"
        runs, seconds = re.search(r"Done (\d+) runs in (\d+) second", log).groups()
        edges = re.findall(r"cov: (\d+)", log)[-1]
        covered, total = self.line_coverage()
        return f"clean, {runs} runs in {seconds} s, {edges} edges, {covered} of {total} lines"

    def line_coverage(self):
        subprocess.run(["llvm-profdata", "merge", "-o", "profile", "default.profraw"], cwd=self.folder, check=True)
        report = subprocess.check_output(["llvm-cov", "export", "-summary-only", "-instr-profile=profile", self.program],
                                         cwd=self.folder, stderr=subprocess.DEVNULL)
        lines = [file["summary"]["lines"] for file in json.loads(report)["data"][0]["files"]
                 if re.search(f"source/({self.target.sources})", file["filename"])]
        return sum(line["covered"] for line in lines), sum(line["count"] for line in lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("targets", nargs="*", metavar="TARGET", help=f"of {', '.join(TARGETS)}; by default all")
    parser.add_argument("--corpus", type=Path, help="a folder of PDF, SVG and image files to take seeds from")
    parser.add_argument("--seconds", type=int, default=600, help="for each target; 0 only makes the seeds")
    parser.add_argument("--jobs", type=int, default=1, help="how many targets run at once")
    parser.add_argument("--flag", action="append", default=[], help="passed to libFuzzer, as --flag=-seed=1")
    options = parser.parse_args()
    if unknown := set(options.targets) - set(TARGETS):
        parser.error(f"no such target: {', '.join(unknown)}")

    fuzzers = {name: Fuzzer(name) for name in options.targets or TARGETS}
    for name, data in seeds.gather(options.corpus):
        if name in fuzzers and len(data) <= TARGETS[name].max_length:
            (fuzzers[name].folder / "seeds" / seeds.name_of(data)).write_bytes(data)
    if options.seconds == 0:
        return 0

    def run(fuzzer):
        clean, line = fuzzer.run(options.seconds, options.flag)
        print(f"{fuzzer.name}: {line}", flush=True)
        return clean

    with ThreadPoolExecutor(options.jobs) as pool:
        return 0 if all(list(pool.map(run, fuzzers.values()))) else 1


if __name__ == "__main__":
    sys.exit(main())
