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
        run_threads(6, lambda i: [shared.apply_in_place("-blur 3") for _ in range(4)])
        alone = imagecore.read(P.small)
        for _ in range(24):
            alone = alone.blur(3)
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
class ThreadCount(unittest.TestCase):
    """Each case in a fresh process: the count is the whole process's."""

    def run_script(self, body, threads_asked=None):
        script = "import os, support\nfrom support import imagecore\n" + body
        env = {k: v for k, v in os.environ.items() if k != "IMAGE_THREADS"}
        if threads_asked is not None:
            env["IMAGE_THREADS"] = threads_asked
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                              cwd=Path(__file__).parent, env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.split()

    def threads_after_a_big_blur(self, setup, threads_asked=None):
        return int(self.run_script(setup + """
imagecore.Image(1500, 1500).blur(9).edge_detect(10)
print(len(os.listdir('/proc/self/task')))
""", threads_asked)[0])

    def test_the_environment_outranks_the_programs_count(self):
        if len(os.sched_getaffinity(0)) < 3:
            self.skipTest("fewer than three CPUs: two threads would not stand out")
        self.assertEqual(self.threads_after_a_big_blur("imagecore.set_thread_count(6)", "2"), 2)
        self.assertEqual(self.threads_after_a_big_blur("", "1"), 1)
        counts = self.run_script("""
imagecore.set_thread_count(5)
print(imagecore.thread_count())
os.environ["IMAGE_THREADS"] = "3"   # heard at once, by the next call
print(imagecore.thread_count())
os.environ["IMAGE_THREADS"] = "lots"  # not a count: ignored
print(imagecore.thread_count())
""", "0")
        self.assertEqual(counts, ["5", "3", "5"])

    def test_a_count_of_one_keeps_every_call_on_its_thread(self):
        if len(os.sched_getaffinity(0)) < 2:
            self.skipTest("one CPU: every call runs on one thread anyway")
        self.assertGreater(self.threads_after_a_big_blur(""), 1, "the library spreads a call by itself")
        self.assertEqual(self.threads_after_a_big_blur("imagecore.set_thread_count(1)"), 1)
        # A batch worker sets it for itself.
        self.assertEqual(self.threads_after_a_big_blur("from imagecore import _work; _work.process([], [])"), 1)

    def test_the_count_reads_back_and_0_is_automatic(self):
        automatic, three, again = map(int, self.run_script("""
automatic = imagecore.thread_count()
imagecore.set_thread_count(3)
three = imagecore.thread_count()
imagecore.set_thread_count(0)
print(automatic, three, imagecore.thread_count())
"""))
        # The CPUs it may run on, fewer under a container's CPU quota.
        self.assertTrue(1 <= automatic <= len(os.sched_getaffinity(0)), automatic)
        self.assertEqual((three, again), (3, automatic))

    def test_a_negative_count_is_refused_and_changes_nothing(self):
        before = imagecore.thread_count()
        with self.assertRaises(imagecore.Error) as caught:
            imagecore.set_thread_count(-2)
        self.assertEqual(caught.exception.status, imagecore.Status.ARGUMENT)
        self.assertIn("-2", str(caught.exception))
        self.assertEqual(imagecore.thread_count(), before)
        with self.assertRaises(ValueError):
            imagecore.set_thread_count(2**40)  # beyond a C int, never wrapped to another count

    def test_every_count_gives_the_same_bytes(self):
        sample = (support.SAMPLES / "coffee.bmp").read_bytes()  # big enough to be split between threads
        chain = ["-blur", "5", "-edgeDetect", "60", "-size", "301", "177"]
        expected = support.tool_bytes(chain, sample)
        try:
            for count in (1, 2, 5, 0):
                imagecore.set_thread_count(count)
                with self.subTest(count=count):
                    self.assertEqual(imagecore.read(sample).apply(chain).encode("bmp"), expected)
        finally:
            imagecore.set_thread_count(0)


if __name__ == "__main__":
    unittest.main()
