"""A failed read tells its kind of fault through the package as through the
C API: an empty file, one cut short and a damaged one, in every format
built in."""

import struct
import unittest

import support  # noqa: F401  (finds the library)
from support import imagecore

# The C API's img_fault values.
EMPTY, TRUNCATED, INVALID = 4, 2, 1


def bmp(width: int, height: int) -> bytes:
    """A 24-bit BMP of some detail, so that every format's file has a body to cut."""
    pad = (4 - width * 3 % 4) % 4
    rows = b"".join(
        bytes(((x * 37 + y * 91) * (k + 3)) % 256 for x in range(width) for k in range(3)) + b"\0" * pad
        for y in range(height)
    )
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return header + info + rows


def header(at):
    return lambda file: at


def jpeg_frame(file: bytes) -> int:
    return file.index(b"\xff\xc0") + 4


def tiff_directory(file: bytes) -> int:
    return struct.unpack("<I" if file[:1] == b"I" else ">I", file[4:8])[0] + 2


# Where damage goes: past the signature, into what a reader must make sense
# of before any pixel.
DAMAGE = {
    "bmp": header(14), "png": header(16), "jpeg": jpeg_frame, "webp": header(12), "tiff": tiff_directory,
    "gif": header(6), "pnm": header(3), "heic": header(40), "avif": header(40), "jxl": header(2),
}


class ReadFaults(unittest.TestCase):
    def fault_of(self, data: bytes):
        with self.assertRaises(imagecore.Error) as caught:
            imagecore.read(data).tobytes()  # the plan runs: the picture is decoded
        return caught.exception, imagecore._library.lib.img_last_fault()

    def test_each_format_tells_empty_truncated_and_damaged(self):
        picture = imagecore.read(bmp(48, 32))
        built = imagecore.formats()
        for name, where in DAMAGE.items():
            with self.subTest(format=name):
                if name not in built:
                    self.skipTest(f"this build has no {name} library")
                whole = picture.encode(name)
                at = where(whole)
                damaged = whole[:at] + b"\xff" * 8 + whole[at + 8:]
                for what, data, fault in (("empty", b"", EMPTY), ("cut in the headers", whole[:24], TRUNCATED),
                                          ("truncated", whole[: len(whole) // 2], TRUNCATED),
                                          ("damaged", damaged, INVALID)):
                    error, told = self.fault_of(data)
                    self.assertEqual(error.status, imagecore.Status.INPUT, f"{name} {what}: {error}")
                    self.assertEqual(told, fault, f"{name} {what}: {error}")


if __name__ == "__main__":
    unittest.main()
