"""Metadata blocks and a picture's facts through the package, checked
against Pillow's own reading and writing of them."""

import io
import tempfile
import unittest
from pathlib import Path

import support
from support import imagecore, tool

try:
    from PIL import Image as PILImage
except ImportError:  # the tests that need it say so
    PILImage = None

MAKE = 0x010F


def srgb_profile() -> bytes:
    from PIL import ImageCms

    return ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()


def pillow_exif(make: str) -> bytes:
    exif = PILImage.Exif()
    exif[MAKE] = make
    exif[0x0112] = 6  # Orientation: a quarter turn clockwise
    return exif.tobytes()


@unittest.skipIf(PILImage is None, "Pillow is not installed (python3-pil)")
class WithPillow(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = Path(self.dir.name)

    def tearDown(self):
        self.dir.cleanup()

    def test_blocks_pillow_writes_are_read_turned_and_written_again(self):
        source = PILImage.new("RGB", (6, 4), (200, 30, 40))
        # A real profile: libpng refuses one that is not.
        icc = srgb_profile()
        for format, name in (("JPEG", "in.jpg"), ("PNG", "in.png"), ("WEBP", "in.webp")):
            with self.subTest(format=format):
                path = self.path / name
                source.save(path, format, exif=pillow_exif("Pillow Co"), icc_profile=icc)
                image = imagecore.read(path)
                self.assertEqual((image.width, image.height), (4, 6), "orientation applied")
                info = image.info()
                self.assertEqual(info["orientation"], 6)
                self.assertEqual(info["exif"], len(image.exif))
                self.assertEqual(image.icc_profile, icc)

                out = self.path / ("out." + name.split(".")[1])
                image.write(out)
                with PILImage.open(out) as back:
                    self.assertEqual(back.size, (4, 6))
                    self.assertEqual(back.getexif()[MAKE], "Pillow Co")
                    self.assertEqual(back.getexif().get(0x0112), 1, "written upright")
                    self.assertEqual(back.info.get("icc_profile"), icc)

    def test_blocks_set_from_python_reach_the_file(self):
        image = imagecore.Image(5, 3)
        image.exif = pillow_exif("Set Co")  # with JPEG's b"Exif\0\0"
        image.xmp = b"<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"
        self.assertTrue(image.exif.startswith(b"II") or image.exif.startswith(b"MM"), "kept without the prefix")
        data = image.encode("png")
        with PILImage.open(io.BytesIO(data)) as back:
            self.assertEqual(back.getexif()[MAKE], "Set Co")
            self.assertIn(b"xmpmeta", back.info.get("XML:com.adobe.xmp", "").encode())
        image.exif = None
        self.assertEqual(image.exif, b"")
        with self.assertRaises(imagecore.Error):
            image.exif = b"II*\0\xff\xff\0\0"  # IFD0 far past the end


class Facts(unittest.TestCase):
    def test_info_is_the_tools_json_and_text(self):
        with tempfile.TemporaryDirectory() as d:
            path = Path(d) / "a.png"
            imagecore.Image(3, 2).write(path)
            image = imagecore.read(path)
            status, out, err = tool(["-i", str(path), "-info"], b"")
            self.assertEqual(status, 0, err)
            self.assertEqual(image.info_text(), out.decode())
            self.assertEqual(image.info()["format"], "png")
            self.assertEqual((image.info()["width"], image.info()["alpha"]), (3, False))


if __name__ == "__main__":
    unittest.main()
