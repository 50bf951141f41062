#!/usr/bin/env python3
"""Benchmarks of the Python package, each against what it should beat:

1. per call, the package's own cost (a call on a 1 x 1 picture) against the
   operation's time on a 2 MP picture: below 5 %;
2. a 24 MP array through imagecore, Pillow and scikit-image: Gaussian blur,
   Sobel edges, resizing to half: imagecore at least 5 x faster than each;
3. 200 pictures of 2 MP through -blur 3 -edgeDetect 100: imagecore.batch with
   8 workers against 1 (at least 6 x), and a LocalCluster of 4 workers
   against 1 (at least 3.5 x).

Run after the build, with the Python that has NumPy, Pillow, scikit-image and
Dask (Debian's /usr/bin/python3):

    IMAGECORE_LIBRARY=build/libimagecore.so.0 PYTHONPATH=python /usr/bin/python3 bench/python_bench.py

--quick runs fewer repetitions and 40 pictures instead of 200; --only
overhead,compare,batch,dask picks parts; --folder puts the batch pictures
elsewhere. Each figure is the median of its runs. The figures are printed as
tables.
"""

from __future__ import annotations

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path
from typing import Callable, List

import numpy as np

import imagecore
import imagecore.batch

CHAIN = "-blur 3 -edgeDetect 100"


def median_of(repeats: int, run: Callable[[], object], setup: Callable[[], object] = lambda: None) -> float:
    """The median time of `repeats` runs: the machine may be shared, and the
    median is what a run there takes, neither its luckiest nor its worst."""
    times = []
    for _ in range(repeats):
        arg = setup()
        start = time.perf_counter()
        run() if arg is None else run(arg)  # type: ignore[operator]
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def picture(width: int, height: int, seed: int = 1) -> np.ndarray:
    """A photo-like RGBA array: smooth gradients, a few shapes, some noise."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    a = np.empty((height, width, 4), np.uint8)
    a[..., 0] = (127 + 120 * np.sin(x / 97.0 + seed)).astype(np.uint8)
    a[..., 1] = (127 + 120 * np.cos(y / 71.0)).astype(np.uint8)
    a[..., 2] = ((x + y) * 255 / (width + height)).astype(np.uint8)
    a[..., 3] = 255
    cx, cy = width * 0.4, height * 0.6
    disc = (x - cx) ** 2 + (y - cy) ** 2 < (min(width, height) / 4) ** 2
    a[disc, :3] = (230, 40, 30)
    a[..., :3] = np.clip(a[..., :3].astype(np.int16) + rng.integers(-12, 13, (height, width, 3)), 0, 255)
    return a


def overhead(repeats: int) -> List[str]:
    big = imagecore.from_array(picture(1732, 1155))  # 2.0 MP
    tiny = imagecore.Image(1, 1)
    # Each operation's plan is run (.width) in the time: a method alone only plans.
    ops = [
        ("brightness(1.2)", lambda i: i.brightness(1.2).width),
        ("gamma(2.2)", lambda i: i.gamma(2.2).width),
        ("blur(3)", lambda i: i.blur(3).width),
        ("edge_detect(100)", lambda i: i.edge_detect(100).width),
        ("sharpen()", lambda i: i.sharpen().width),
        ("apply('-blur 3 -edgeDetect 100')", lambda i: i.apply(CHAIN).width),
    ]
    rows = ["| call | 2 MP | a 1 x 1 picture (the package's cost) | share |", "|---|---|---|---|"]
    for name, op in ops:
        work = median_of(repeats, op, lambda: big.copy()) - median_of(repeats, lambda i: None, lambda: big.copy())
        calls = 2000
        cost = median_of(repeats, lambda: [op(tiny) for _ in range(calls)]) / calls
        rows.append(f"| `{name}` | {work * 1e3:.2f} ms | {cost * 1e6:.1f} µs | {100 * cost / work:.3f} % |")
    return rows


def compare(repeats: int) -> List[str]:
    from PIL import Image as PILImage
    from PIL import ImageFilter

    try:
        import skimage.filters
        import skimage.transform
    except ImportError:
        skimage = None  # noqa: F841
        have_skimage = False
    else:
        have_skimage = True

    a = picture(6000, 4000)  # 24 MP
    img = imagecore.from_array(a)
    pil = PILImage.fromarray(a, "RGBA")
    rgb = a[..., :3]
    gray = (rgb.astype(np.float32) @ np.array([0.299, 0.587, 0.114], np.float32)) / 255

    def copy_of_img():
        return img.copy()

    copy_time = median_of(repeats, lambda i: None, copy_of_img)
    # Like for like: -blur N is an N x N Gaussian of sigma floor(N / 2) / 2, so
    # its radius N // 2 is two sigmas. Pillow's GaussianBlur takes that sigma
    # (it approximates the Gaussian by box filters, at a cost that does not
    # grow with it); scikit-image gets the same sigma and truncate=2, which
    # makes its kernel the same N taps a side.
    def blur_case(mask):
        sigma = (mask // 2) / 2
        return (
            f"Gaussian blur, {mask} x {mask}, sigma {sigma:g}",
            lambda: median_of(repeats, lambda i: i.blur(mask).width, copy_of_img) - copy_time,
            lambda: median_of(repeats, lambda: pil.filter(ImageFilter.GaussianBlur(sigma))),
            (lambda: median_of(max(1, repeats // 3), lambda: skimage.filters.gaussian(
                rgb, sigma=sigma, truncate=2.0, channel_axis=-1, preserve_range=True))) if have_skimage else None,
        )

    # Pillow has no Sobel operator: its two 3 x 3 masks as two Kernel filters
    # on the RGB picture (without the magnitude and threshold that ours adds).
    pil_rgb = pil.convert("RGB")
    sobel_x = ImageFilter.Kernel((3, 3), (-1, 0, 1, -2, 0, 2, -1, 0, 1), scale=1, offset=128)
    sobel_y = ImageFilter.Kernel((3, 3), (1, 2, 1, 0, 0, 0, -1, -2, -1), scale=1, offset=128)

    cases = [
        blur_case(3),
        blur_case(5),
        blur_case(9),
        (
            "Sobel edges (ours: RGB, magnitude, threshold; Pillow: both masks on RGB; scikit-image: sobel of the gray)",
            lambda: median_of(repeats, lambda i: i.edge_detect(100).width, copy_of_img) - copy_time,
            lambda: median_of(repeats, lambda: (pil_rgb.filter(sobel_x), pil_rgb.filter(sobel_y))),
            (lambda: median_of(max(1, repeats // 3), lambda: skimage.filters.sobel(gray))) if have_skimage else None,
        ),
        (
            "resize to half (bilinear / hat)",
            lambda: median_of(repeats, lambda i: i.sampling(1).size(3000, 2000).width, copy_of_img) - copy_time,
            lambda: median_of(repeats, lambda: pil.resize((3000, 2000), PILImage.BILINEAR)),
            (lambda: median_of(max(1, repeats // 3), lambda: skimage.transform.resize(rgb, (2000, 3000), order=1,
                                                                               anti_aliasing=False)))
            if have_skimage else None,
        ),
    ]
    rows = ["| 24 MP | imagecore | Pillow | × | scikit-image | × |", "|---|---|---|---|---|---|"]
    for name, ours, theirs, sk in cases:
        t_ours, t_pil = ours(), theirs()
        t_sk = sk() if sk else None
        sk_cells = f"{t_sk * 1e3:.0f} ms | {t_sk / t_ours:.1f}" if t_sk else "(not installed) | "
        rows.append(f"| {name} | {t_ours * 1e3:.1f} ms | {t_pil * 1e3:.1f} ms | {t_pil / t_ours:.1f} | {sk_cells} |")
    return rows


def make_pictures(folder: Path, count: int) -> List[str]:
    base = picture(1732, 1155)
    paths = []
    for i in range(count):
        path = folder / f"p{i:03d}.bmp"
        a = np.roll(base, 7 * i, axis=1)
        imagecore.from_array(a).write(path)
        paths.append(str(path))
    return paths


def batch(repeats: int, count: int, folder: Path, inputs: List[str]) -> List[str]:
    rows = ["| batch.run, " + f"{count} x 2 MP, `{CHAIN}` | time | files/s | × one |", "|---|---|---|---|"]
    base = None
    for workers in (1, 8):
        out = folder / f"out-{workers}"

        def once():
            shutil.rmtree(out, ignore_errors=True)
            summary = imagecore.batch.run(inputs, CHAIN, out, workers=workers, progress=False)
            assert summary.ok, str(summary)

        t = median_of(max(1, repeats // 3), once)
        shutil.rmtree(out, ignore_errors=True)
        base = base or t
        rows.append(f"| {workers} worker{'s' if workers > 1 else ''} | {t:.2f} s | {count / t:.1f} | {base / t:.2f} |")
    return rows


def dask(repeats: int, count: int, folder: Path, inputs: List[str]) -> List[str]:
    import imagecore.dask
    from distributed import Client, LocalCluster

    rows = [f"| LocalCluster, {count} x 2 MP, `{CHAIN}` | time | files/s | × one |", "|---|---|---|---|"]
    base = None
    for workers in (1, 4):
        with LocalCluster(n_workers=workers, threads_per_worker=1, host="127.0.0.1", dashboard_address=None,
                          silence_logs=40) as cluster, Client(cluster) as client:
            out = folder / f"dask-{workers}"

            def once():
                shutil.rmtree(out, ignore_errors=True)
                summary = imagecore.dask.run(inputs, CHAIN, out, client, progress=False)
                assert summary.ok, str(summary)

            once()  # the workers load the package and the library
            t = median_of(max(1, repeats // 3), once)
            shutil.rmtree(out, ignore_errors=True)
        base = base or t
        rows.append(f"| {workers} worker{'s' if workers > 1 else ''} | {t:.2f} s | {count / t:.1f} | {base / t:.2f} |")
    return rows


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="fewer repetitions, 40 pictures")
    parser.add_argument("--only", default="overhead,compare,batch,dask")
    parser.add_argument("--folder", help="where the pictures of the batch parts go (default: the temporary folder); "
                        "every result is written to disk and synced, so on a busy or slow disk its bandwidth "
                        "bounds the batch figures: /dev/shm measures the work alone")
    args = parser.parse_args()
    parts = set(args.only.split(","))
    repeats = 3 if args.quick else 9
    count = 40 if args.quick else 200
    print(f"imagecore {imagecore.version()} ({imagecore.library_path}), Python {sys.version.split()[0]}, "
          f"NumPy {np.__version__}, {len(os.sched_getaffinity(0)) if hasattr(os, 'sched_getaffinity') else os.cpu_count()} CPUs")
    if "overhead" in parts:
        print("\n" + "\n".join(overhead(repeats)))
    if "compare" in parts:
        print("\n" + "\n".join(compare(repeats)))
    if parts & {"batch", "dask"}:
        with tempfile.TemporaryDirectory(prefix="imagecore-bench-", dir=args.folder) as name:
            folder = Path(name)
            (folder / "in").mkdir()
            inputs = make_pictures(folder / "in", count)
            if "batch" in parts:
                print("\n" + "\n".join(batch(repeats, count, folder, inputs)))
            if "dask" in parts:
                print("\n" + "\n".join(dask(repeats, count, folder, inputs)))


if __name__ == "__main__":
    main()
