#!/usr/bin/env python3
"""The lazy Python plans against the engine's own runner:

1. read(f).blur(3).edge_detect(100).write(g) against run_file(f, g, the same
   words), and against the picture decoded whole first (what a method that
   copies the picture costs): peak memory (each in a process of its own, its
   maximum resident set) and time;
2. a 256 x 256 crop of a 10000 x 10000 picture in memory, to its pixels
   (crop().tobytes()), against a copy of the whole picture cropped; and one
   of the chain's file, read by region where the reader can.

Run after the build, with Debian's /usr/bin/python3:

    IMAGECORE_LIBRARY=build/libimagecore.so.0 PYTHONPATH=python /usr/bin/python3 bench/python_lazy.py

--width/--height set the chain's picture (default 12000 x 8000, a PPM the
tool makes from the sample, which streams); --to the format written (bmp,
which streams; ppm picks its form from the colours, so holds the picture);
--folder where it goes.
"""

from __future__ import annotations

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import imagecore

ROOT = Path(__file__).resolve().parents[1]
WORDS = "-blur 3 -edgeDetect 100"

CASES = {
    "run_file": "imagecore.run_file(src, dst, WORDS)",
    "lazy plan": "imagecore.read(src).blur(3).edge_detect(100).write(dst)",
    "decoded first": "img = imagecore.read(src); img.tobytes(); img.blur(3).edge_detect(100).write(dst)",
}


def one_process(case: str, source: Path, target: Path) -> tuple:
    script = (
        "import resource, sys, time, imagecore\n"
        f"src, dst, WORDS = sys.argv[1], sys.argv[2], {WORDS!r}\n"
        "start = time.perf_counter()\n"
        f"{CASES[case]}\n"
        "print(time.perf_counter() - start, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)\n"
    )
    done = subprocess.run([sys.executable, "-c", script, str(source), str(target)], capture_output=True,
                          text=True, check=True)
    seconds, kilobytes = done.stdout.split()
    return float(seconds), int(kilobytes) / 1024


def chain(folder: Path, width: int, height: int, runs: int, to: str) -> None:
    source = folder / f"big-{width}x{height}.ppm"
    if not source.exists():
        # In a process of its own: a child's peak counts its parent's at the fork.
        subprocess.run([sys.executable, "-c", "import sys, imagecore; imagecore.run_file(*sys.argv[1:])",
                        str(ROOT / "samples" / "coffee.bmp"), str(source), f"-sampling 1 -size {width} {height}"],
                       check=True)
    print(f"{width} x {height} PPM, {WORDS}, to {to.upper()}; median of {runs} runs each, alternating")
    figures = {case: [] for case in CASES}
    for _ in range(runs):
        for case in CASES:
            figures[case].append(one_process(case, source, folder / f"out.{to}"))
    expected = None
    print("| way | time s | peak MB |\n|---|---|---|")
    for case, runs_of in figures.items():
        print(f"| {case} | {statistics.median(t for t, _ in runs_of):.2f} | {statistics.median(m for _, m in runs_of):.0f} |")
    crops = []
    for _ in range(runs):
        start = time.perf_counter()
        imagecore.read(source).crop(width // 2, height // 2, 256, 256).tobytes()
        crops.append(time.perf_counter() - start)
    print(f"read(file).crop(256 x 256).tobytes(): {statistics.median(crops) * 1000:.1f} ms")
    for case in CASES:  # the same bytes every way
        one_process(case, source, folder / f"check.{to}")
        data = (folder / f"check.{to}").read_bytes()
        expected = expected or data
        assert data == expected, case


def crop(runs: int) -> None:
    big = imagecore.Image(10000, 10000)
    big.tobytes()

    def timed(make) -> float:
        times = []
        for _ in range(runs):
            start = time.perf_counter()
            make().tobytes()
            times.append(time.perf_counter() - start)
        return statistics.median(times) * 1000

    lazy = timed(lambda: big.crop(4000, 4000, 256, 256))
    whole = timed(lambda: big.copy().apply_in_place("-crop 4000 4000 256 256"))
    print(f"256 x 256 crop of 10000 x 10000 in memory, to its pixels, median of {runs}:")
    print(f"| way | ms |\n|---|---|\n| crop | {lazy:.3f} |\n| copy, then crop | {whole:.1f} |")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--width", type=int, default=12000)
    parser.add_argument("--height", type=int, default=8000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--to", default="bmp")
    parser.add_argument("--folder", type=Path)
    args = parser.parse_args()
    print(os.popen("uptime").read().strip())
    with tempfile.TemporaryDirectory(dir=args.folder) as folder:
        chain(Path(folder), args.width, args.height, args.runs, args.to)
    crop(max(args.runs, 20))


if __name__ == "__main__":
    main()
