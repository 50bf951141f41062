"""NumPy views of the pixels, arrays and Pillow pictures into images."""

import gc
import unittest

import support
from support import imagecore, needs, tool_bytes

P: support.Pictures


def setUpModule():
    global P
    P = support.Pictures()


def tearDownModule():
    P.close()


@needs("numpy")
class Views(unittest.TestCase):
    def setUp(self):
        import numpy as np

        self.np = np

    def test_view_shares_the_pixels(self):
        np = self.np
        img = imagecore.read(P.small)
        a = np.asarray(img)
        self.assertEqual((a.shape, a.dtype, a.flags.writeable), ((90, 120, 4), np.uint8, True))
        self.assertEqual(a.tobytes(), img.tobytes())
        img.blur(5)  # in place: the view sees it
        self.assertEqual(a.tobytes(), img.tobytes())
        a[:, :, :3] = 0  # and the image sees the view's writes
        self.assertEqual(img.encode("bmp"), P.black)
        self.assertEqual(np.asarray(img).ctypes.data, a.ctypes.data, "no copy")

    def test_view_outlives_the_image(self):
        np = self.np
        img = imagecore.read(P.small)
        expected = img.tobytes()
        a = np.asarray(img)[10:20]
        del img
        gc.collect()
        imagecore.read(P.small).brightness(0)  # the freed pixels would be reused here
        self.assertEqual(a.tobytes(), expected[10 * 480 : 20 * 480])

    def test_new_size_leaves_the_view_with_the_old_pixels(self):
        np = self.np
        img = imagecore.read(P.small).sampling(1)
        a = np.asarray(img)
        before = a.copy()
        for step in ("-crop 5 5 30 20", "-size 200 150", "-size 40 40"):
            img.apply_in_place(step)
            self.assertTrue(np.array_equal(a, before))
        # The sampling method went along with the copy: the chain is the tool's.
        self.assertEqual(img.encode("bmp"),
                         tool_bytes(["-sampling", "1", "-crop", "5", "5", "30", "20", "-size", "200", "150",
                                     "-size", "40", "40"], P.small))
        b = np.asarray(img)
        self.assertEqual(b.shape, (40, 40, 4))
        before = b.tobytes()
        img.apply_in_place("-blur 3")
        self.assertEqual(b.tobytes(), before, "a chain in place may change the size: the view keeps its pixels")
        self.assertNotEqual(img.tobytes(), before)

    def test_empty_image(self):
        a = self.np.asarray(imagecore.read(P.small).crop(0, 0, 0, 7))
        self.assertEqual(a.shape, (7, 0, 4))


@needs("numpy")
class FromArray(unittest.TestCase):
    def test_layouts(self):
        import numpy as np

        rng = np.random.default_rng(7)
        rgba = rng.integers(0, 256, (13, 17, 4), dtype=np.uint8)
        wide = np.zeros((13, 25, 4), np.uint8)
        wide[:, 3:20] = rgba
        planar = np.ascontiguousarray(rgba.transpose(2, 0, 1)).transpose(1, 2, 0)
        bgra = np.ascontiguousarray(rgba[:, :, ::-1])
        cases = [
            ("contiguous", rgba, rgba),
            ("rows with padding", wide[:, 3:20], rgba),
            ("every other row", np.repeat(rgba, 2, axis=0)[::2], rgba),
            ("upside down", rgba[::-1], rgba[::-1]),
            ("every other column", np.repeat(rgba, 2, axis=1)[:, ::2], rgba),
            ("planar", planar, rgba),
            ("reversed channels", bgra[:, :, ::-1], rgba),
            ("transposed", np.ascontiguousarray(rgba.transpose(1, 0, 2)).transpose(1, 0, 2), rgba),
            ("one row", rgba[4:5], rgba[4:5]),
            ("empty", rgba[:0], rgba[:0]),
        ]
        for name, array, expected in cases:
            with self.subTest(layout=name):
                img = imagecore.from_array(array)
                self.assertEqual(img.size, (array.shape[1], array.shape[0]))
                self.assertEqual(img.tobytes(), expected.tobytes())
        rgb = rgba[:, :, :3]
        img = imagecore.from_array(rgb)
        got = np.asarray(img)
        self.assertTrue(np.array_equal(got[:, :, :3], rgb))
        self.assertTrue((got[:, :, 3] == 255).all(), "RGB is opaque")

    def test_gray_arrays(self):
        import numpy as np

        gray = np.array([[0, 7, 255], [128, 1, 254]], np.uint8)
        alpha = np.array([[9, 8, 7], [6, 5, 4]], np.uint8)
        opaque = np.stack([gray, gray, gray, np.full_like(gray, 255)], axis=2)
        for name, array, expected in [
            ("height x width", gray, opaque),
            ("height x width x 1", gray[:, :, np.newaxis], opaque),
            ("every other column", np.repeat(gray, 2, axis=1)[:, ::2], opaque),
            ("gray and alpha", np.stack([gray, alpha], axis=2), np.stack([gray, gray, gray, alpha], axis=2)),
        ]:
            with self.subTest(layout=name):
                self.assertEqual(imagecore.from_array(array).tobytes(), expected.tobytes())

    def test_the_image_has_pixels_of_its_own(self):
        import numpy as np

        a = np.zeros((4, 4, 4), np.uint8)
        img = imagecore.from_array(a)
        a[:] = 9
        self.assertEqual(img.tobytes(), bytes(64))

    def test_round_trip_through_the_tool(self):
        import numpy as np

        img = imagecore.from_array(np.asarray(imagecore.read(P.small)).copy())
        self.assertEqual(img.encode("bmp"), P.small)

    def test_refused_arrays(self):
        import numpy as np

        for array, error in [
            (np.zeros((4, 4, 4), np.uint16), TypeError),
            (np.zeros((4, 4, 4), np.float32), TypeError),
            (np.zeros((4, 4, 5), np.uint8), ValueError),
            (np.zeros((4,), np.uint8), ValueError),
            (np.zeros((2, 4, 4, 4), np.uint8), ValueError),
        ]:
            with self.subTest(dtype=str(array.dtype), shape=array.shape):
                with self.assertRaises(error):
                    imagecore.from_array(array)


@needs("PIL")
class Pillow(unittest.TestCase):
    def test_round_trips(self):
        from PIL import Image as PILImage

        img = imagecore.read(P.small).blur(3)
        picture = img.to_pil()
        self.assertEqual((picture.mode, picture.size), ("RGBA", (120, 90)))
        self.assertEqual(imagecore.from_pil(picture).encode("bmp"), img.encode("bmp"))
        # Other modes go through RGBA the way Pillow converts them.
        for mode in ("RGB", "L", "P", "LA"):
            with self.subTest(mode=mode):
                other = picture.convert(mode)
                self.assertEqual(imagecore.from_pil(other).tobytes(), other.convert("RGBA").tobytes())
        self.assertEqual(imagecore.from_pil(PILImage.new("RGBA", (3, 2), (1, 2, 3, 4))).tobytes(),
                         bytes([1, 2, 3, 4]) * 6)

    def test_every_mode(self):
        from PIL import Image as PILImage

        picture = imagecore.read(P.small).to_pil()
        for mode in ("1", "CMYK", "YCbCr", "RGBX", "RGBa", "PA", "F", "HSV", "LAB"):
            with self.subTest(mode=mode):
                other = picture.convert("RGB").convert(mode) if mode in ("HSV", "LAB") else picture.convert(mode)
                img = imagecore.from_pil(other)
                self.assertEqual(img.size, (120, 90))
        la = picture.convert("LA").convert("La")
        self.assertEqual(imagecore.from_pil(la).size, (120, 90))

    @needs("numpy")
    def test_sixteen_bits_round_to_eight(self):
        import numpy as np
        from PIL import Image as PILImage

        values = np.array([[0, 128, 129, 257], [32767, 32768, 65407, 65535]], np.uint16)
        # v * 255 / 65535 to the nearest: 128 -> 0.498, 129 -> 0.502, 65407 -> 254.5
        expected = np.array([[0, 0, 1, 1], [127, 128, 255, 255]], np.uint8)
        for mode, array in [("I;16", values), ("I;16B", values.astype(">u2")), ("I", values.astype(np.int32))]:
            with self.subTest(mode=mode):
                picture = PILImage.frombytes(mode, (4, 2), array.tobytes())
                got = np.asarray(imagecore.from_pil(picture))
                self.assertTrue(np.array_equal(got[:, :, 0], expected), got[:, :, 0])
                self.assertTrue(np.array_equal(got[:, :, 1], got[:, :, 0]) and (got[:, :, 3] == 255).all())


if __name__ == "__main__":
    unittest.main()
