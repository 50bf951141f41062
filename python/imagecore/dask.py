"""Many files through one chain on a Dask cluster (``dask.distributed``).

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
from pathlib import Path
from typing import Any, Iterable, List, Optional, Union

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
