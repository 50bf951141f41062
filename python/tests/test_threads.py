"""Threads: calls release the GIL, run in parallel with the same results, and
keep their errors to themselves."""

import errno
import os
import subprocess
import sys
import threading
import time
import unittest
from pathlib import Path

import support
from support import imagecore

P: support.Pictures


def setUpModule():
    global P
    P = support.Pictures()


def tearDownModule():
    P.close()


def run_threads(count, body):
    failures = []

    def guarded(i):
        try:
            body(i)
        except BaseException as e:  # reported on the main thread
            failures.append(e)

    threads = [threading.Thread(target=guarded, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if failures:
        raise failures[0]


CHAINS = ["-blur 5 -edgeDetect 60", "-sharpen -fun", "-sampling 2 -size 200 170", "-FloydSteinbergDither 1",
          "-contrast 1.8 -crop 3 4 70 50", "-gamma 2.2 -blur 3", "-sampling 1 -shift 2.5 1.5", "-saturation 3"]


class Parallel(unittest.TestCase):
    @unittest.skipUnless(hasattr(os, "mkfifo"), "needs named pipes")
    def test_the_gil_is_released_inside_a_call(self):
        # The reading thread blocks inside the library until this thread
        # writes the pipe: with the GIL held there, this thread could never run.
        fifo = Path(P.dir, "pipe.bmp")
        os.mkfifo(fifo)
        got = {}

        def read():
            try:
                got["image"] = imagecore.read(fifo)
            except BaseException as e:
                got["error"] = e

        reader = threading.Thread(target=read)
        reader.start()
        while True:  # no blocking open: a reader that gave up must not hang the test
            try:
                fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError as e:
                if e.errno != errno.ENXIO or not reader.is_alive():
                    reader.join()
                    self.fail(f"the reader did not open the pipe: {got.get('error', e)}")
                time.sleep(0.01)
        os.set_blocking(fd, True)
        with os.fdopen(fd, "wb") as pipe:
            pipe.write(P.small)
        reader.join(60)
        self.assertFalse(reader.is_alive())
        self.assertNotIn("error", got)
        self.assertEqual(got["image"].encode("bmp"), P.small)

    def test_threads_give_the_sequential_results(self):
        expected = [imagecore.read(P.small).apply(c).encode("bmp") for c in CHAINS]
        results = {}

        def work(i):
            for round in range(3):
                chain = CHAINS[(i + round) % len(CHAINS)]
                results[(i, round)] = (chain, imagecore.read(P.small).apply(chain).encode("bmp"))

        run_threads(len(CHAINS), work)
        for (chain, data) in results.values():
            self.assertEqual(data, expected[CHAINS.index(chain)], chain)

    def test_one_image_from_many_threads_takes_turns(self):
        shared = imagecore.read(P.small)
        run_threads(6, lambda i: [shared.blur(3) for _ in range(4)])
        alone = imagecore.read(P.small)
        for _ in range(24):
            alone.blur(3)
        self.assertEqual(shared.tobytes(), alone.tobytes())

    def test_each_thread_gets_its_own_error(self):
        def work(i):
            missing = P.path(f"missing-{i}.bmp")
            for _ in range(100):
                try:
                    imagecore.read(missing)
                except imagecore.Error as e:
                    assert f"missing-{i}.bmp" in str(e), str(e)
                else:
                    raise AssertionError("read a missing file")
                imagecore.read(P.small).blur(3)  # successes between the failures

        run_threads(8, work)


@unittest.skipUnless(sys.platform.startswith("linux"), "counts threads in /proc")
class Lanes(unittest.TestCase):
    def threads_after_a_big_blur(self, lane):
        script = f"""
import os, support
from imagecore import _work
if {lane}:
    _work.single_thread_lane()
support.imagecore.Image(1500, 1500).blur(9).edge_detect(10)
print(len(os.listdir('/proc/self/task')))
"""
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                              cwd=Path(__file__).parent, check=True)
        return int(done.stdout)

    def test_a_lane_runs_every_call_on_its_own_thread(self):
        if len(os.sched_getaffinity(0)) < 2:
            self.skipTest("one CPU: every call runs on one thread anyway")
        self.assertGreater(self.threads_after_a_big_blur(False), 1, "the library spreads a call by itself")
        self.assertEqual(self.threads_after_a_big_blur(True), 1)


if __name__ == "__main__":
    unittest.main()
