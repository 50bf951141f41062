#!/usr/bin/env python3
"""The plotter recipe's lines against ImageMagick's: for each picture, the
share of black pixels and the median stroke width of

  image -canny 40 100 -negate -thin            (the README's recipe)
  image -canny 40 100 -negate                  (before thinning)
  image -blur 5 -edgeDetect 45 -negate         (the old recipe)
  convert -canny 0x1+10%+30% -negate           (ImageMagick's Canny)

A pixel's stroke width is the shorter of the black runs through it, along its
row and along its column; the median is over the black pixels.

    python3 bench/plotter_lines.py [--tool build/image] [--convert /usr/bin/convert-im6.q16] PICTURE.bmp ...

ImageMagick is a peer, not a dependency: apt-get install -y imagemagick.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile


def read_pgm(path):
    data = open(path, "rb").read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at : at + 1].isspace():
            at += 1
        end = at
        while not data[end : end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    magic, width, height, _ = fields
    if magic != b"P5":
        raise SystemExit(f"{path}: not a binary PGM")
    width, height = int(width), int(height)
    return width, height, data[at + 1 : at + 1 + width * height]


def measure(path):
    width, height, pixels = read_pgm(path)
    black = [[pixels[y * width + x] < 128 for x in range(width)] for y in range(height)]
    across = [[0] * width for _ in range(height)]
    for y in range(height):
        x = 0
        while x < width:
            if not black[y][x]:
                x += 1
                continue
            end = x
            while end < width and black[y][end]:
                end += 1
            for k in range(x, end):
                across[y][k] = end - x
            x = end
    widths = []
    for x in range(width):
        y = 0
        while y < height:
            if not black[y][x]:
                y += 1
                continue
            end = y
            while end < height and black[end][x]:
                end += 1
            widths.extend(min(end - y, across[k][x]) for k in range(y, end))
            y = end
    return len(widths) / (width * height), statistics.median(widths) if widths else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", default="build/image")
    parser.add_argument("--convert", default=shutil.which("convert-im6.q16") or "convert")
    parser.add_argument("pictures", nargs="+")
    args = parser.parse_args()
    runs = {
        "-canny 40 100 -negate -thin": lambda i, o: [args.tool, "-i", i, "-canny", "40", "100", "-negate", "-thin", "-o", o],
        "-canny 40 100 -negate": lambda i, o: [args.tool, "-i", i, "-canny", "40", "100", "-negate", "-o", o],
        "-blur 5 -edgeDetect 45 -negate": lambda i, o: [args.tool, "-i", i, "-blur", "5", "-edgeDetect", "45", "-negate", "-o", o],
        "convert -canny 0x1+10%+30% -negate": lambda i, o: [args.convert, i, "-colorspace", "gray", "-canny", "0x1+10%+30%", "-negate", o],
    }
    with tempfile.TemporaryDirectory() as folder:
        print(f"| picture | run | black | median stroke |\n|---|---|---|---|")
        for picture in args.pictures:
            for name, command in runs.items():
                out = os.path.join(folder, "out.pgm")
                done = subprocess.run(command(picture, out), capture_output=True)
                if done.returncode != 0:
                    print(f"| {os.path.basename(picture)} | {name} | failed: {done.stderr.decode().strip()} | |")
                    continue
                share, stroke = measure(out)
                print(f"| {os.path.basename(picture)} | `{name}` | {100 * share:.1f} % | {stroke} px |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
