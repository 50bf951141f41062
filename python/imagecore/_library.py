"""Finding and loading the shared library, and the prototypes of its C API.

The library is looked for, in this order:

1. the file named by the ``IMAGECORE_LIBRARY`` environment variable;
2. a copy next to this file (a package installed by pip from a built tree);
3. the place recorded in ``_location.py`` at ``cmake --install`` time, relative
   to this folder (``<prefix>/lib/python3/dist-packages/imagecore`` finds
   ``<prefix>/lib/libimagecore.so.0`` that way, however the prefix is moved).

``ctypes.CDLL`` releases the GIL around every call, which is what lets threads
run operations in parallel.
"""

from __future__ import annotations

import ctypes
import os
import sys
from pathlib import Path
from typing import List, NamedTuple, Optional, Tuple

_HERE = Path(__file__).resolve().parent

if sys.platform == "win32":
    _NAMES = ["libimagecore.dll", "imagecore.dll"]
elif sys.platform == "darwin":
    _NAMES = ["libimagecore.0.dylib", "libimagecore.dylib"]
else:
    _NAMES = ["libimagecore.so.0", "libimagecore.so"]


def _candidates() -> List[Path]:
    found = [_HERE / name for name in _NAMES]
    try:
        from . import _location  # written by cmake --install
    except ImportError:
        pass
    else:
        found.append((_HERE / _location.LIBRARY).resolve())
    return found


def _find() -> Path:
    named = os.environ.get("IMAGECORE_LIBRARY")
    if named:
        # Named explicitly: that one or none, never a different copy.
        path = Path(named)
        if not path.is_file():
            raise ImportError(f"imagecore: IMAGECORE_LIBRARY names {named}, which is not a file")
        return path
    looked = _candidates()
    for path in looked:
        if path.is_file():
            return path
    raise ImportError(
        "imagecore: cannot find the image library (looked for "
        + ", ".join(str(p) for p in looked)
        + "); set IMAGECORE_LIBRARY to the path of libimagecore"
    )


PATH: Path = _find()
try:
    lib = ctypes.CDLL(str(PATH))
except OSError as e:
    raise ImportError(f"imagecore: cannot load {PATH}: {e}") from e

_status = ctypes.c_int
_image = ctypes.c_void_p
_image_ref = ctypes.POINTER(ctypes.c_void_p)
_i32 = ctypes.c_int32
_double = ctypes.c_double
_text = ctypes.c_char_p


class WriteOptions(ctypes.Structure):
    _fields_ = [("quality", ctypes.c_int), ("lossless", ctypes.c_int)]


class TileOptions(ctypes.Structure):
    _fields_ = [("tile_size", _i32), ("tile_overlap", _i32), ("tile_format", _text), ("quality", ctypes.c_int)]


class _OptionValue(ctypes.Structure):
    _fields_ = [
        ("name", _text),
        ("kind", ctypes.c_char),
        ("example", _text),
        ("optional", _i32),
        ("optional_words", _text),
        ("has_range", _i32),
        ("min", ctypes.c_int64),
        ("max", ctypes.c_int64),
    ]


class _OptionRow(ctypes.Structure):
    _fields_ = [
        ("word", _text),
        ("values", _text),
        ("value_count", _i32),
        ("kinds", _text),
        ("description", _text),
        ("examples", _text),
        ("role", ctypes.c_int),
        ("in_usage", _i32),
    ]


_PROTOTYPES = {
    "img_last_error": (_status, []),
    "img_last_error_message": (_text, []),
    "img_version": (_text, []),
    "img_formats": (_text, []),
    "img_set_thread_count": (_status, [ctypes.c_int]),
    "img_thread_count": (ctypes.c_int, []),
    "img_read_file": (_status, [_text, _image_ref]),
    "img_read_memory": (_status, [ctypes.c_void_p, ctypes.c_size_t, _image_ref]),
    "img_read_memory_for": (_status, [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.POINTER(_text), _image_ref]),
    "img_detect_format": (_status, [ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(_text)]),
    "img_picture_size": (_status, [_text, ctypes.POINTER(_i32), ctypes.POINTER(_i32)]),
    "img_write_file": (_status, [_image, _text, ctypes.POINTER(WriteOptions)]),
    "img_write_memory": (
        _status,
        [_image, _text, ctypes.POINTER(WriteOptions), ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t)],
    ),
    "img_free": (None, [ctypes.c_void_p]),
    "img_tiles": (_status, [_image, _text, _text, ctypes.POINTER(TileOptions)]),
    "img_run_file": (_status, [_text, _text, ctypes.c_int, ctypes.POINTER(_text)]),
    "img_check_chain": (_status, [ctypes.c_int, ctypes.POINTER(_text)]),
    "img_run_memory": (
        _status,
        [ctypes.c_void_p, ctypes.c_size_t, _text, ctypes.c_int, ctypes.POINTER(_text), ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t)],
    ),
    "img_from_rgba": (_status, [ctypes.c_void_p, _i32, _i32, ctypes.c_ssize_t, _image_ref]),
    "img_new": (_status, [_i32, _i32, _image_ref]),
    "img_copy": (_status, [_image, _image_ref]),
    "img_crop_copy": (_status, [_image, _i32, _i32, _i32, _i32, _image_ref]),
    "img_destroy": (None, [_image]),
    "img_pixels": (ctypes.c_void_p, [_image]),
    "img_width": (_i32, [_image]),
    "img_height": (_i32, [_image]),
    "img_sampling_method": (_i32, [_image]),
    "img_sampling": (_status, [_image, _i32]),
    "img_apply": (_status, [_image_ref, ctypes.c_int, ctypes.POINTER(_text)]),
    "img_get_block": (_status, [_image, ctypes.c_int, ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t)]),
    "img_set_block": (_status, [_image, ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t]),
    "img_info": (_status, [_image, ctypes.c_int, ctypes.POINTER(ctypes.c_void_p)]),
    "img_option_count": (_i32, []),
    "img_option_at": (ctypes.POINTER(_OptionRow), [_i32]),
    "img_option_value_at": (ctypes.POINTER(_OptionValue), [_i32, _i32]),
}


def _bind(name: str, restype, argtypes) -> None:
    function = getattr(lib, name)
    function.restype = restype
    function.argtypes = argtypes


for _name, (_restype, _argtypes) in _PROTOTYPES.items():
    try:
        _bind(_name, _restype, _argtypes)
    except AttributeError as e:
        raise ImportError(f"imagecore: {PATH} has no {_name}: not the image library, or too old a one") from e

def message() -> str:
    """The message of the last failing call on this thread."""
    text: Optional[bytes] = lib.img_last_error_message()
    return text.decode("utf-8", "replace") if text else ""


# The roles of img_option_role.
ROLE_SETTING, ROLE_READS, ROLE_OPERATION, ROLE_WRITES, ROLE_FRONT = range(5)


class Value(NamedTuple):
    """One value of an option row, as the row declares it."""

    name: str  #: "maskSize", "method no"
    kind: str  #: i whole, r real, f picture file, t text file, n format name, w word
    example: str  #: "" for a file
    optional: bool  #: the last value, which may be left out
    words: List[str]  #: what an optional value may be, ["json"]
    range: Optional[Tuple[int, int]]  #: the bounds a whole number is held to


class Option(NamedTuple):
    """One row of the tool's option table."""

    word: str  #: "-crop"
    values: List[Value]  #: its values, in order
    kinds: str  #: one letter per value (Value.kind)
    description: str
    examples: List[str]  #: a value for each value that is not a file
    role: int  #: ROLE_SETTING ... ROLE_FRONT
    in_usage: bool


def _value(option: int, index: int) -> Value:
    value = lib.img_option_value_at(option, index).contents
    return Value(
        value.name.decode(),
        value.kind.decode(),
        value.example.decode(),
        bool(value.optional),
        value.optional_words.decode().split(),
        (value.min, value.max) if value.has_range else None,
    )


def options() -> List[Option]:
    """The tool's option table, in the order of its usage text."""
    rows = []
    for index in range(lib.img_option_count()):
        row = lib.img_option_at(index).contents
        rows.append(
            Option(
                row.word.decode(),
                [_value(index, v) for v in range(row.value_count)],
                row.kinds.decode(),
                row.description.decode(),
                row.examples.decode().split(),
                row.role,
                bool(row.in_usage),
            )
        )
    return rows
