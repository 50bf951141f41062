"""Many files through one chain on a Dask cluster (``dask.distributed``),
and the pyramid of one picture too big for one machine (:func:`pyramid`).

    from dask.distributed import Client
    import imagecore.dask
    with Client("tcp://scheduler:8786") as client:
        summary = imagecore.dask.run(paths, "-blur 3 -edgeDetect 100", "/shared/out", client)

One task per file (or per ``group_size`` files); each worker reads its files
and writes the results itself, so the input and output paths must mean the
same files on every worker (a shared file system). Only the outcomes travel
back: what was written, and each failure with its message. Every library
call on a worker runs on the calling worker thread alone, so a worker with N
threads keeps N CPUs busy.
"""

from __future__ import annotations

import os
import shutil
import tempfile
from pathlib import Path
from typing import Any, Iterable, List, Optional, Tuple, Union

from . import _work
from ._image import check_quality
from .batch import Chain, Progress, Summary, summarize


def run(
    inputs: Iterable[Union[str, os.PathLike]],
    chain: Chain,
    output_dir: Union[str, os.PathLike],
    client: Any,
    format: Optional[str] = None,
    *,
    group_size: int = 1,
    progress: Optional[bool] = None,
    quality: Optional[int] = None,
    lossless: bool = False,
) -> Summary:
    """Runs ``chain`` over every input on the cluster of ``client`` (a
    ``dask.distributed.Client``) and writes the results to ``output_dir``
    under the inputs' names, with the extension of ``format`` (default: the
    input's own). Returns a :class:`imagecore.batch.Summary`; a file that
    fails, or a task whose worker is lost, is in ``failed`` with its reason.
    ``quality`` and ``lossless`` are as in :func:`imagecore.batch.run`.
    """
    from distributed import as_completed

    check_quality(quality, lossless)
    if group_size < 1:
        raise ValueError(f"group_size must be at least 1, not {group_size}")
    words = _work.words(chain)
    inputs = [os.fspath(p) for p in inputs]
    # Made here as well as on the workers: a local cluster shares this folder.
    Path(output_dir).mkdir(parents=True, exist_ok=True)
    jobs, outcomes = _work.plan(inputs, output_dir, format)
    groups = [jobs[i : i + group_size] for i in range(0, len(jobs), group_size)]
    bar = Progress(len(inputs), None, progress)
    if outcomes:
        bar.step(failed=len(outcomes), count=len(outcomes))
    futures = client.map(_process_on_worker, groups, words=words, output_dir=os.fspath(output_dir), pure=False,
                         quality=quality, lossless=lossless)
    group_of = {future.key: group for future, group in zip(futures, groups)}
    for future in as_completed(futures):
        group = group_of[future.key]
        try:
            result: List[_work.Outcome] = future.result()
        except Exception as e:  # a lost worker, a task that could not run
            result = [(source, None, f"task failed: {e or type(e).__name__}") for source, _ in group]
        outcomes.extend(result)
        bar.step(failed=sum(1 for o in result if o[2] is not None), count=len(result))
    summary = summarize(outcomes, inputs)
    bar.finish(summary)
    return summary


def _process_on_worker(group, words, output_dir, quality=None, lossless=False):
    Path(output_dir).mkdir(parents=True, exist_ok=True)
    return _work.process(group, words, quality, lossless)


def _layout_shape(layout: str, tile_size: int, tile_overlap: int) -> Tuple[int, int]:
    """The tile's side and overlap as -tiles takes them (0 and -1: the layout's)."""
    tile = tile_size or (254 if layout == "dz" else 256)
    overlap = tile_overlap if tile_overlap >= 0 else (1 if layout == "dz" else 0)
    return tile, overlap


def _entries(layout: str, name: str) -> List[Path]:
    """What the pyramid named name consists of, beside it."""
    base = Path(name)
    if layout == "dz":
        return [base.with_name(base.name + ".dzi"), base.with_name(base.name + "_files")]
    return [base]


def _levels(layout: str, width: int, height: int, tile: int) -> int:
    count = 1
    limit = 1 if layout == "dz" else tile
    while width > limit or height > limit:
        width, height, count = (width + 1) // 2, (height + 1) // 2, count + 1
    return count


def _band_on_worker(source, band_file, words):
    from ._image import run_file

    run_file(source, band_file, words)
    return band_file


def _top_on_worker(bands, words):
    import numpy as np

    from ._image import from_array, read

    rows = [np.asarray(read(path))[first:last] for path, first, last in bands]
    level = from_array(np.ascontiguousarray(np.concatenate(rows)))
    level.apply(words)


def pyramid(
    source: Union[str, os.PathLike],
    layout: str,
    name: Union[str, os.PathLike],
    client: Any,
    *,
    tile_size: int = 0,
    tile_overlap: int = -1,
    tile_format: str = "jpeg",
    quality: Optional[int] = None,
    band_levels: Optional[int] = None,
) -> None:
    """Writes the pyramid of the picture in ``source`` as ``-tiles layout
    name`` would (layouts "dz", "zoomify", "google" and "iiif"; the same
    settings as :meth:`imagecore.Image.tiles`), on the cluster of ``client``:
    the same files, byte for byte.

    The base level is split into bands of rows, each a task: a worker reads
    its band (and the margin the overlap needs) by region from ``source``,
    writes the tiles of the lowest ``band_levels`` levels that its rows hold,
    and keeps its rows halved that many times. One last task gathers those
    into the level above and writes the rest of the pyramid from it, then
    the descriptor. ``source``, ``name`` and the folder beside ``name`` must
    mean the same files on every worker (a shared file system). Nothing may
    stand where the pyramid goes; a pyramid that fails is removed whole.
    """
    from ._image import check_quality, picture_size

    check_quality(quality)
    # Absolute: a worker's own folder is not this one.
    source, name = os.path.abspath(os.fspath(source)), os.path.abspath(os.fspath(name))
    if layout not in ("dz", "zoomify", "google", "iiif"):
        raise ValueError(f"imagecore.dask.pyramid: no such layout {layout!r} (dz zoomify google iiif)")
    if name.lower().endswith(".zip"):
        raise ValueError("imagecore.dask.pyramid writes folders, not a .zip")
    for entry in _entries(layout, name):
        if os.path.lexists(entry):
            raise FileExistsError(f"{entry} exists; a pyramid is written only where nothing stands")
    width, height = picture_size(source)
    tile, overlap = _layout_shape(layout, tile_size, tile_overlap)
    levels = _levels(layout, width, height, tile)
    if band_levels is None:
        # As many as leave at least two bands; the level they meet at is small.
        band_levels = 0
        while band_levels + 1 < levels and (tile << (band_levels + 1)) * 2 <= height:
            band_levels += 1
    if not 0 <= band_levels < levels:
        raise ValueError(f"band_levels must be 0..{levels - 1}, not {band_levels}")
    settings = ["-tile-size", str(tile), "-tile-overlap", str(overlap), "-tile-format", tile_format]
    if quality is not None:
        settings += ["-quality", str(quality)]
    scratch = Path(tempfile.mkdtemp(prefix=f".{Path(name).name}.dask-", dir=Path(name).parent or "."))
    try:
        if band_levels == 0:
            # One band: the whole pyramid in one task.
            whole = settings + ["-tiles", layout, name, "-halve", "31"]
            client.submit(_band_on_worker, source, str(scratch / "rest.pam"), whole, pure=False).result()
            return
        band = tile << band_levels
        margin = overlap << band_levels
        futures, bands = [], []
        for index, top in enumerate(range(0, height, band)):
            bottom = min(height, top + band)
            start, end = max(0, top - margin), min(height, bottom + margin)
            words = ["-crop", "0", str(start), str(width), str(end - start)] + settings + [
                "-tile-part", "0", str(band_levels - 1), str(start), str(top), str(bottom), str(width), str(height),
                "-tiles", layout, name, "-halve", str(band_levels)]
            band_file = str(scratch / f"band-{index}.pam")
            futures.append(client.submit(_band_on_worker, source, band_file, words, pure=False))
            scale = 1 << band_levels
            first = top // scale - start // scale
            bands.append((band_file, first, first + (bottom - top + scale - 1) // scale))
        for future in futures:
            future.result()
        top_words = settings + ["-tile-part", str(band_levels), "-1", "0", "0", str(height), str(width), str(height),
                                "-tiles", layout, name]
        client.submit(_top_on_worker, bands, top_words, pure=False).result()
    except BaseException:
        for entry in _entries(layout, name):
            if entry.is_dir():
                shutil.rmtree(entry, ignore_errors=True)
            elif os.path.lexists(entry):
                os.unlink(entry)
        raise
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
