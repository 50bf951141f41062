"""Many files through one chain on this machine.

    import imagecore.batch
    summary = imagecore.batch.run(paths, "-blur 3 -edgeDetect 100", "out", format="png")
    print(summary)            # "198 done, 2 failed" and each failure's reason

or from a shell: ``python3 -m imagecore.batch -o out -c "-blur 3" *.jpg``.

Files go to a pool of worker processes, one file at a time each, and every
library call in a worker runs on that worker's thread alone: N workers keep N
CPUs busy, which for many pictures is faster than spreading each picture over
every CPU in turn. Processes (not threads) so that each worker's library state
is its own and a worker's thread count never depends on what the calling
program did before. A worker that dies (out of memory, a signal) fails only
the file it held, with the reason ("worker ended by signal 9"), and the
temporary file it was writing is removed; a new worker takes its place and
the other workers go on undisturbed. As with every
multiprocessing pool, a script that calls ``run`` keeps its top-level work
under ``if __name__ == "__main__":``.
"""

from __future__ import annotations

import argparse
import multiprocessing
import multiprocessing.connection
import os
import re
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Iterable, List, Optional, Sequence, TextIO, Tuple, Union

from . import _templates, _work
from ._image import Error
from ._image import check_quality

Chain = Union[str, Sequence[Union[str, int, float]]]


@dataclass
class Summary:
    """What a batch did: ``done`` holds (input, output) pairs, ``failed``
    (input, reason) pairs, both in the order of the inputs."""

    done: List[Tuple[str, str]] = field(default_factory=list)
    failed: List[Tuple[str, str]] = field(default_factory=list)

    @property
    def ok(self) -> bool:
        """True when every file was done."""
        return not self.failed

    def __str__(self) -> str:
        lines = [f"{len(self.done)} done, {len(self.failed)} failed"]
        # The library's messages name the file already.
        lines += [f"  {reason}" if reason.startswith(source) else f"  {source}: {reason}" for source, reason in self.failed]
        return "\n".join(lines)


def summarize(outcomes: Iterable[_work.Outcome], order: Sequence[str]) -> Summary:
    """Outcomes (input, output, error) as a Summary in the inputs' order."""
    rank = {}
    for i, source in enumerate(order):
        rank.setdefault(source, i)
    summary = Summary()
    for source, target, error in sorted(outcomes, key=lambda o: rank.get(o[0], len(rank))):
        if error is None:
            summary.done.append((source, target))  # type: ignore[arg-type]
        else:
            summary.failed.append((source, error))
    return summary


class Progress:
    """A one-line progress bar, drawn only on a terminal."""

    def __init__(self, total: int, stream: Optional[TextIO], enabled: Optional[bool]) -> None:
        self.stream = stream if stream is not None else sys.stderr
        self.enabled = _work.is_terminal(self.stream) if enabled is None else enabled
        self.total = total
        self.done = 0
        self.failed = 0
        self.started = time.monotonic()

    def step(self, failed: int = 0, count: int = 1) -> None:
        self.done += count
        self.failed += failed
        if not self.enabled:
            return
        width = 30
        filled = width * self.done // max(self.total, 1)
        rate = self.done / max(time.monotonic() - self.started, 1e-9)
        line = f"\r[{'#' * filled}{' ' * (width - filled)}] {self.done}/{self.total}"
        if self.failed:
            line += f", {self.failed} failed"
        line += f" ({rate:.1f}/s)"
        self.stream.write(line)
        self.stream.flush()

    def finish(self, summary: Summary) -> None:
        if self.enabled:
            self.stream.write("\n" + str(summary) + "\n")
            self.stream.flush()


def run(
    inputs: Iterable[Union[str, os.PathLike]],
    chain: Chain,
    output_dir: Optional[Union[str, os.PathLike]] = None,
    format: Optional[str] = None,
    workers: Optional[int] = None,
    *,
    progress: Optional[bool] = None,
    quality: Optional[int] = None,
    lossless: bool = False,
) -> Summary:
    """Runs ``chain`` (option words as the tool takes them) over every input
    file and writes each result to ``output_dir`` under the input's name, with
    the extension of ``format`` (default: the input's own).

    ``workers`` is the number of worker processes (default: the CPUs this
    process may use). A progress bar goes to standard error when it is a
    terminal (``progress`` forces it on or off), followed by the summary.
    Never stops at a bad file: every failure is in the returned
    :class:`Summary` with its reason. ``quality`` (1..100) and ``lossless``
    are for lossy results (JPEG, WebP, HEIC, AVIF, JPEG XL); without them a ``-quality`` in the chain
    holds, else 90. A quality out of range raises ValueError before any work.

    A chain with ``-o`` words of its own writes every one of them for each
    input, in one run of the chain, their names templates of the input's
    ({stem}, {ext}, {name}) and of the picture written ({width}, {height}):
    ``-thumbnail 480 0 -o out/{stem}-480.webp -thumbnail 960 0 -o
    out/{stem}-960.webp``; ``output_dir``, where given, holds the relative
    names. Before any file, a chain the library refuses (a word that is no
    option, a bad format or value) raises :class:`imagecore.Error`, and one
    whose ``-o`` names one file for every input raises ValueError; a folder
    that cannot be made raises OSError.
    """
    check_quality(quality, lossless)
    words = _work.words(chain)
    inputs = [os.fspath(p) for p in inputs]
    outputs = _templates.Plan(words, output_dir)
    if outputs:
        if format is not None:
            raise ValueError("format is for a chain without -o: the extension of each -o names its format")
        if lossless:
            raise ValueError("lossless is for a chain without -o: there -quality 100 writes WebP, HEIC, AVIF and JPEG XL lossless")
        outputs.refuse(inputs)
        # The names as the first input gives them, each size 1.
        sample = inputs[0] if inputs else "input.bmp"
        checked = list(words)
        for i, template in zip(outputs.positions, outputs.templates):
            checked[i] = os.fsencode(_templates.expand(template, sample, (1, 1)))
        _templates.check_chain(checked)
    else:
        if output_dir is None:
            raise ValueError("an output folder is needed, or -o words in the chain")
        _templates.check_chain(words + ([b"-format", format.encode()] if format is not None else []))
    if outputs:
        jobs, outcomes = _work.plan_outputs(inputs, outputs)
        for folder in sorted({os.path.dirname(n) or "." for _, names in jobs for n in names.split(", ")}):
            Path(folder).mkdir(parents=True, exist_ok=True)
    else:
        Path(output_dir).mkdir(parents=True, exist_ok=True)
        jobs, outcomes = _work.plan(inputs, output_dir, format)
    if workers is None:
        workers = _cpu_count()
    if workers < 1:
        raise ValueError(f"workers must be at least 1, not {workers}")
    bar = Progress(len(inputs), None, progress)
    bar.step(failed=len(outcomes), count=len(outcomes))
    if jobs:
        folder = os.fspath(output_dir) if output_dir is not None else None
        for result in _Pool(min(workers, len(jobs)), words, (quality, lossless, folder)).results(jobs):
            outcomes.extend(result)
            bar.step(failed=sum(1 for o in result if o[2] is not None))
    summary = summarize(outcomes, inputs)
    bar.finish(summary)
    return summary


class _Worker:
    """One worker process, its end of the pipe and the job it holds."""

    def __init__(self, context, chain: Sequence[bytes], options: Tuple[Optional[int], bool, Optional[str]]) -> None:
        self.connection, theirs = context.Pipe()
        self.process = context.Process(target=_work.serve, args=(theirs, chain, *options), daemon=True)
        self.process.start()
        theirs.close()
        self.job: Optional[Tuple[str, str]] = None

    def give(self, job: Tuple[str, str]) -> None:
        self.job = job
        try:
            self.connection.send(job)
        except OSError:
            pass  # it has just died: result() says how

    def result(self) -> List[_work.Outcome]:
        """The outcomes of the job it held: its own, or the job failed with
        how the worker ended."""
        job, self.job = self.job, None
        try:
            return self.connection.recv()
        except (EOFError, OSError):
            pass
        self.process.join()
        if job is not None:
            _remove_temporary(job[1], self.process.pid)
        code = self.process.exitcode
        reason = f"worker ended by signal {-code}" if code is not None and code < 0 else f"worker ended with status {code}"
        return [(job[0], None, reason)]  # type: ignore[index]

    def stop(self) -> None:
        """Ends the worker once it is idle: it is never cut off mid-file."""
        try:
            self.connection.send(None)
        except OSError:
            pass
        self.process.join()
        self.connection.close()


class _Pool:
    """Workers that each hold one job at a time. A worker that dies fails
    only its job and is replaced; ending the pool (also by an exception in
    the caller) waits for every worker to finish the file it holds."""

    def __init__(self, size: int, chain: Sequence[bytes], options: Tuple[Optional[int], bool, Optional[str]]) -> None:
        self.context = _context()
        self.chain = chain
        self.options = options  # quality and lossless of the writes, the output folder
        self.size = size

    def results(self, jobs: Sequence[Tuple[str, str]]):
        waiting = list(reversed(jobs))
        workers: List[_Worker] = []
        try:
            workers = [_Worker(self.context, self.chain, self.options) for _ in range(self.size)]
            for i in range(len(workers)):
                if waiting:
                    self._give(workers, i, waiting.pop())
            while any(w.job is not None for w in workers):
                busy = {w.connection: w for w in workers if w.job is not None}
                busy.update({w.process.sentinel: w for w in workers if w.job is not None})
                ready = {busy[r] for r in multiprocessing.connection.wait(list(busy))}
                for w in ready:
                    yield w.result()
                    if waiting:
                        self._give(workers, workers.index(w), waiting.pop())
        finally:
            for w in workers:
                w.stop()

    def _give(self, workers: List["_Worker"], i: int, job: Tuple[str, str]) -> None:
        """Gives the job to worker i, replacing it first if it has died."""
        if not workers[i].process.is_alive():
            workers[i].stop()
            workers[i] = _Worker(self.context, self.chain, self.options)
        workers[i].give(job)


def _remove_temporary(target: str, pid: Optional[int]) -> None:
    """Removes the temporary file a worker that died while writing target
    left beside it: the library names it ".<target's name>.<pid>-<n>-<m>.tmp",
    the name cut short where the folder's limit asks."""
    if pid is None:
        return
    folder, name = os.path.split(target)
    pattern = re.compile(r"\.(.*)\.%d-\d+-\d+\.tmp" % pid, re.DOTALL)
    try:
        entries = os.listdir(folder or ".")
    except OSError:
        return
    for entry in entries:
        match = pattern.fullmatch(entry)
        if match and match.group(1) and name.startswith(match.group(1)):
            try:
                os.unlink(os.path.join(folder, entry))
            except OSError:
                pass


def _context():
    """Fresh worker processes, never forks of the caller (whose library may
    have threads running). Where it can, a fork server that has loaded only
    this package (and run nothing) forks them, which spares each worker
    starting an interpreter and loading the library; it stays for later runs."""
    if "forkserver" in multiprocessing.get_all_start_methods():
        context = multiprocessing.get_context("forkserver")
        context.set_forkserver_preload(["imagecore._work"])
        return context
    return multiprocessing.get_context("spawn")


def _cpu_count() -> int:
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0))
    return os.cpu_count() or 1


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = argparse.ArgumentParser(
        prog="python3 -m imagecore.batch", description="Runs one chain of options over many picture files."
    )
    parser.add_argument("inputs", nargs="+", help="picture files")
    parser.add_argument("-c", "--chain", required=True,
                        help='option words, e.g. "-blur 3 -edgeDetect 100"; its own -o words write several results per input, '
                             'named by templates: "-thumbnail 480 0 -o out/{stem}-480.webp" ({stem} {ext} {name} {width} {height})')
    parser.add_argument("-o", "--output-dir", help="folder for the results (needed unless the chain has -o; then it holds their relative names)")
    parser.add_argument("-f", "--format", help="format of the results (default: each input's own)")
    parser.add_argument("-j", "--workers", type=int, help="worker processes (default: one per CPU)")
    parser.add_argument("-q", "--quality", type=int, help="quality of lossy results (JPEG, WebP, HEIC, AVIF, JPEG XL), 1..100 (default: the chain's -quality, else 90)")
    parser.add_argument("--lossless", action="store_true", help="lossless WebP, HEIC, AVIF and JPEG XL results")
    args = parser.parse_args(argv)
    try:
        check_quality(args.quality, args.lossless)
    except ValueError as e:
        parser.error(str(e))
    try:
        summary = run(args.inputs, args.chain, args.output_dir, args.format, args.workers, progress=None,
                      quality=args.quality, lossless=args.lossless)
    except (Error, ValueError) as e:
        parser.exit(2, f"{parser.prog}: {e}\n")
    except OSError as e:
        where = f" {e.filename}" if e.filename else ""
        parser.exit(2, f"{parser.prog}: cannot make the output folder{where}: {e.strerror or e}\n")
    if not _work.is_terminal():
        print(summary, file=sys.stderr)
    return 0 if summary.ok else 1


if __name__ == "__main__":
    sys.exit(main())
