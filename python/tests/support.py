"""What the tests share: the built tool, the sample, small generated pictures.

ctest sets IMAGECORE_TOOL (the built tool), IMAGECORE_SAMPLES (the sample
folder) and IMAGECORE_LIBRARY; run by hand, the tests look in ../../build.
"""

import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
TOOL = Path(os.environ.get("IMAGECORE_TOOL", ROOT / "build" / "image"))
SAMPLES = Path(os.environ.get("IMAGECORE_SAMPLES", ROOT / "samples"))
if "IMAGECORE_LIBRARY" not in os.environ and (ROOT / "build" / "libimagecore.so.0").is_file():
    os.environ["IMAGECORE_LIBRARY"] = str(ROOT / "build" / "libimagecore.so.0")
sys.path.insert(0, str(ROOT / "python"))

import imagecore  # noqa: E402


def tool(words, stdin: bytes):
    """Runs the tool; returns (status, stdout bytes, stderr text)."""
    done = subprocess.run([str(TOOL), *words], input=stdin, capture_output=True)
    return done.returncode, done.stdout, done.stderr.decode()


def tool_bytes(words, stdin: bytes) -> bytes:
    status, out, err = tool(words, stdin)
    if status != 0:
        raise AssertionError(f"the tool failed on {words}: {err}")
    return out


class Pictures:
    """A folder of small BMP pictures made by the tool from the sample."""

    def __init__(self) -> None:
        self._dir = tempfile.TemporaryDirectory(prefix="imagecore-test-")
        self.dir = Path(self._dir.name)
        sample = (SAMPLES / "coffee.bmp").read_bytes()
        # 120 x 90 from the cup's rim: edges, colours and flat parts.
        self.small = self.make("small.bmp", ["-crop", "150", "100", "120", "90"], sample)
        self.gray = self.make("gray.bmp", ["-saturation", "0"], self.small)
        self.black = self.make("black.bmp", ["-brightness", "0"], self.small)
        self.spot = self.make("spot.bmp", ["-edgeDetect", "40", "-blur", "9"], self.small)
        self.closer = self.make("closer.bmp", ["-crop", "20", "10", "80", "60", "-sampling", "1", "-size", "120", "90"], self.small)
        (self.dir / "lines.txt").write_text("2\n10 10 100 10   20 20 90 15\n60 0 60 90   55 5 65 85\n")

    def make(self, name: str, words, source: bytes) -> bytes:
        data = tool_bytes(words, source)
        (self.dir / name).write_bytes(data)
        return data

    def path(self, name: str) -> str:
        return str(self.dir / name)

    def close(self) -> None:
        self._dir.cleanup()


def needs(module: str):
    """Skips a test case, with the reason, when an optional module is missing."""
    try:
        __import__(module)
    except ImportError as e:
        return unittest.skip(f"{module} is not installed ({e})")
    return lambda case: case
