"""The Image class over the C API's opaque img_image."""

from __future__ import annotations

import ctypes
import enum
import json as _json
import os
import re
import shlex
import stat
import threading
import weakref
from typing import Any, BinaryIO, Iterable, Optional, Sequence, Tuple, Union

from . import _library
from ._library import lib

PathLike = Union[str, "os.PathLike[str]", bytes]
Source = Union[PathLike, bytes, bytearray, memoryview, BinaryIO]
Words = Union[str, Sequence[Union[str, "os.PathLike[str]", bytes, int, float]]]

_INT32_MIN, _INT32_MAX = -(2**31), 2**31 - 1
# img_block: the kinds of metadata block.
_BLOCK_EXIF, _BLOCK_XMP, _BLOCK_IPTC, _BLOCK_ICC = 0, 1, 2, 3


class Status(enum.IntEnum):
    """What kind of failure an :class:`Error` is (the C API's img_status)."""

    OK = 0
    ARGUMENT = 1
    INPUT = 2
    OPERATION = 3
    MEMORY = 4
    OUTPUT = 5
    UNSUPPORTED = 6
    USAGE = 7


class Error(Exception):
    """A failure reported by the library.

    ``str(error)`` is the library's own message; ``error.status`` tells the
    kind of failure (a :class:`Status`).
    """

    def __init__(self, status: int, message: str) -> None:
        super().__init__(message)
        try:
            self.status: Status = Status(status)
        except ValueError:
            self.status = status  # type: ignore[assignment]  # a status this package does not know yet
        self.message = message

    def __reduce__(self) -> Tuple[Any, ...]:
        # Rebuilt without calling __init__, so that a subclass of another
        # signature comes back too (a worker's error crosses a process pool).
        return (_rebuild_error, (type(self), self.args, self.__dict__))


def _rebuild_error(cls: type, args: tuple, state: dict) -> "Error":
    error = cls.__new__(cls)
    Exception.__init__(error, *args)
    error.__dict__.update(state)
    return error


def _check(status: int) -> None:
    if status != 0:
        raise Error(status, _library.message())


def _int32(value: Any, name: str) -> int:
    number = _index(value, name)
    if not _INT32_MIN <= number <= _INT32_MAX:
        raise ValueError(f"{name} is out of range: {number}")
    return number


def _index(value: Any, name: str) -> int:
    try:
        return value.__index__()
    except AttributeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None


def _path(value: PathLike) -> bytes:
    return os.fsencode(value)


def _word(value: Any) -> bytes:
    if isinstance(value, (str, bytes, os.PathLike)):
        return os.fsencode(value)
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return str(value).encode()
    raise TypeError(f"an option word must be text, a path or a number, not {type(value).__name__}")


def split_words(words: Words) -> list:
    """The option words of a chain: a string is split as a POSIX shell would."""
    if isinstance(words, str):
        return [w.encode() for w in shlex.split(words)]
    if isinstance(words, bytes):
        raise TypeError("give the option words as a string or a list of words, not bytes")
    return [_word(w) for w in words]


class _Handle:
    """Owns one img_image*; numpy views keep it alive after the Image moves on."""

    __slots__ = ("ptr", "__weakref__")

    def __init__(self, ptr: Optional[int]) -> None:
        self.ptr = ptr

    def __del__(self) -> None:
        ptr, self.ptr = self.ptr, None
        if ptr and lib is not None:
            lib.img_destroy(ptr)


# Held while a file read lazily is decoded, so two threads decode it once.
_loading = threading.Lock()


def _new_pointer() -> ctypes.c_void_p:
    return ctypes.c_void_p()


def _wrap(ptr: Optional[int]) -> "Image":
    image = Image.__new__(Image)
    image._init(_Handle(ptr))
    return image


class Size(tuple):
    """``(width, height)`` of an image; called, it resizes the image.

    ``w, h = img.size`` reads the size; ``img.size(sx, sy)`` is the resizing
    operation (the tool's ``-size``) and returns the image.
    """

    def __new__(cls, owner: "Image", width: int, height: int) -> "Size":
        self = super().__new__(cls, (width, height))
        self._owner = owner
        return self

    @property
    def width(self) -> int:
        return self[0]

    @property
    def height(self) -> int:
        return self[1]

    def __call__(self, sx: int, sy: int) -> "Image":
        return self._owner.resize(sx, sy)

    def __repr__(self) -> str:
        return f"Size(width={self[0]}, height={self[1]})"


class Image:
    """A picture: 8-bit R, G, B, A pixels, row 0 at the top, and the sampling
    method the resampling operations use.

    Every operation returns a new image and leaves this one as it was, so
    calls chain and the original stays at hand::

        photo = imagecore.read("in.jpg")
        small = photo.thumbnail(256, 256)      # photo keeps its size
        photo.blur(3).edge_detect(100).write("edges.png")

    :meth:`apply_in_place` is the one form that changes the image itself.
    An image read from a file is decoded when first needed, so a first
    :meth:`thumbnail` can decode a JPEG at a reduced scale, as the tool does.

    ``numpy.asarray(img)`` is a height x width x 4 ``uint8`` view of the
    pixels, without a copy. One image is used by one thread at a time (calls
    on it from several threads wait for each other); different images run in
    parallel, since the GIL is released during every call.
    """

    __slots__ = ("_loaded", "_views", "_lock", "_source", "_quality", "_format", "__weakref__")

    def __init__(self, width: int, height: int) -> None:
        """A new blank image: every pixel opaque black, (0, 0, 0, 255)."""
        out = _new_pointer()
        _check(lib.img_new(_int32(width, "width"), _int32(height, "height"), ctypes.byref(out)))
        self._init(_Handle(out.value))

    def _init(self, handle: Optional[_Handle], source: Optional[bytes] = None) -> None:
        self._loaded = handle
        self._views: "weakref.WeakSet[Any]" = weakref.WeakSet()
        self._lock = threading.Lock()
        self._source = source  # a file not read yet
        self._quality: Optional[int] = None  # the last -quality of apply, for later writes
        self._format: Optional[str] = None

    @property
    def _handle(self) -> _Handle:
        if self._loaded is None:
            with _loading:
                if self._loaded is None:
                    out = _new_pointer()
                    _check(lib.img_read_file(self._source, ctypes.byref(out)))
                    self._loaded = _Handle(out.value)
        return self._loaded

    @_handle.setter
    def _handle(self, handle: _Handle) -> None:
        self._loaded = handle

    @property
    def format(self) -> Optional[str]:
        """The format the picture was read in ("jpeg", "png", ...), None for an
        image that was not read from a file or bytes."""
        return self._format

    # --- properties -------------------------------------------------------

    @property
    def width(self) -> int:
        """Width in pixels."""
        return lib.img_width(self._handle.ptr)

    @property
    def height(self) -> int:
        """Height in pixels."""
        return lib.img_height(self._handle.ptr)

    @property
    def size(self) -> Size:
        """``(width, height)``; ``img.size(sx, sy)`` resizes (see :meth:`resize`)."""
        ptr = self._handle.ptr
        return Size(self, lib.img_width(ptr), lib.img_height(ptr))

    @property
    def sampling(self) -> "Sampling":
        """The sampling method of the resampling operations (0, 1 or 2).

        ``img.sampling = 1`` sets it; ``img.sampling(1)`` sets it and returns
        the image, to chain (the tool's ``-sampling``).
        """
        return Sampling(self, lib.img_sampling_method(self._handle.ptr))

    @sampling.setter
    def sampling(self, method: int) -> None:
        with self._lock:
            _check(lib.img_sampling(self._handle.ptr, _int32(method, "method")))

    def __repr__(self) -> str:
        ptr = self._handle.ptr
        return (
            f"<imagecore.Image {lib.img_width(ptr)} x {lib.img_height(ptr)}, "
            f"sampling {lib.img_sampling_method(ptr)}>"
        )

    # --- calls ------------------------------------------------------------

    def _call(self, function: Any, *args: Any) -> "Image":
        """The operation on a copy, which it returns."""
        result = self.copy()
        _check(function(result._handle.ptr, *args))
        return result

    def _detach(self) -> None:
        """Before an operation that frees the pixels: if numpy views of them
        may still exist, leave the old pixels to the views and go on with a
        copy of them. Called with the lock held."""
        if not self._views:
            return
        old = self._handle.ptr
        out = _new_pointer()
        _check(lib.img_copy(old, ctypes.byref(out)))
        handle = _Handle(out.value)
        _check(lib.img_sampling(handle.ptr, lib.img_sampling_method(old)))
        self._handle = handle
        self._views = weakref.WeakSet()

    def _call_replacing(self, function: Any, *args: Any) -> "Image":
        """As _call, for an operation that makes a picture of a new size."""
        return self._call(function, *args)

    # --- operations, one per option of the tool ---------------------------

    def brightness(self, factor: float) -> "Image":
        """Blends every pixel with opaque black: 1 keeps it, 0 gives black, above 1 brightens."""
        return self._call(lib.img_brightness, float(factor))

    def contrast(self, factor: float) -> "Image":
        """Blends every pixel with the opaque gray of the picture's mean luminance."""
        return self._call(lib.img_contrast, float(factor))

    def saturation(self, factor: float) -> "Image":
        """Blends every pixel with the opaque gray of its own luminance."""
        return self._call(lib.img_saturation, float(factor))

    def gamma(self, gamma: float) -> "Image":
        """Each colour component c becomes 255 * (c / 255) ** (1 / gamma), truncated."""
        return self._call(lib.img_gamma, float(gamma))

    def crop(self, x: int, y: int, width: int, height: int) -> "Image":
        """Keeps the rectangle with top-left pixel (x, y); it must lie inside the picture.
        The result has sampling method 0."""
        return self._call_replacing(
            lib.img_crop, _int32(x, "x"), _int32(y, "y"), _int32(width, "width"), _int32(height, "height")
        )

    def quantize(self, nbits: int) -> "Image":
        """Reduces each colour component to 2 ** nbits levels."""
        return self._call(lib.img_quantize, _int32(nbits, "nbits"))

    def random_dither(self, nbits: int) -> "Image":
        """As :meth:`quantize`, with one random offset per pixel from the C library's
        ``rand()``, whose state is the process's: only the first dither of a
        process gives the tool's bytes."""
        return self._call(lib.img_random_dither, _int32(nbits, "nbits"))

    def floyd_steinberg_dither(self, nbits: int) -> "Image":
        """As :meth:`quantize`, spreading each pixel's error over its unvisited neighbours."""
        return self._call(lib.img_floyd_steinberg_dither, _int32(nbits, "nbits"))

    def blur(self, mask_size: int) -> "Image":
        """Gaussian blur with a mask_size x mask_size kernel."""
        return self._call(lib.img_blur, _int32(mask_size, "mask_size"))

    def sharpen(self) -> "Image":
        """Sharpens with a fixed 3 x 3 kernel."""
        return self._call(lib.img_sharpen)

    def edge_detect(self, threshold: int) -> "Image":
        """White where the Sobel gradient magnitude exceeds threshold, black elsewhere."""
        return self._call(lib.img_edge_detect, _int32(threshold, "threshold"))

    def resize(self, sx: int, sy: int) -> "Image":
        """Resamples to sx x sy with the sampling method (the tool's ``-size``;
        also reached as ``img.size(sx, sy)``). The result has sampling method 0."""
        return self._call_replacing(lib.img_size, _int32(sx, "sx"), _int32(sy, "sy"))

    def shift(self, tx: float, ty: float) -> "Image":
        """Moves the picture right and down (left and up for negative values), filling with opaque black."""
        return self._call(lib.img_shift, float(tx), float(ty))

    def fun(self) -> "Image":
        """Keeps the colour family that wins a one-pass majority vote; everything else turns gray."""
        return self._call(lib.img_fun)

    def composite(self, bottom_mask: PathLike, top_image: PathLike, top_mask: PathLike) -> "Image":
        """Lays the picture in top_image over this one, each with its alpha from a mask file."""
        return self._call(lib.img_composite, _path(bottom_mask), _path(top_image), _path(top_mask))

    def morph(self, destination: PathLike, correspondences: PathLike, t: float) -> "Image":
        """Morphs toward the picture in destination, by the line pairs of the
        correspondences file, a fraction t of the way."""
        return self._call_replacing(lib.img_morph, _path(destination), _path(correspondences), float(t))

    def thumbnail(self, width: int, height: int) -> "Image":
        """A picture fitting in width x height (needs a library with img_thumbnail).
        As the first operation on a file not decoded yet, it reads the file as
        the tool's ``-i file -thumbnail`` does: a JPEG may be decoded at 1/2,
        1/4 or 1/8 first, which gives the tool's bytes and saves the time."""
        if not _library.HAS["img_thumbnail"]:
            raise Error(Status.UNSUPPORTED, "thumbnail: this build of the library has no img_thumbnail")
        w, h = _int32(width, "width"), _int32(height, "height")
        with self._lock:
            lazy = self._loaded is None
        if lazy:
            result = apply([b"-i", self._source, b"-thumbnail", str(w).encode(), str(h).encode()])
            assert result is not None
            result._format, result._quality = self._format, self._quality
            return result
        return self._call_replacing(lib.img_thumbnail, w, h)

    def scale(self, factor: float) -> "Image":
        """Both sides times factor, rounded to nearest, filtered as :meth:`thumbnail`."""
        return self._call_replacing(lib.img_scale, float(factor))

    def cover(self, width: int, height: int) -> "Image":
        """Exactly width x height: scaled to fill the box keeping the aspect ratio, its centre cropped."""
        return self._call_replacing(lib.img_cover, _int32(width, "width"), _int32(height, "height"))

    def pad(self, width: int, height: int, colour: Tuple[int, ...] = (0, 0, 0, 0)) -> "Image":
        """Exactly width x height: fitted within the box and centred on a canvas of
        colour, (r, g, b) (opaque) or (r, g, b, a), each 0..255."""
        values = tuple(colour)
        if len(values) == 3:
            values += (255,)
        if len(values) != 4 or not all(isinstance(v, int) and 0 <= v <= 255 for v in values):
            raise ValueError(f"pad colour {colour!r}: three or four whole numbers 0..255")
        return self._call_replacing(lib.img_pad, _int32(width, "width"), _int32(height, "height"), *values)

    def rotate(self, degrees: float) -> "Image":
        """Turned clockwise: right angles move pixels exactly; other angles resample
        with the sampling method onto a canvas that holds the whole picture,
        the corners transparent."""
        return self._call_replacing(lib.img_rotate, float(degrees))

    def flip(self) -> "Image":
        """Mirrored top to bottom."""
        return self._call(lib.img_flip)

    def flop(self) -> "Image":
        """Mirrored left to right."""
        return self._call(lib.img_flop)

    def negate(self) -> "Image":
        """Every colour component c becomes 255 - c; alpha is kept."""
        return self._call(lib.img_negate)

    def grayscale(self) -> "Image":
        """The gray of each pixel's luma; black stays 0 and white 255."""
        return self._call(lib.img_grayscale)

    def apply(self, words: Words) -> "Image":
        """The image after option words, applied exactly as the tool does:
        ``"-blur 3 -edgeDetect 100"`` (split as a shell would) or
        ``["-blur", 3, "-edgeDetect", 100]``. A ``-quality`` among them holds
        for the result's later :meth:`write` and :meth:`encode` too."""
        return self.copy().apply_in_place(words)

    def apply_in_place(self, words: Words) -> "Image":
        """As :meth:`apply`, changing this image itself, and returning it.

        On an error the words before the failing one stay applied, as in the tool.
        """
        encoded = split_words(words)
        quality = _last_quality(encoded)
        with self._lock:
            self._detach()
            ref = ctypes.c_void_p(self._handle.ptr)
            status = _apply(ref, encoded)
            if ref.value != self._handle.ptr:
                # img_apply has replaced (and destroyed) the image it was given.
                self._handle.ptr = ref.value
            if not self._handle.ptr:
                blank = _new_pointer()
                lib.img_new(0, 0, ctypes.byref(blank))
                self._handle.ptr = blank.value
            if status != 0:
                raise Error(status, _library.message())
            if quality is not None:
                self._quality = quality
        return self

    # --- copies, files, memory --------------------------------------------

    def copy(self) -> "Image":
        """A copy with pixels of its own and the same sampling method."""
        with self._lock:
            out = _new_pointer()
            _check(lib.img_copy(self._handle.ptr, ctypes.byref(out)))
            copy = _wrap(out.value)
            _check(lib.img_sampling(copy._handle.ptr, lib.img_sampling_method(self._handle.ptr)))
            copy._format, copy._quality = self._format, self._quality
        return copy

    __copy__ = copy

    def __deepcopy__(self, memo: dict) -> "Image":
        return self.copy()

    def __reduce__(self) -> Tuple[Any, tuple]:
        blocks = {kind: self._block(kind) for kind in (_BLOCK_EXIF, _BLOCK_XMP, _BLOCK_IPTC, _BLOCK_ICC)}
        return (
            _unpickle,
            (self.width, self.height, self.tobytes(), lib.img_sampling_method(self._handle.ptr),
             {kind: data for kind, data in blocks.items() if data}, self._format, self._quality),
        )

    def tobytes(self) -> bytes:
        """The pixels as bytes: R, G, B, A, row after row, no padding."""
        with self._lock:
            ptr = self._handle.ptr
            count = 4 * lib.img_width(ptr) * lib.img_height(ptr)
            return ctypes.string_at(lib.img_pixels(ptr), count) if count else b""

    def write(self, path: PathLike, *, quality: Optional[int] = None, lossless: bool = False) -> None:
        """Writes the picture in the format of the path's extension (.bmp, .png,
        .jpg, ...), replacing an existing file only by a complete new one.
        quality (1..100; default: the last ``-quality`` applied, else 90) is for
        the lossy formats (JPEG, WebP, HEIC, AVIF, JPEG XL); lossless for WebP. A quality outside 1..100 raises ValueError."""
        options = _options(self._quality if quality is None else quality, lossless)
        with self._lock:
            _check(lib.img_write_file(self._handle.ptr, _path(path), options))

    def encode(self, format: str, quality: Optional[int] = None, *, lossless: bool = False) -> bytes:
        """The picture encoded in the named format ("bmp", "png", "jpeg", "webp",
        "tiff", "gif", "pnm"), with quality and lossless as in :meth:`write`."""
        options = _options(self._quality if quality is None else quality, lossless)
        data = ctypes.c_void_p()
        size = ctypes.c_size_t()
        with self._lock:
            _check(lib.img_write_memory(self._handle.ptr, format.encode(), options, ctypes.byref(data), ctypes.byref(size)))
        try:
            return ctypes.string_at(data.value, size.value) if size.value else b""
        finally:
            lib.img_free(data)

    def tiles(self, layout: str, name: PathLike, *, tile_size: int = 0, tile_overlap: int = -1,
              tile_format: str = "jpeg", quality: Optional[int] = None) -> None:
        """Writes the picture as a pyramid of tiles, as ``-tiles layout name``
        does: layout "dz" (name.dzi and name_files/), "zoomify", "google",
        "iiif" (the folder name/), any of them in name.zip, or "tiff" (a tiled
        TIFF, one page a level). tile_size (0: the layout's), tile_overlap
        (-1: the layout's) and tile_format are -tile-size, -tile-overlap and
        -tile-format; quality as in :meth:`write`. Nothing that stands where
        the pyramid would go is replaced."""
        check_quality(quality, False)
        q = self._quality if quality is None else quality
        options = _library.TileOptions(_int32(tile_size, "tile_size"), _int32(tile_overlap, "tile_overlap"),
                                       tile_format.encode(), q or 0)
        with self._lock:
            _check(lib.img_tiles(self._handle.ptr, layout.encode(), _path(name), ctypes.byref(options)))

    # --- what the file carried --------------------------------------------

    def _block(self, kind: int) -> bytes:
        data = ctypes.c_void_p()
        size = ctypes.c_size_t()
        with self._lock:
            _check(lib.img_get_block(self._handle.ptr, kind, ctypes.byref(data), ctypes.byref(size)))
            return ctypes.string_at(data.value, size.value) if size.value else b""

    def _set_block(self, kind: int, value: Optional[bytes]) -> None:
        data = bytes(value or b"")
        with self._lock:
            _check(lib.img_set_block(self._handle.ptr, kind, data, len(data)))

    exif = property(
        lambda self: self._block(_BLOCK_EXIF),
        lambda self, value: self._set_block(_BLOCK_EXIF, value),
        doc="The EXIF block as bytes (a TIFF header and its directories), b'' where there is none. "
        "Set it to bytes (with or without JPEG's b'Exif\\0\\0') or to b'' / None to remove it.",
    )
    xmp = property(
        lambda self: self._block(_BLOCK_XMP),
        lambda self, value: self._set_block(_BLOCK_XMP, value),
        doc="The XMP packet as bytes, b'' where there is none; settable like exif.",
    )
    iptc = property(
        lambda self: self._block(_BLOCK_IPTC),
        lambda self, value: self._set_block(_BLOCK_IPTC, value),
        doc="The IPTC records as bytes, b'' where there are none; settable like exif.",
    )
    icc_profile = property(
        lambda self: self._block(_BLOCK_ICC),
        lambda self, value: self._set_block(_BLOCK_ICC, value),
        doc="The ICC profile as bytes, b'' where there is none; settable like exif.",
    )

    def info(self) -> dict:
        """The facts ``-info json`` writes, as a dict: format, width, height,
        frames, alpha, bitsPerSample, profile (name and size, or None),
        resolution (x, y, unit, or None), orientation, and the sizes of the
        exif, xmp and iptc blocks."""
        return _json.loads(self._facts(True))

    def info_text(self) -> str:
        """The facts as ``-info`` writes them, one per line."""
        return self._facts(False)

    def _facts(self, as_json: bool) -> str:
        text = ctypes.c_void_p()
        with self._lock:
            _check(lib.img_info(self._handle.ptr, 1 if as_json else 0, ctypes.byref(text)))
        try:
            return ctypes.string_at(text.value).decode("utf-8", "replace")
        finally:
            lib.img_free(text)

    # --- numpy and Pillow -------------------------------------------------

    @property
    def __array_interface__(self) -> dict:
        """The pixels as a height x width x 4 uint8 array, shared with the image.

        The view keeps the pixels alive: an operation that makes a picture of
        a new size (crop, resize, thumbnail, morph, apply) leaves the views
        with the old pixels and goes on with a copy.
        """
        with self._lock:
            ptr = self._handle.ptr
            width, height = lib.img_width(ptr), lib.img_height(ptr)
            count = 4 * width * height
            if count:
                buffer = _pixel_buffer(count).from_address(lib.img_pixels(ptr))
                buffer.handle = self._handle
                self._views.add(buffer)
            else:
                buffer = bytearray()
        return {"shape": (height, width, 4), "typestr": "|u1", "data": buffer, "version": 3}

    def to_pil(self) -> Any:
        """A Pillow image (mode RGBA) with a copy of the pixels."""
        from PIL import Image as PILImage

        return PILImage.frombytes("RGBA", (self.width, self.height), self.tobytes())


class Sampling(int):
    """The sampling method, an int; called, it sets the method and returns the image."""

    def __new__(cls, owner: Image, method: int) -> "Sampling":
        self = super().__new__(cls, method)
        self._owner = owner  # type: ignore[attr-defined]
        return self

    def __call__(self, method: int) -> Image:
        owner: Image = self._owner  # type: ignore[attr-defined]
        owner.sampling = method
        return owner

    def __repr__(self) -> str:
        return int.__repr__(self)


# --- the rest of the option table ------------------------------------------

# Image.size is the picture's size, so -size is Image.resize.
_RENAMED = {"-size": "resize"}


def method_name(word: str) -> str:
    """The Image method of an operation's option word: "-edgeDetect" is edge_detect."""
    if word in _RENAMED:
        return _RENAMED[word]
    name = re.sub(r"(?<=[a-z])(?=[A-Z])", "_", word.lstrip("-"))
    return name.lower()


def _table_method(option: _library.Option) -> Any:
    """A method that runs the option's row through img_apply, for an
    operation without a method of its own."""

    def method(self: Image, *values: Any) -> Image:
        if len(values) != len(option.kinds):
            raise TypeError(f"{method.__name__}() takes {len(option.kinds)} values ({', '.join(option.values)}), not {len(values)}")
        return self.apply([option.word, *values])

    method.__name__ = method_name(option.word)
    method.__doc__ = option.description[:1].upper() + option.description[1:] + f" (the tool's {option.word})."
    return method


for _option in _library.options():
    if _option.role == _library.ROLE_OPERATION and not hasattr(Image, method_name(_option.word)):
        setattr(Image, method_name(_option.word), _table_method(_option))


_BUFFER_TYPES: dict = {}


def _pixel_buffer(count: int) -> Any:
    # A ctypes array over the pixels: numpy takes it as the array's base, so
    # the array holds the handle (an attribute of this buffer) alive.
    kind = _BUFFER_TYPES.get(count)
    if kind is None:
        kind = type("Pixels", (ctypes.c_uint8 * count,), {"__hash__": object.__hash__})  # for the WeakSet
        if len(_BUFFER_TYPES) > 64:
            _BUFFER_TYPES.clear()
        _BUFFER_TYPES[count] = kind
    return kind


def check_quality(quality: Optional[int], lossless: bool = False) -> Optional[int]:
    """The quality as a whole number 1..100 (or None); anything else raises."""
    if not isinstance(lossless, bool):
        raise TypeError(f"lossless must be True or False, not {type(lossless).__name__}")
    if quality is None:
        return None
    q = _index(quality, "quality")
    if not 1 <= q <= 100:
        raise ValueError(f"quality must be 1..100, not {q}")
    return q


def _options(quality: Optional[int], lossless: bool) -> Any:
    q = check_quality(quality, lossless)
    if q is None and not lossless:
        return None
    return ctypes.byref(_library.WriteOptions(0 if q is None else q, 1 if lossless else 0))


def _last_quality(encoded: list) -> Optional[int]:
    """The value of the last -quality among option words, as the tool reads it
    (the library itself refuses one out of range)."""
    quality = None
    for i, word in enumerate(encoded[:-1]):
        if word == b"-quality":
            digits = re.match(rb"\s*([+-]?\d+)", encoded[i + 1])
            quality = int(digits.group(1)) if digits else 0
    return quality


# The first bytes of each format the library reads, for Image.format.
_SIGNATURES = [
    (b"BM", "bmp"),
    (b"\x89PNG\r\n\x1a\n", "png"),
    (b"\xff\xd8\xff", "jpeg"),
    (b"GIF87a", "gif"),
    (b"GIF89a", "gif"),
    (b"II*\x00", "tiff"),
    (b"MM\x00*", "tiff"),
]


def _sniff(head: bytes) -> Optional[str]:
    for signature, name in _SIGNATURES:
        if head.startswith(signature):
            return name
    if head[:4] == b"RIFF" and head[8:12] == b"WEBP":
        return "webp"
    if len(head) >= 2 and head[:1] == b"P" and head[1:2] in b"1234567":
        return "pnm"
    if head[4:8] == b"ftyp":
        return "heif" if head[8:12] != b"avif" else "avif"
    if head.startswith(b"\xff\x0a") or head.startswith(b"\x00\x00\x00\x0cJXL "):
        return "jxl"
    return None


def _apply(ref: ctypes.c_void_p, encoded: list) -> int:
    array = (ctypes.c_char_p * max(len(encoded), 1))(*encoded)
    return lib.img_apply(ctypes.byref(ref), len(encoded), array)


def _unpickle(width: int, height: int, pixels: bytes, sampling: int, blocks: Optional[dict] = None,
              format: Optional[str] = None, quality: Optional[int] = None) -> Image:
    image = _from_rgba(pixels, width, height, 4 * width)
    image.sampling = sampling
    for kind, data in (blocks or {}).items():
        image._set_block(kind, data)
    image._format, image._quality = format, quality
    return image


def _from_rgba(pixels: Any, width: int, height: int, stride: int) -> Image:
    out = _new_pointer()
    _check(lib.img_from_rgba(pixels, width, height, stride, ctypes.byref(out)))
    return _wrap(out.value)


# --- the module's functions ---------------------------------------------


def read(source: Source) -> Image:
    """Reads a picture from a path, from bytes, or from a binary file object;
    the format is detected from the first bytes."""
    out = _new_pointer()
    if isinstance(source, (str, os.PathLike)):
        # A file of a known format is decoded when first needed (the library
        # fails at once on one it cannot open or tell).
        path = _path(source)
        head = b""
        try:
            # Only a regular file can be read again later (a pipe cannot).
            if stat.S_ISREG(os.stat(path).st_mode):
                with open(path, "rb") as f:
                    head = f.read(16)
        except OSError:
            pass
        image = Image.__new__(Image)
        if _sniff(head) is None:
            _check(lib.img_read_file(path, ctypes.byref(out)))
            image._init(_Handle(out.value))
        else:
            image._init(None, path)
        image._format = _sniff(head)
        return image
    if hasattr(source, "read"):
        source = source.read()  # type: ignore[union-attr]
        if isinstance(source, str):
            raise TypeError("read() needs a binary file object, not a text one")
    if isinstance(source, bytes):
        _check(lib.img_read_memory(source, len(source), ctypes.byref(out)))
        image = _wrap(out.value)
        image._format = _sniff(source[:16])
        return image
    if isinstance(source, (bytearray, memoryview)):
        view = memoryview(source)
        if view.readonly or not view.c_contiguous:
            return read(view.tobytes())
        view = view.cast("B")
        data = (ctypes.c_char * len(view)).from_buffer(view)
        _check(lib.img_read_memory(data, len(view), ctypes.byref(out)))
        image = _wrap(out.value)
        image._format = _sniff(bytes(view[:16]))
        return image
    raise TypeError(f"read() takes a path, bytes or a binary file object, not {type(source).__name__}")


def apply(words: Words) -> Optional[Image]:
    """Runs option words from no picture at all, as the tool does: they begin
    with ``-i <file>``. Returns the resulting image, or None if there is none."""
    ref = ctypes.c_void_p()
    status = _apply(ref, split_words(words))
    image = _wrap(ref.value) if ref.value else None
    if status != 0:
        raise Error(status, _library.message())
    return image


def run_file(source: Union[str, os.PathLike], target: Union[str, os.PathLike], words: Words = ()) -> None:
    """Runs option words from the picture file source to the file target (its
    format by its extension), as ``image -i source WORDS -o target`` does. The
    rows stream from the reader through the operations to the writer: the
    picture is never held whole unless an operation or a format needs it."""
    encoded = split_words(words)
    array = (ctypes.c_char_p * max(len(encoded), 1))(*encoded)
    _check(lib.img_run_file(_path(source), _path(target), len(encoded), array))


def picture_size(path: Union[str, os.PathLike]) -> Tuple[int, int]:
    """The (width, height) of the picture in a file, from its header where the
    format has one before its pixels."""
    width, height = ctypes.c_int32(), ctypes.c_int32()
    _check(lib.img_picture_size(_path(path), ctypes.byref(width), ctypes.byref(height)))
    return width.value, height.value


def run_bytes(data: bytes, words: Words = (), format: Optional[str] = None) -> bytes:
    """The same from the bytes of a picture file to those of one in format
    ("png", ...; None: the format read)."""
    encoded = split_words(words)
    array = (ctypes.c_char_p * max(len(encoded), 1))(*encoded)
    out = ctypes.c_void_p()
    size = ctypes.c_size_t()
    _check(lib.img_run_memory(data, len(data), format.encode() if format else None, len(encoded), array,
                              ctypes.byref(out), ctypes.byref(size)))
    try:
        return ctypes.string_at(out.value, size.value) if size.value else b""
    finally:
        lib.img_free(out)


def from_array(array: Any) -> Image:
    """A new image from a uint8 array: height x width (gray), or height x
    width x 1 (gray), x 2 (gray and alpha), x 3 (RGB) or x 4 (RGBA).

    Any strides are taken; the pixels are read in place when each row is
    R, G, B, A bytes in a row (the library copies them into the image), and
    rearranged into a temporary array first otherwise.
    """
    import numpy as np

    a = np.asarray(array)
    if a.dtype != np.uint8:
        raise TypeError(f"from_array() needs uint8 pixels, not {a.dtype}")
    if a.ndim == 2:
        a = a[:, :, np.newaxis]
    if a.ndim != 3 or a.shape[2] not in (1, 2, 3, 4):
        raise ValueError(f"from_array() needs a height x width array, or height x width x 1 to 4, not shape {a.shape}")
    height, width, channels = a.shape
    _int32(height, "height")
    _int32(width, "width")
    row = 4 * width
    rows_as_they_are = (
        channels == 4
        and a.strides[2] == 1
        and (width <= 1 or a.strides[1] == 4)
        and (height <= 1 or a.strides[0] >= row)
    )
    if rows_as_they_are:
        stride = a.strides[0] if height > 1 else row
    else:
        b = np.empty((height, width, 4), np.uint8)
        if channels <= 2:
            b[:, :, :3] = a[:, :, :1]
            b[:, :, 3] = a[:, :, 1] if channels == 2 else 255
        else:
            b[:, :, :channels] = a
            if channels == 3:
                b[:, :, 3] = 255
        a, stride = b, row
    return _from_rgba(ctypes.c_void_p(a.ctypes.data), height=height, width=width, stride=stride)


def from_pil(picture: Any) -> Image:
    """A new image from a Pillow image of any mode. 16- and 32-bit gray
    ("I;16", "I;16B", "I;16L", "I") round to 8 bits, v * 255 / 65535 to the
    nearest, values outside 0..65535 clamped; "F" is taken as 0..255, as
    Pillow converts it; every other mode goes through Pillow's own
    conversion to RGBA."""
    mode = picture.mode
    if mode.startswith("I"):
        import numpy as np

        v = np.clip(np.asarray(picture).astype(np.int64), 0, 65535)
        return from_array(((v * 255 + 32767) // 65535).astype(np.uint8))
    if mode == "F":
        picture = picture.convert("L")
    elif mode in ("LAB", "HSV"):
        picture = picture.convert("RGB")
    elif mode == "La":  # premultiplied: Pillow converts it to RGBA only by way of LA
        picture = picture.convert("LA")
    if picture.mode != "RGBA":
        picture = picture.convert("RGBA")
    width, height = picture.size
    return _from_rgba(picture.tobytes(), width, height, 4 * width)
