"""The Dask pyramid's time: imagecore.dask.pyramid of a picture on a local
cluster of two worker processes (a scheduler and two workers on 127.0.0.1),
against one process writing the same pyramid (the tool), and the files of
both compared. Prints both times; give the load (uptime) with them.

    python3 bench/dask_pyramid.py PICTURE FOLDER [LAYOUT]
"""

import filecmp
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "python"))
os.environ.setdefault("IMAGECORE_LIBRARY", str(ROOT / "build" / "libimagecore.so.0"))

import imagecore.dask  # noqa: E402
from distributed import Client, LocalCluster  # noqa: E402


def same_trees(a: Path, b: Path) -> bool:
    files_a = sorted(p.relative_to(a) for p in a.rglob("*") if p.is_file())
    files_b = sorted(p.relative_to(b) for p in b.rglob("*") if p.is_file())
    return files_a == files_b and all(filecmp.cmp(a / f, b / f, shallow=False) for f in files_a)


def main() -> None:
    picture, folder = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    layout = sys.argv[3] if len(sys.argv) > 3 else "dz"
    one, two = folder / "one", folder / "two"
    for d in (one, two):
        shutil.rmtree(d, ignore_errors=True)
        d.mkdir(parents=True)
    start = time.monotonic()
    subprocess.run([str(ROOT / "build" / "image"), "-i", str(picture), "-quality", "75", "-tiles", layout,
                    str(one / "p")], check=True)
    alone = time.monotonic() - start
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None, silence_logs=40) as cluster, Client(cluster) as client:
        start = time.monotonic()
        imagecore.dask.pyramid(picture, layout, two / "p", client, quality=75)
        spread = time.monotonic() - start
    print(f"one process: {alone:.2f} s; imagecore.dask.pyramid on two workers: {spread:.2f} s; "
          f"the same files: {same_trees(one, two)}")
    shutil.rmtree(one)
    shutil.rmtree(two)


if __name__ == "__main__":
    main()
