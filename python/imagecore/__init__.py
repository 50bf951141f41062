"""imagecore: the image library from Python, with the tool's exact results.

    import imagecore
    img = imagecore.read("in.bmp").blur(3).edge_detect(100)
    img.write("edges.bmp")
    imagecore.read("in.bmp").apply("-blur 3 -edgeDetect 100")   # the tool's words

``numpy.asarray(img)`` is a height x width x 4 uint8 view of the pixels;
:func:`from_array` and :func:`from_pil` make images from NumPy and Pillow.
Failures raise :class:`Error` with the library's message. Many files at once:
:mod:`imagecore.batch` on this machine, :mod:`imagecore.dask` on a cluster.
"""

from __future__ import annotations

from typing import List

from . import _library
from ._image import Error, Image, Sampling, Size, Status, _check, _int32, apply, detect_format, from_array, from_pil, method_name, picture_size, read, run_bytes, run_file

__all__ = [
    "Error",
    "Image",
    "Sampling",
    "Size",
    "Status",
    "apply",
    "detect_format",
    "formats",
    "from_array",
    "from_pil",
    "library_path",
    "method_name",
    "options",
    "picture_size",
    "read",
    "run_bytes",
    "run_file",
    "set_thread_count",
    "thread_count",
    "version",
]

#: The shared library this package loaded.
library_path = _library.PATH


def options() -> List[_library.Option]:
    """The tool's option table: each word with its value names and kinds, a
    line saying what it does, and when it runs. Every operation of the table
    is a method of :class:`Image` (see :func:`method_name`)."""
    return _library.options()


def version() -> str:
    """The library's version, "MAJOR.MINOR.PATCH"."""
    return _library.lib.img_version().decode()


def formats() -> List[str]:
    """The picture formats built into the library: ["bmp", "png", ...]."""
    return _library.lib.img_formats().decode().split()


def set_thread_count(count: int) -> None:
    """How many threads one operation may use, for the whole process and
    every Python thread in it; 0 goes back to the automatic count (the CPUs
    the process may run on). The results are the same bytes whatever the
    count. A negative count raises :class:`Error` (``Status.ARGUMENT``)."""
    _check(_library.lib.img_set_thread_count(_int32(count, "count")))


def thread_count() -> int:
    """How many threads one operation uses now: the count set, or the
    automatic one."""
    return int(_library.lib.img_thread_count())


__version__ = "0.1.0"
