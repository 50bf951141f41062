"""Lazy plans: an image's operations run once, when its pixels or a file
are asked for, with the bytes of the tool; the picture a plan starts from is
never changed under it; plans of different images run at once."""

import errno
import os
import tempfile
import threading
import time
import unittest
from pathlib import Path

import support
from support import imagecore, needs, tool_bytes

P: support.Pictures


def setUpModule():
    global P
    P = support.Pictures()


def tearDownModule():
    P.close()


CHAIN = ["-blur", "3", "-edgeDetect", "40", "-crop", "5", "4", "90", "70", "-sampling", "1", "-size", "61", "47"]


def chained(image):
    return image.blur(3).edge_detect(40).crop(5, 4, 90, 70).sampling(1).resize(61, 47)


class SameBytesEveryWay(unittest.TestCase):
    def sources(self):
        decoded = imagecore.read(P.small)
        decoded.tobytes()
        return {"file": lambda: imagecore.read(P.path("small.bmp")), "bytes": lambda: imagecore.read(P.small),
                "decoded": lambda: decoded}

    def test_every_way_out_of_every_source(self):
        for words, chained in ((CHAIN, globals()["chained"]), ([], lambda image: image)):
            self.every_way(words, chained)

    def every_way(self, words, chained):
        expected = tool_bytes(words, P.small)
        with tempfile.TemporaryDirectory() as folder:
            for kind, source in self.sources().items():
                with self.subTest(source=kind, words=words):
                    path = Path(folder, f"{kind}.bmp")
                    chained(source()).write(path)
                    self.assertEqual(path.read_bytes(), expected, "write")
                    self.assertEqual(chained(source()).encode("bmp"), expected, "encode")
                    made = chained(source())
                    self.assertEqual((made.size, made.sampling), ((61, 47) if words else (120, 90), 0))
                    self.assertEqual(made.encode("bmp"), expected, "after the plan ran")
                    self.assertEqual(imagecore.read(expected).tobytes(), chained(source()).tobytes(), "tobytes")

    def test_a_plan_keeps_what_the_file_carried(self):
        if "jpeg" not in imagecore.formats():
            self.skipTest("the library has no JPEG")
        with tempfile.TemporaryDirectory() as folder:
            photo = Path(folder, "photo.jpg")
            original = imagecore.read(P.small)
            original.exif = bytes.fromhex("4d4d002a00000008" "0001" "010f000200000004" "43616d00" "00000000")
            original.write(photo)
            streamed, whole = Path(folder, "streamed.jpg"), Path(folder, "whole.jpg")
            imagecore.read(photo).blur(3).write(streamed, quality=70)
            decoded = imagecore.read(photo)
            decoded.tobytes()
            decoded.blur(3).write(whole, quality=70)
            self.assertEqual(streamed.read_bytes(), whole.read_bytes())
            self.assertEqual(imagecore.read(streamed).exif, original.exif)
            self.assertEqual(imagecore.read(photo).blur(3).encode("jpeg", 70), whole.read_bytes())

    def test_the_plan_runs_when_asked_not_before(self):
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder, "changing.bmp")
            path.write_bytes(P.small)
            blurred = imagecore.read(path).blur(3)
            resized = imagecore.read(path).sampling(1).resize(37, 20)  # the method is a word of the plan
            path.write_bytes(P.gray)
            self.assertEqual(blurred.encode("bmp"), tool_bytes(["-blur", "3"], P.gray))
            self.assertEqual(resized.encode("bmp"), tool_bytes(["-sampling", "1", "-size", "37", "20"], P.gray))
            pending = imagecore.read(path).sampling(2)
            self.assertEqual((pending.sampling, int(pending.sampling), repr(pending.sampling)), (2, 2, "2"))


class TheStartStaysAsItWas(unittest.TestCase):
    def test_changes_after_the_plan_do_not_reach_it(self):
        expected = tool_bytes(["-blur", "3"], P.small)
        changes = [
            lambda i: i.apply_in_place("-negate"),
            lambda i: setattr(i, "sampling", 2),
            lambda i: setattr(i, "exif", b""),
        ]
        try:
            import numpy as np
        except ImportError:
            pass
        else:
            changes.append(lambda i: np.asarray(i).__setitem__(slice(None), 0))
        for n, change in enumerate(changes):
            with self.subTest(change=n):
                start = imagecore.read(P.small)
                start.tobytes()
                blurred = start.blur(3)
                change(start)
                self.assertEqual(blurred.encode("bmp"), expected)

    def test_a_change_during_a_read_goes_to_a_copy(self):
        import ctypes

        image = imagecore.read(P.small)
        with image._reading() as handle:  # as a write of it on another thread, under way
            image.apply_in_place("-negate")
            image.sampling = 2
            read = ctypes.string_at(imagecore._library.lib.img_pixels(handle.ptr), 4 * 120 * 90)
        self.assertEqual(read, imagecore.read(P.small).tobytes(), "the read saw the pixels it started with")
        self.assertEqual((image.encode("bmp"), image.sampling), (tool_bytes(["-negate"], P.small), 2))

    @needs("numpy")
    def test_a_plan_from_an_image_with_views_is_of_its_pixels_then(self):
        import numpy as np

        start = imagecore.read(P.small)
        view = np.asarray(start)
        blurred, cropped = start.blur(3), start.crop(10, 10, 20, 20)
        view[:] = 0
        self.assertEqual(blurred.encode("bmp"), tool_bytes(["-blur", "3"], P.small))
        self.assertEqual(cropped.encode("bmp"), tool_bytes(["-crop", "10", "10", "20", "20"], P.small))
        self.assertFalse(np.asarray(start).any(), "the image sees its view's writes")


def _open_for_writing(fifo, reader, deadline):
    """The pipe's writing end once its reader (a thread inside the library)
    has opened it; None if that reader ended first or the deadline passed."""
    while time.monotonic() < deadline:
        try:
            return os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        except OSError as e:
            if e.errno != errno.ENXIO or not reader.is_alive():
                return None
            time.sleep(0.01)
    return None


@unittest.skipUnless(hasattr(os, "mkfifo"), "needs named pipes")
class AtOnce(unittest.TestCase):
    def test_plans_run_at_the_same_time(self):
        # Each thread's plan blocks inside the library reading its own pipe.
        # Both pipes are opened before either is written: the two calls are
        # inside the library together, which a lock in the package or the C
        # API around them would never let happen. The plans start from two
        # files, or from one picture in memory that both threads use.
        shared = imagecore.read(P.small)
        shared.tobytes()
        starts = {"two files": lambda: imagecore.read(P.path("small.bmp")), "one picture": lambda: shared}
        expected = tool_bytes(["-blur", "3", "-composite", P.path("spot.bmp"), P.path("gray.bmp"), P.path("spot.bmp")],
                              P.small)
        for case, start in starts.items():
            with self.subTest(case):
                results, threads, fifos = {}, [], []
                for i in range(2):
                    fifo = P.dir / f"top-{case[:3]}-{i}.bmp"
                    os.mkfifo(fifo)
                    fifos.append(fifo)

                    def run(i=i, fifo=fifo):
                        try:
                            plan = start().blur(3).composite(P.path("spot.bmp"), fifo, P.path("spot.bmp"))
                            plan.tobytes()  # the plan runs here, as a whole picture
                            results[i] = plan.encode("bmp")
                        except BaseException as e:
                            results[i] = e

                    threads.append(threading.Thread(target=run))
                for t in threads:
                    t.start()
                deadline = time.monotonic() + 60
                ends = [_open_for_writing(f, t, deadline) for f, t in zip(fifos, threads)]
                for end in ends:
                    if end is not None:
                        os.set_blocking(end, True)
                        with os.fdopen(end, "wb") as pipe:
                            pipe.write(P.gray)
                for t in threads:
                    t.join(60)
                self.assertNotIn(None, ends, f"both calls inside the library at once: {results}")
                self.assertEqual([results[0], results[1]], [expected, expected])

    def test_one_plan_asked_by_many_threads_runs_once_for_all(self):
        plan = imagecore.read(P.path("small.bmp")).blur(5)
        got = []
        threads = [threading.Thread(target=lambda: got.append(plan.tobytes())) for _ in range(6)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(got, [imagecore.read(tool_bytes(["-blur", "5"], P.small)).tobytes()] * 6)
        self.assertIs(plan._handle, plan._handle, "the result is kept")


if __name__ == "__main__":
    unittest.main()
