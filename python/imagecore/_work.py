"""What batch and dask workers do with each file, and how they share the CPUs."""

from __future__ import annotations

import os
import sys
from pathlib import Path
from typing import Iterable, List, Optional, Sequence, Tuple

from . import _library, _templates
from ._image import picture_size, read, run_file, split_words

# Extensions for the format names that do not make their own.
_EXTENSIONS = {"jpeg": ".jpg", "tiff": ".tif"}

Outcome = Tuple[str, Optional[str], Optional[str]]  # input, output written, error message


def extension(format: Optional[str], source: Path) -> str:
    """The extension of an output: the named format's, or the input's own."""
    if format is None:
        return source.suffix or ".bmp"
    name = format.lower().lstrip(".")
    return _EXTENSIONS.get(name, "." + name)


def plan(inputs: Iterable[os.PathLike], output_dir: os.PathLike, format: Optional[str]) -> Tuple[List[Tuple[str, str]], List[Outcome]]:
    """Pairs every input with its output path; an input whose output would be
    the same file as an earlier one's fails instead of overwriting it."""
    jobs: List[Tuple[str, str]] = []
    refused: List[Outcome] = []
    taken = {}
    folder = Path(output_dir)
    for item in inputs:
        source = Path(item)
        target = folder / (source.stem + extension(format, source))
        key = os.path.normcase(str(target))
        if key in taken:
            refused.append((str(source), None, f"its output {target} is also the output of {taken[key]}"))
            continue
        taken[key] = str(source)
        jobs.append((str(source), str(target)))
    return jobs, refused


def plan_outputs(inputs: Sequence[str], outputs: _templates.Plan) -> Tuple[List[Tuple[str, str]], List[Outcome]]:
    """plan for a chain whose own -o words name the outputs: an input whose
    outputs would take a file of an earlier one's fails instead."""
    jobs: List[Tuple[str, str]] = []
    refused: List[Outcome] = []
    taken = {}
    for source in inputs:
        names = outputs.outputs(source)
        clash = next((n for n in names if os.path.normcase(n) in taken), None)
        if clash is not None:
            refused.append((source, None, f"its output {clash} is also the output of {taken[os.path.normcase(clash)]}"))
            continue
        taken.update({os.path.normcase(n): source for n in names})
        jobs.append((source, ", ".join(names)))
    return jobs, refused


def _write_outputs(source: str, outputs: _templates.Plan, quality: Optional[int]) -> str:
    """One run of the chain for the input, every -o expanded; names that
    need the picture's size are written under a pending name first."""
    words, pending = outputs.words_for(source, f"pending-{os.getpid()}")
    for i in outputs.positions:
        Path(os.fsdecode(words[i])).parent.mkdir(parents=True, exist_ok=True)
    finals = [os.fsdecode(words[i]) for i in outputs.positions]
    if quality is not None:
        words = [b"-quality", str(quality).encode()] + words
    run_file(source, os.fsdecode(words[-1]), words[:-2])
    for written, template in pending:
        final = outputs.target(template, source, picture_size(written))
        os.replace(written, final)
        finals[finals.index(written)] = final
    return ", ".join(finals)


def process(jobs: Sequence[Tuple[str, str]], chain: Sequence[bytes], quality: Optional[int] = None,
            lossless: bool = False, output_dir: Optional[str] = None) -> List[Outcome]:
    """Reads, runs the chain and writes each job's file (at quality, when
    given, else at the chain's own -quality); a failure is a result (with
    its message), never an end to the others. A chain with -o of its own
    writes the files they name (output_dir below the relative ones)."""
    single_thread_lane()
    outputs = _templates.Plan(chain, output_dir) if b"-o" in chain else None
    outcomes: List[Outcome] = []
    for source, target in jobs:
        try:
            if outputs:
                target = _write_outputs(source, outputs, quality)
            elif lossless:
                read(source).apply(chain).write(target, quality=quality, lossless=True)
            else:
                # Rows stream from the file read to the file written.
                run_file(source, target, list(chain) + ([b"-quality", str(quality).encode()] if quality is not None else []))
        except Exception as e:  # every failure is reported with its file
            outcomes.append((source, None, str(e) or type(e).__name__))
        else:
            outcomes.append((source, target, None))
    return outcomes


def serve(connection, chain: Sequence[bytes], quality: Optional[int] = None, lossless: bool = False,
          output_dir: Optional[str] = None) -> None:
    """A worker's life: one job at a time from ``connection``, its outcomes
    sent back, until it receives None."""
    while True:
        job = connection.recv()
        if job is None:
            return
        connection.send(process([job], chain, quality, lossless, output_dir))


def words(chain) -> List[bytes]:
    return split_words(chain)


def single_thread_lane() -> None:
    """Runs every library call of this (worker) process on its calling thread
    alone, so that N workers (or worker threads) keep N CPUs busy instead of
    each spreading over all of them."""
    _library.lib.img_set_thread_count(1)


def is_terminal(stream=None) -> bool:
    stream = sys.stderr if stream is None else stream
    try:
        return stream.isatty()
    except (AttributeError, ValueError):
        return False
