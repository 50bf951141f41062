"""The Image class over the C API's opaque img_image."""

from __future__ import annotations

import contextlib
import ctypes
import enum
import inspect
import json as _json
import os
import re
import shlex
import stat
import threading
import weakref
from typing import TYPE_CHECKING, Any, BinaryIO, Iterator, NamedTuple, Optional, Sequence, Tuple, Union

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
    """Owns one img_image*; numpy views keep it alive after the Image moves on.

    A handle that a plan starts from is pinned: nothing changes it after, so
    the plan gives what it would have given when it was made. One being read
    (written to a file, encoded, ...) counts its readers: a change meanwhile
    goes to a copy, so reads of one image run at once and never see one."""

    __slots__ = ("ptr", "pinned", "readers", "__weakref__")

    def __init__(self, ptr: Optional[int]) -> None:
        self.ptr = ptr
        self.pinned = False
        self.readers = 0

    def __del__(self) -> None:
        ptr, self.ptr = self.ptr, None
        if ptr and lib is not None:
            lib.img_destroy(ptr)


class _Plan(NamedTuple):
    """Where a picture comes from and the words that run on it, not run yet."""

    kind: str  # "file" (source: a path), "bytes" (the file's bytes), "image" (a pinned _Handle)
    source: Any
    words: Tuple[bytes, ...] = ()


def _new_pointer() -> ctypes.c_void_p:
    return ctypes.c_void_p()


def _copied(ptr: int) -> _Handle:
    """A copy of an image, with its sampling method (img_copy gives 0)."""
    out = _new_pointer()
    _check(lib.img_copy(ptr, ctypes.byref(out)))
    handle = _Handle(out.value)
    _check(lib.img_sampling(handle.ptr, lib.img_sampling_method(ptr)))
    return handle


def _wrap(ptr: Optional[int]) -> "Image":
    image = Image.__new__(Image)
    image._init(_Handle(ptr))
    return image


def _word_array(words: Sequence[bytes]) -> Any:
    return (ctypes.c_char_p * max(len(words), 1))(*words)


def _applied(ptr: Optional[int], words: Sequence[bytes]) -> int:
    """img_apply on ptr (None: words that read their own picture); the
    resulting image, or Error with any partial result destroyed."""
    ref = ctypes.c_void_p(ptr)
    status = lib.img_apply(ctypes.byref(ref), len(words), _word_array(words))
    if status != 0:
        message = _library.message()
        if ref.value:
            lib.img_destroy(ref.value)
        raise Error(status, message)
    if not ref.value:
        blank = _new_pointer()
        _check(lib.img_new(0, 0, ctypes.byref(blank)))
        return blank.value
    return ref.value


def _check_words(words: Sequence[bytes]) -> None:
    """What the engine refuses before any reading (unknown words, missing
    values, the rows' ranges, format names), at once rather than when the
    plan runs."""
    _check(lib.img_check_chain(len(words), _word_array(words)))


_PLAIN_INTEGER = re.compile(rb"-?[0-9]+\Z")


def _evaluate(plan: _Plan) -> _Handle:
    """Runs a plan into a new image of its own."""
    kind, source, words = plan
    out = _new_pointer()
    if kind == "file":
        if not words:
            _check(lib.img_read_file(source, ctypes.byref(out)))
            return _Handle(out.value)
        # The rows stream from the reader through the words; the reader sees
        # the first of them (a crop reads a region, a thumbnail a smaller scale).
        return _Handle(_applied(None, [b"-i", source, *words]))
    if kind == "bytes":
        if not words:
            _check(lib.img_read_memory(source, len(source), ctypes.byref(out)))
            return _Handle(out.value)
        _check(lib.img_read_memory_for(source, len(source), len(words), _word_array(words), ctypes.byref(out)))
        return _Handle(_applied(out.value, words))
    # From a picture in memory: a first crop copies only its rows.
    handle, rest = None, words
    if len(words) >= 5 and words[0] == b"-crop" and all(_PLAIN_INTEGER.match(w) for w in words[1:5]):
        x, y, width, height = (int(w) for w in words[1:5])
        if all(_INT32_MIN <= v <= _INT32_MAX for v in (x, y, width, height)):
            _check(lib.img_crop_copy(source.ptr, x, y, width, height, ctypes.byref(out)))
            handle, rest = _Handle(out.value), words[5:]
    if handle is None:
        handle = _copied(source.ptr)
    if rest:
        ptr, handle.ptr = handle.ptr, None  # img_apply may replace it, or destroy it on failure
        handle.ptr = _applied(ptr, rest)
    return handle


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

    Operations are lazy: each adds its option words to a plan, and the plan
    runs once, when the pixels or a file are asked for (:meth:`write`,
    :meth:`encode`, :meth:`tobytes`, ``numpy.asarray``, the size, ...). From a
    file, :meth:`write` streams the rows from the reader through the
    operations to the writer, as :func:`run_file` does, and a first crop or
    thumbnail reads only the region or the scale it needs. What the engine
    refuses before reading (a bad value, a missing file) raises at the call;
    what only the picture can tell (a crop outside it) raises where the plan
    runs. :meth:`apply_in_place` is the one form that changes the image itself.

    ``numpy.asarray(img)`` is a height x width x 4 ``uint8`` view of the
    pixels, without a copy. Calls on different images from several threads
    run at once, since the GIL is released during every call and nothing in
    the package holds them up; so do calls that only read one image, while
    its changes wait for each other. An image's own plan runs once, however
    many threads ask for it.
    """

    __slots__ = ("_loaded", "_plan", "_views", "_lock", "_quality", "_format", "__weakref__")

    def __init__(self, width: int, height: int) -> None:
        """A new blank image: every pixel opaque black, (0, 0, 0, 255)."""
        out = _new_pointer()
        _check(lib.img_new(_int32(width, "width"), _int32(height, "height"), ctypes.byref(out)))
        self._init(_Handle(out.value))

    def _init(self, handle: Optional[_Handle], plan: Optional[_Plan] = None) -> None:
        self._loaded = handle  # None until the plan has run
        self._plan = plan
        self._views: "weakref.WeakSet[Any]" = weakref.WeakSet()
        self._lock = threading.RLock()
        self._quality: Optional[int] = None  # the last -quality of apply, for later writes
        self._format: Optional[str] = None

    @property
    def _handle(self) -> _Handle:
        loaded = self._loaded
        if loaded is None:
            with self._lock:
                if self._loaded is None:
                    assert self._plan is not None
                    self._loaded = _evaluate(self._plan)
                    self._plan = None
                loaded = self._loaded
        return loaded

    @_handle.setter
    def _handle(self, handle: _Handle) -> None:
        self._loaded = handle

    def _pending(self) -> Optional[_Plan]:
        """The plan, while it has not run."""
        with self._lock:
            return self._plan if self._loaded is None else None

    def _own(self) -> _Handle:
        """Before a change of the pixels or what they carry: a handle that a
        plan starts from is left to it, and the image goes on with a copy.
        Called with the lock held."""
        handle = self._handle
        if handle.pinned or handle.readers:
            self._loaded = handle = _copied(handle.ptr)
            self._views = weakref.WeakSet()
        return handle

    @contextlib.contextmanager
    def _reading(self) -> Iterator[_Handle]:
        """The handle, for a call that only reads it, made outside the lock."""
        with self._lock:
            handle = self._handle
            handle.readers += 1
        try:
            yield handle
        finally:
            with self._lock:
                handle.readers -= 1

    def _then(self, words: Sequence[bytes]) -> "Image":
        """A new image: this one's plan and the words after it."""
        words = tuple(words)
        _check_words(words)
        with self._lock:
            if self._loaded is None:
                assert self._plan is not None
                plan: Optional[_Plan] = self._plan._replace(words=self._plan.words + words)
                handle = None
            else:
                plan = _Plan("image", self._loaded, words)
                if self._views or words[0] == b"-crop":
                    # Views may change the pixels later (the result is of
                    # these); a crop costs no more than its rows.
                    handle, plan = _evaluate(plan), None
                else:
                    self._loaded.pinned = True
                    handle = None
        result = Image.__new__(Image)
        result._init(handle, plan)
        result._format, result._quality = self._format, self._quality
        return result

    @property
    def format(self) -> Optional[str]:
        """The format the picture was read in ("jpeg", "png", "heic", ...),
        None for an image that was not read from a file or bytes."""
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
        the image, to chain (the tool's ``-sampling``). Of a plan not run
        yet, it is a stand-in that runs the plan only when its value is
        asked for, so that ``read(f).sampling(1)`` still plans.
        """
        if self._pending() is not None:
            return _PendingSampling(self)  # type: ignore[return-value]
        return Sampling(self, lib.img_sampling_method(self._handle.ptr))

    @sampling.setter
    def sampling(self, method: int) -> None:
        words = (b"-sampling", str(_int32(method, "method")).encode())
        with self._lock:
            if self._loaded is None:
                _check_words(words)
                self._plan = self._plan._replace(words=self._plan.words + words)  # type: ignore[union-attr]
                return
            _check(lib.img_sampling(self._own().ptr, int(words[1])))

    def __repr__(self) -> str:
        ptr = self._handle.ptr
        return (
            f"<imagecore.Image {lib.img_width(ptr)} x {lib.img_height(ptr)}, "
            f"sampling {lib.img_sampling_method(ptr)}>"
        )

    # --- operations: one method per operation of the option table ---------
    # Made from the rows below the class; written here only where they add
    # something.

    def pad(self, width: int, height: int, colour: Tuple[int, ...] = (0, 0, 0, 0)) -> "Image":
        """Exactly width x height: fitted within the box and centred on a canvas of
        colour, (r, g, b) (opaque) or (r, g, b, a), each 0..255."""
        values = tuple(colour)
        if len(values) == 3:
            values += (255,)
        if len(values) != 4:
            raise ValueError(f"pad colour {colour!r}: three or four whole numbers 0..255")
        numbers = [_int32(v, "pad colour") for v in (width, height, *values)]
        return self._then([b"-pad", *(str(n).encode() for n in numbers)])

    def apply(self, words: Words) -> "Image":
        """The image after option words, applied exactly as the tool does:
        ``"-blur 3 -edgeDetect 100"`` (split as a shell would) or
        ``["-blur", 3, "-edgeDetect", 100]``. Operations join the plan, as the
        methods do; words that do more (``-o``, ``-info``, ``-quality``) run
        at once. A ``-quality`` among them holds for the result's later
        :meth:`write` and :meth:`encode` too."""
        encoded = split_words(words)
        if encoded and _only_operations(encoded):
            return self._then(encoded)
        return self.copy().apply_in_place(encoded)

    def apply_in_place(self, words: Words) -> "Image":
        """As :meth:`apply`, changing this image itself, and returning it.

        On an error the words before the failing one stay applied, as in the tool.
        """
        encoded = split_words(words)
        quality = _last_quality(encoded)
        with self._lock:
            self._own()
            self._detach()
            ref = ctypes.c_void_p(self._handle.ptr)
            status = lib.img_apply(ctypes.byref(ref), len(encoded), _word_array(encoded))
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

    def _detach(self) -> None:
        """Before an operation that frees the pixels: if numpy views of them
        may still exist, leave the old pixels to the views and go on with a
        copy of them. Called with the lock held."""
        if not self._views:
            return
        self._handle = _copied(self._handle.ptr)
        self._views = weakref.WeakSet()

    # --- copies, files, memory --------------------------------------------

    def copy(self) -> "Image":
        """A copy with pixels of its own and the same sampling method (a plan
        not run yet is shared, and runs for each)."""
        with self._lock:
            if self._loaded is None:
                copy = Image.__new__(Image)
                copy._init(None, self._plan)
            else:
                copy = Image.__new__(Image)
                copy._init(_copied(self._loaded.ptr))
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
        with self._reading() as handle:
            ptr = handle.ptr
            count = 4 * lib.img_width(ptr) * lib.img_height(ptr)
            return ctypes.string_at(lib.img_pixels(ptr), count) if count else b""

    def write(self, path: PathLike, *, quality: Optional[int] = None, lossless: bool = False) -> None:
        """Writes the picture in the format of the path's extension (.bmp, .png,
        .jpg, ...), replacing an existing file only by a complete new one.
        quality (1..100; default: the last ``-quality`` applied, else 90) is for
        the lossy formats (JPEG, WebP, HEIC, AVIF, JPEG XL); lossless=True writes all of them but JPEG
        lossless. A quality outside 1..100 raises ValueError.
        A plan from a file not run yet streams to the file, as :func:`run_file`."""
        q = check_quality(self._quality if quality is None else quality, lossless)
        plan = self._pending()
        if plan is not None and plan.kind == "file" and not lossless:
            words = [*plan.words, *((b"-quality", str(q).encode()) if q is not None else ())]
            _check(lib.img_run_file(plan.source, _path(path), len(words), _word_array(words)))
            return
        options = _options(q, lossless)
        with self._reading() as handle:
            _check(lib.img_write_file(handle.ptr, _path(path), options))

    def encode(self, format: str, quality: Optional[int] = None, *, lossless: bool = False) -> bytes:
        """The picture encoded in the named format ("bmp", "png", "jpeg", "webp",
        "tiff", "gif", "pnm", "heic", ...), with quality and lossless as in
        :meth:`write`. A plan from a file or bytes not run yet streams."""
        q = check_quality(self._quality if quality is None else quality, lossless)
        plan = self._pending()
        if plan is not None and plan.kind != "image" and not lossless:
            data = plan.source
            if plan.kind == "file":
                with open(plan.source, "rb") as f:
                    data = f.read()
            words = [*plan.words, *((b"-quality", str(q).encode()) if q is not None else ())]
            return run_bytes(data, words, format)
        options = _options(q, lossless)
        data = ctypes.c_void_p()
        size = ctypes.c_size_t()
        with self._reading() as handle:
            _check(lib.img_write_memory(handle.ptr, format.encode(), options, ctypes.byref(data), ctypes.byref(size)))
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
        with self._reading() as handle:
            _check(lib.img_tiles(handle.ptr, layout.encode(), _path(name), ctypes.byref(options)))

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
            _check(lib.img_set_block(self._own().ptr, kind, data, len(data)))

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
        with self._reading() as handle:
            _check(lib.img_info(handle.ptr, 1 if as_json else 0, ctypes.byref(text)))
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
            handle = self._own()  # the view may write: never into pixels a plan starts from
            ptr = handle.ptr
            width, height = lib.img_width(ptr), lib.img_height(ptr)
            count = 4 * width * height
            if count:
                buffer = _pixel_buffer(count).from_address(lib.img_pixels(ptr))
                buffer.handle = handle
                self._views.add(buffer)
            else:
                buffer = bytearray()
        return {"shape": (height, width, 4), "typestr": "|u1", "data": buffer, "version": 3}

    def to_pil(self) -> Any:
        """A Pillow image (mode RGBA) with a copy of the pixels."""
        from PIL import Image as PILImage

        return PILImage.frombytes("RGBA", (self.width, self.height), self.tobytes())

    # The methods made from the option table below, as type checkers see
    # them (the methods themselves are made on import).
    # The methods of the option table, from the table: written by tools/option_files.cpp.
    if TYPE_CHECKING:

        def brightness(self, factor: float) -> Image: ...

        def contrast(self, factor: float) -> Image: ...

        def saturation(self, factor: float) -> Image: ...

        def gamma(self, gamma: float) -> Image: ...

        def crop(self, x: int, y: int, width: int, height: int) -> Image: ...

        def quantize(self, nbits: int) -> Image: ...

        def random_dither(self, nbits: int) -> Image: ...

        def floyd_steinberg_dither(self, nbits: int) -> Image: ...

        def blur(self, mask_size: int) -> Image: ...

        def sharpen(self) -> Image: ...

        def edge_detect(self, threshold: int) -> Image: ...

        def canny(self, low: int, high: int) -> Image: ...

        def thin(self) -> Image: ...

        def resize(self, sx: int, sy: int) -> Image: ...

        def thumbnail(self, width: int, height: int) -> Image: ...

        def scale(self, factor: float) -> Image: ...

        def cover(self, width: int, height: int) -> Image: ...

        def halve(self, n: int) -> Image: ...

        def rotate(self, degrees: float) -> Image: ...

        def append(self, direction: str, gap: int, r: int, g: int, b: int, a: int) -> Image: ...

        def montage(self, columns: int, width: int, height: int, gap: int, r: int, g: int, b: int, a: int) -> Image: ...

        def flip(self) -> Image: ...

        def flop(self) -> Image: ...

        def shift(self, tx: float, ty: float) -> Image: ...

        def fun(self) -> Image: ...

        def negate(self) -> Image: ...

        def grayscale(self) -> Image: ...

        def composite(self, bottom_mask_file_name: PathLike, top_image_file_name: PathLike, top_mask_file_name: PathLike) -> Image: ...

        def morph(self, dst_image_file_name: PathLike, correspondences_file_name: PathLike, t: float) -> Image: ...

        def frame(self, n: int) -> Image: ...

        def profile(self, name: str) -> Image: ...
    # End of the methods.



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


class _PendingSampling:
    """The sampling method of a plan not run yet: called, it sets the method
    (a word of the plan); used as a number, it runs the plan for it."""

    __slots__ = ("_owner",)

    def __init__(self, owner: Image) -> None:
        self._owner = owner

    def __call__(self, method: int) -> Image:
        self._owner.sampling = method
        return self._owner

    def __index__(self) -> int:
        return lib.img_sampling_method(self._owner._handle.ptr)

    __int__ = __index__

    def __eq__(self, other: object) -> bool:
        return int(self) == other

    def __hash__(self) -> int:
        return hash(int(self))

    def __repr__(self) -> str:
        return repr(int(self))


# --- the rest of the option table ------------------------------------------

# Image.size is the picture's size, so -size is Image.resize.
_RENAMED = {"-size": "resize"}


def method_name(word: str) -> str:
    """The Image method of an operation's option word: "-edgeDetect" is edge_detect."""
    if word in _RENAMED:
        return _RENAMED[word]
    name = re.sub(r"(?<=[a-z])(?=[A-Z])", "_", word.lstrip("-"))
    return name.lower()


def parameter_name(value: str) -> str:
    """The Python name of a row's value: "maskSize" is mask_size, "method no" method_no."""
    name = re.sub(r"(?<=[a-z0-9])(?=[A-Z])", "_", value)
    return re.sub(r"\W+", "_", name).lower()


def _value_word(kind: str, value: Any, name: str) -> bytes:
    """One value as the row reads it: whole numbers and reals checked for
    their type (a real is written so that it reads back as the same double),
    files as paths, words as text."""
    if kind == "i":
        return str(_int32(value, name)).encode()
    if kind == "r":
        if isinstance(value, (bytes, str)):
            raise TypeError(f"{name} must be a number, not {type(value).__name__}")
        return repr(float(value)).encode()
    if kind in "ft":
        return _path(value)
    return _word(value)


# Methods written by hand, where they add something to the row: pad's
# colour as one tuple with a default; sampling, which is also the
# picture's property.
HAND_WRITTEN = {"-pad", "-sampling"}


_KIND_WORDS = {"i": "a whole number", "r": "a real number", "f": "a picture file", "t": "a text file", "n": "a format name"}


def _value_doc(value: _library.Value) -> str:
    """One line of a made method's docstring: "mask_size: a whole number 1..255"."""
    told = _KIND_WORDS.get(value.kind, "a word")
    if value.range is not None:
        low, high = value.range
        told += f" at most {high}" if low <= _INT32_MIN else f" at least {low}" if high >= _INT32_MAX else f" {low}..{high}"
    if value.optional:
        told += f", one of {', '.join(value.words)}, or None to leave it out"
    return f"{parameter_name(value.name)}: {told}"


def _table_method(option: _library.Option) -> Any:
    """The method of an operation's row: its values by the row's names and
    kinds, added to the plan as the row's words."""
    values = option.values
    names = [parameter_name(v.name) for v in values]
    signature = inspect.Signature(
        [inspect.Parameter("self", inspect.Parameter.POSITIONAL_OR_KEYWORD)]
        + [
            inspect.Parameter(n, inspect.Parameter.POSITIONAL_OR_KEYWORD, default=None if v.optional else inspect.Parameter.empty)
            for n, v in zip(names, values)
        ]
    )
    word = option.word.encode()

    def method(self: Image, *given: Any, **named: Any) -> Image:
        try:
            bound = signature.bind(self, *given, **named)
        except TypeError as e:
            raise TypeError(f"{method.__name__}() takes {len(names)} values ({', '.join(names)}): {e}") from None
        bound.apply_defaults()
        words = [
            _value_word(v.kind, bound.arguments[n], n)
            for n, v in zip(names, values)
            if not (v.optional and bound.arguments[n] is None)
        ]
        return self._then([word, *words])

    method.__name__ = method.__qualname__ = method_name(option.word)
    method.__signature__ = signature  # type: ignore[attr-defined]
    method.__doc__ = (
        option.description[:1].upper() + option.description[1:] + f" (the tool's {option.word})."
        + "".join(f"\n\n{_value_doc(v)}" if i == 0 else f"\n{_value_doc(v)}" for i, v in enumerate(values))
    )
    return method


for _option in _library.options():
    if _option.role == _library.ROLE_OPERATION and _option.word not in HAND_WRITTEN:
        setattr(Image, method_name(_option.word), _table_method(_option))


def _only_operations(words: Sequence[bytes]) -> bool:
    """Whether the words are whole rows of operations, and nothing else."""
    at = 0
    while at < len(words):
        row = _OPERATIONS.get(words[at])
        if row is None or at + 1 + len(row.kinds) > len(words):
            return False
        at += 1 + len(row.kinds)
    return True


_OPERATIONS = {o.word.encode(): o for o in _library.options() if o.role == _library.ROLE_OPERATION}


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
    """The quality as a whole number 1..100 (or None); anything else raises
    (ValueError with the message of -quality for a number out of range)."""
    if not isinstance(lossless, bool):
        raise TypeError(f"lossless must be True or False, not {type(lossless).__name__}")
    if quality is None:
        return None
    q = _int32(quality, "quality")
    # The range is -quality's row's, with its message.
    words = (b"-quality", str(q).encode())
    if lib.img_check_chain(len(words), _word_array(words)) != 0:
        raise ValueError(_library.message())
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


def detect_format(head: bytes) -> Optional[str]:
    """The format a picture file's first bytes start ("png", "heic", ...), by
    the library's own detection; None where no format built in starts so."""
    name = ctypes.c_char_p()
    _check(lib.img_detect_format(head, len(head), ctypes.byref(name)))
    return name.value.decode() if name.value else None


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
    the format is detected from the first bytes. A regular file of a format
    the library knows, and bytes, are read when first needed, as the start
    of the image's plan; anything else (a pipe, a bytearray) at once."""
    out = _new_pointer()
    if isinstance(source, (str, os.PathLike)):
        path = _path(source)
        head = b""
        try:
            # Only a regular file can be read again later (a pipe cannot).
            if stat.S_ISREG(os.stat(path).st_mode):
                with open(path, "rb") as f:
                    head = f.read(16)
        except OSError:
            pass
        format = detect_format(head)
        image = Image.__new__(Image)
        if format is None:
            # The library says at once what is wrong with it.
            _check(lib.img_read_file(path, ctypes.byref(out)))
            image._init(_Handle(out.value))
        else:
            image._init(None, _Plan("file", path))
        image._format = format
        return image
    if hasattr(source, "read"):
        source = source.read()  # type: ignore[union-attr]
        if isinstance(source, str):
            raise TypeError("read() needs a binary file object, not a text one")
    if isinstance(source, bytes):
        format = detect_format(source[:16])
        image = Image.__new__(Image)
        if format is None:
            _check(lib.img_read_memory(source, len(source), ctypes.byref(out)))
            image._init(_Handle(out.value))
        else:
            image._init(None, _Plan("bytes", source))
        image._format = format
        return image
    if isinstance(source, (bytearray, memoryview)):
        view = memoryview(source)
        if view.readonly or not view.c_contiguous:
            return read(view.tobytes())
        view = view.cast("B")
        data = (ctypes.c_char * len(view)).from_buffer(view)
        _check(lib.img_read_memory(data, len(view), ctypes.byref(out)))
        image = _wrap(out.value)
        image._format = detect_format(bytes(view[:16]))
        return image
    raise TypeError(f"read() takes a path, bytes or a binary file object, not {type(source).__name__}")


def apply(words: Words) -> Optional[Image]:
    """Runs option words from no picture at all, as the tool does: they begin
    with ``-i <file>``. Returns the resulting image, or None if there is none."""
    ref = ctypes.c_void_p()
    encoded = split_words(words)
    status = lib.img_apply(ctypes.byref(ref), len(encoded), _word_array(encoded))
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
