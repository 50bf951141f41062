"""Many files: imagecore.batch on worker processes and imagecore.dask on a
local cluster give the tool's bytes for every good file and the reason for
every bad one."""

import contextlib
import io
import multiprocessing
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

import support
from support import imagecore, needs, tool

import imagecore.batch

CHAIN = "-blur 3 -edgeDetect 100"


class Files:
    """20 pictures, two of them damaged (one cut short, one not a picture)."""

    def __init__(self):
        self._dir = tempfile.TemporaryDirectory(prefix="imagecore-batch-")
        self.dir = Path(self._dir.name)
        pictures = support.Pictures()
        self.inputs = []
        for i in range(20):
            path = self.dir / "in" / f"p{i:02d}.bmp"
            path.parent.mkdir(exist_ok=True)
            if i == 6:
                path.write_bytes(pictures.small[: len(pictures.small) // 2])
            elif i == 13:
                path.write_bytes(b"this is not a picture\n" * 10)
            else:
                path.write_bytes(support.tool_bytes(["-brightness", str(0.6 + 0.05 * i), "-shift", str(i), "0"],
                                                    pictures.small))
            self.inputs.append(str(path))
        pictures.close()
        self.bad = {self.inputs[6], self.inputs[13]}

    def check(self, case, summary, out):
        case.assertEqual({s for s, _ in summary.failed}, self.bad)
        case.assertEqual(len(summary.done), 18)
        case.assertEqual([s for s, _ in summary.done], [p for p in self.inputs if p not in self.bad], "inputs' order")
        for source, reason in summary.failed:
            case.assertEqual(tool(CHAIN.split(), Path(source).read_bytes())[0], 1)
            with case.assertRaises(imagecore.Error) as caught:
                imagecore.read(source).tobytes()  # a file is decoded when first needed
            case.assertEqual(reason, str(caught.exception), "the library's message, naming the file")
            case.assertIn(Path(source).name, reason)
        for source, target in summary.done:
            case.assertEqual(Path(target), Path(out) / Path(source).name)
            case.assertEqual(Path(target).read_bytes(), support.tool_bytes(CHAIN.split(), Path(source).read_bytes()),
                             source)
        case.assertEqual(sorted(p.name for p in Path(out).iterdir()), sorted(Path(t).name for _, t in summary.done),
                         "nothing written for a bad file")

    def close(self):
        self._dir.cleanup()


F: Files


def setUpModule():
    global F
    F = Files()


def tearDownModule():
    F.close()


class Batch(unittest.TestCase):
    def test_every_file_against_the_tool(self):
        out = F.dir / "batch-out"
        summary = imagecore.batch.run(F.inputs, CHAIN, out, workers=3, progress=False)
        F.check(self, summary, out)
        self.assertFalse(summary.ok)
        self.assertTrue(str(summary).startswith("18 done, 2 failed"))

    def test_format_and_clashing_names(self):
        if "png" not in imagecore.formats():
            self.skipTest("the library has no PNG")
        other = F.dir / "other"
        other.mkdir(exist_ok=True)
        twin = other / "p00.bmp"
        twin.write_bytes(Path(F.inputs[0]).read_bytes())
        out = F.dir / "png-out"
        summary = imagecore.batch.run([F.inputs[0], twin, F.inputs[1]], ["-blur", 3], out, format="png", workers=2,
                                      progress=False)
        self.assertEqual([Path(t).name for _, t in summary.done], ["p00.png", "p01.png"])
        self.assertEqual(len(summary.failed), 1)
        self.assertEqual(summary.failed[0][0], str(twin))
        self.assertIn("also the output of", summary.failed[0][1])
        self.assertEqual(Path(out, "p00.png").read_bytes(), imagecore.read(F.inputs[0]).blur(3).encode("png"))

    def test_progress_bar_and_summary_on_a_terminal(self):
        class Terminal(io.StringIO):
            def isatty(self):
                return True

        said = Terminal()
        with contextlib.redirect_stderr(said):
            imagecore.batch.run(F.inputs[5:8], "-sharpen", F.dir / "bar-out", workers=1)
        text = said.getvalue()
        self.assertIn("3/3", text)
        self.assertIn("2 done, 1 failed", text)
        self.assertIn(F.inputs[6], text)

    def test_pictures_without_pixels_end_at_once(self):
        pictures = {"wide.ppm": b"P6\n0 64\n255\n", "high.ppm": b"P6\n64 0\n255\n"}
        for name, data in pictures.items():
            (F.dir / "in" / name).write_bytes(data)
        inputs = [F.dir / "in" / name for name in pictures]
        out = F.dir / "empty-out"
        ran = {}
        batch = threading.Thread(target=lambda: ran.update(summary=imagecore.batch.run(
            inputs, CHAIN, out, workers=2, progress=False)), daemon=True)
        batch.start()
        batch.join(60)
        self.assertFalse(batch.is_alive(), "the batch hangs")
        summary = ran["summary"]
        self.assertTrue(summary.ok, summary)
        for (source, target), data in zip(summary.done, pictures.values()):
            self.assertEqual(Path(target).read_bytes(), support.tool_bytes(CHAIN.split(), data), source)

    def test_command_line(self):
        out = F.dir / "cli-out"
        done = subprocess.run([sys.executable, "-m", "imagecore.batch", "-o", str(out), "-c", "-blur 3", "-j", "2",
                               *F.inputs[5:8]], capture_output=True, text=True,
                              env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("2 done, 1 failed", done.stderr)
        self.assertEqual(sorted(p.name for p in out.iterdir()), ["p05.bmp", "p07.bmp"])


class SeveralOutputs(unittest.TestCase):
    """A chain's own -o words: every output of every input in one run, named
    by templates; what cannot run is refused once, before any file."""

    def test_each_output_is_the_tools_and_named_by_its_template(self):
        out = F.dir / "set-out"
        chain = "-thumbnail 60 0 -o {stem}-60.bmp -grayscale -thumbnail 30 0 -o sub/{name}.{width}x{height}.pnm"
        summary = imagecore.batch.run(F.inputs[:4], chain, out, workers=2, progress=False)
        self.assertEqual([s for s, _ in summary.failed], [])
        for source, targets in summary.done:
            stem = Path(source).stem
            small, smaller = (out / f"{stem}-60.bmp"), (out / "sub" / f"{stem}.bmp.30x23.pnm")
            self.assertEqual(targets, f"{small}, {smaller}")
            data = Path(source).read_bytes()
            self.assertEqual(small.read_bytes(), support.tool_bytes(["-thumbnail", "60", "0"], data))
            self.assertEqual(smaller.read_bytes(),
                             support.tool_bytes(["-thumbnail", "60", "0", "-grayscale", "-thumbnail", "30", "0", "-format", "pnm"], data))
        self.assertEqual(sorted(p.name for p in (out / "sub").iterdir()), sorted(f"p0{i}.bmp.30x23.pnm" for i in range(4)),
                         "no pending name left")

    def test_refused_once_before_any_file(self):
        out = F.dir / "refused-out"
        cases = [
            ("-thumbnial 60 0 -o {stem}.bmp", imagecore.Error, "invalid option: -thumbnial"),
            ("-blur 3 -o {stem}.jpeg2", imagecore.Error, "the extension names no picture format"),
            ("-blur 3 -o small.bmp", ValueError, "would write one file for every input: put {stem} or {name} in it"),
            ("-o {stem}.bmp -blur 3", ValueError, "the chain's words after its last -o reach no file: -blur 3"),
            ("-o {stm}.bmp", ValueError, "no field {stm}"),
        ]
        for chain, kind, message in cases:
            with self.subTest(chain=chain), self.assertRaises(kind) as caught:
                imagecore.batch.run(F.inputs[:3], chain, out, progress=False)
            self.assertIn(message, str(caught.exception))
        with self.assertRaises(imagecore.Error) as caught:
            imagecore.batch.run(F.inputs[:3], "-blur 3", out, format="jpeg2", progress=False)
        self.assertIn("unknown picture format jpeg2", str(caught.exception))
        self.assertFalse(out.exists(), "no folder made, no file written")

    def test_command_line_says_one_line_and_no_traceback(self):
        env = {**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}
        for words, message in [
            (["-o", "/proc/nope/out", "-c", "-blur 3"], "cannot make the output folder /proc/nope: "),
            (["-o", str(F.dir / "x"), "--chain=-thumbnial 3"], "invalid option: -thumbnial"),
        ]:
            done = subprocess.run([sys.executable, "-m", "imagecore.batch", *words, *F.inputs[:2]], capture_output=True,
                                  text=True, env=env)
            self.assertEqual(done.returncode, 2, done.stderr)
            self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
            self.assertIn(message, done.stderr)
            self.assertNotIn("Traceback", done.stderr)


@unittest.skipUnless("jpeg" in imagecore.formats(), "the library has no JPEG")
class Quality(unittest.TestCase):
    """The quality of JPEG results, from run's argument, from the chain's own
    -quality, and from the command line; one out of range is refused."""

    def test_every_way_of_giving_it(self):
        source = F.inputs[2]
        at = {q: imagecore.read(source).blur(3).encode("jpeg", quality=q) for q in (30, 90)}
        self.assertNotEqual(at[30], at[90])
        cases = [
            ("run(quality=30)", dict(chain="-blur 3", quality=30), 30),
            ("the chain's -quality", dict(chain="-quality 30 -blur 3"), 30),
            ("run's over the chain's", dict(chain="-quality 90 -blur 3", quality=30), 30),
            ("neither", dict(chain="-blur 3"), 90),
        ]
        for i, (name, given, expected) in enumerate(cases):
            with self.subTest(name):
                out = F.dir / f"quality-{i}"
                summary = imagecore.batch.run([source], given["chain"], out, format="jpg", workers=1,
                                              progress=False, quality=given.get("quality"))
                self.assertTrue(summary.ok, summary)
                self.assertEqual(Path(summary.done[0][1]).read_bytes(), at[expected])
        for bad in (0, 101):
            with self.assertRaises(ValueError):
                imagecore.batch.run([source], "-blur 3", F.dir / "never", quality=bad, progress=False)
        self.assertFalse((F.dir / "never").exists(), "refused before any work")

    def test_command_line(self):
        source = F.inputs[2]
        env = {**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}
        out = F.dir / "cli-quality"
        done = subprocess.run([sys.executable, "-m", "imagecore.batch", "-o", str(out), "-c", "-blur 3", "-f", "jpg",
                               "-q", "30", source], capture_output=True, text=True, env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual((out / "p02.jpg").read_bytes(), imagecore.read(source).blur(3).encode("jpeg", quality=30))
        refused = subprocess.run([sys.executable, "-m", "imagecore.batch", "-o", str(out), "-c", "-blur 3",
                                  "-q", "0", source], capture_output=True, text=True, env=env)
        self.assertEqual(refused.returncode, 2)
        self.assertIn("quality 0 out of range (1..100)", refused.stderr)


def _busy_workers():
    """The processes two levels below this one (the fork server's children)
    that are running now: busy workers."""
    parents = {}
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            fields = stat.read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        parents[int(stat.parent.name)] = (int(fields[1]), fields[0])
    servers = {pid for pid, (parent, _) in parents.items() if parent == os.getpid()}
    return [pid for pid, (parent, state) in parents.items() if parent in servers and state == "R"]


@unittest.skipUnless(Path("/proc/self/stat").exists() and "forkserver" in multiprocessing.get_all_start_methods(),
                     "finds the fork server's workers through /proc")
class WorkerDeath(unittest.TestCase):
    def test_a_killed_worker_fails_only_its_file(self):
        chain = ["-blur", "41"]
        sample = (support.SAMPLES / "coffee.bmp").read_bytes()
        expected = support.tool_bytes(chain, sample)
        with tempfile.TemporaryDirectory(prefix="imagecore-kill-") as d:
            inputs = []
            for i in range(16):
                inputs.append(Path(d, "in", f"p{i:02d}.bmp"))
                inputs[-1].parent.mkdir(exist_ok=True)
                inputs[-1].write_bytes(sample)
            out = Path(d, "out")
            ran = {}
            batch = threading.Thread(target=lambda: ran.update(summary=imagecore.batch.run(
                inputs, chain, out, workers=3, progress=False)))
            batch.start()
            deadline = time.monotonic() + 30
            victims = []
            while not victims and time.monotonic() < deadline:
                time.sleep(0.01)
                # Once a file is done the workers are at their steady work.
                if out.is_dir() and any(p.suffix == ".bmp" for p in out.iterdir()):
                    victims = _busy_workers()
            self.assertTrue(victims, "no worker was seen at work")
            os.kill(victims[0], signal.SIGKILL)
            batch.join()
            summary = ran["summary"]
            # A worker caught between two files held none: then nothing fails.
            failed = [reason for _, reason in summary.failed]
            self.assertIn(failed, (["worker ended by signal 9"], []))
            self.assertEqual(len(summary.done), 16 - len(failed))
            for source, target in summary.done:
                self.assertEqual(Path(target).read_bytes(), expected, source)
            # Nor did the killed worker leave a temporary file.
            self.assertEqual([p.name for p in out.iterdir() if p.name.endswith(".tmp")], [])

    @unittest.skipUnless(hasattr(os, "mkfifo"), "needs a FIFO")
    def test_the_file_a_killed_worker_was_writing_is_removed(self):
        with tempfile.TemporaryDirectory(prefix="imagecore-kill-") as d:
            fifo = Path(d, "in.ppm")
            os.mkfifo(fifo)
            # Held open here, so the worker waits for rows that never come,
            # its temporary file begun: the header and more than the reader's
            # first 64 KB, not the whole picture.
            writer = os.open(fifo, os.O_RDWR)
            feed = threading.Thread(target=lambda: os.write(writer, b"P6\n256 256\n255\n" + bytes(100000)), daemon=True)
            out = Path(d, "out")
            ran = {}
            batch = threading.Thread(target=lambda: ran.update(summary=imagecore.batch.run(
                [fifo], "-negate", out, workers=1, progress=False)), daemon=True)
            try:
                feed.start()
                batch.start()
                deadline = time.monotonic() + 30
                begun = []
                while not begun and time.monotonic() < deadline:
                    time.sleep(0.01)
                    begun = [p for p in out.iterdir() if p.name.endswith(".tmp")] if out.is_dir() else []
                self.assertEqual(len(begun), 1, "the worker never began its file")
                # .in.ppm.<pid>-<n>-<m>.tmp
                os.kill(int(begun[0].name.rsplit(".", 2)[-2].split("-")[0]), signal.SIGKILL)
                batch.join(30)
            finally:
                os.close(writer)
            self.assertFalse(batch.is_alive(), "the batch hangs")
            self.assertEqual(ran["summary"].failed, [(str(fifo), "worker ended by signal 9")])
            self.assertEqual(list(out.iterdir()), [])


@needs("distributed")
class Dask(unittest.TestCase):
    def test_local_cluster_against_the_tool(self):
        import imagecore.dask
        from distributed import Client, LocalCluster

        with LocalCluster(n_workers=2, threads_per_worker=2, processes=True, host="127.0.0.1",
                          dashboard_address=None, silence_logs=40) as cluster, Client(cluster) as client:
            for group_size in (1, 3):
                with self.subTest(group_size=group_size):
                    out = F.dir / f"dask-out-{group_size}"
                    summary = imagecore.dask.run(F.inputs, CHAIN, out, client, group_size=group_size,
                                                 progress=False)
                    F.check(self, summary, out)


if __name__ == "__main__":
    unittest.main()
