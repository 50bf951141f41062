"""The package against the tool: the same bytes for every chain, the same
errors, and each way in and out of the library."""

import io
import os
import pickle
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import support
from support import imagecore, tool, tool_bytes

P: support.Pictures


def _read_size(path):
    return tuple(imagecore.read(path).size)


def setUpModule():
    global P
    P = support.Pictures()


def tearDownModule():
    P.close()


def chains():
    """(tool words, the same chain as method calls)."""
    d = P.path
    return [
        ([], lambda i: i),
        (["-brightness", "1.2", "-blur", "3"], lambda i: i.brightness(1.2).blur(3)),
        (["-contrast", "1.8"], lambda i: i.contrast(1.8)),
        (["-saturation", "2"], lambda i: i.saturation(2)),
        (["-gamma", "2.2"], lambda i: i.gamma(2.2)),
        (["-quantize", "2"], lambda i: i.quantize(2)),
        (["-FloydSteinbergDither", "1"], lambda i: i.floyd_steinberg_dither(1)),
        (["-blur", "7"], lambda i: i.blur(7)),
        (["-sharpen"], lambda i: i.sharpen()),
        (["-edgeDetect", "60"], lambda i: i.edge_detect(60)),
        (["-crop", "10", "5", "50", "40", "-sampling", "2", "-size", "90", "70"],
         lambda i: i.crop(10, 5, 50, 40).sampling(2).size(90, 70)),
        (["-sampling", "1", "-size", "37", "151"], lambda i: i.sampling(1).resize(37, 151)),
        (["-sampling", "1", "-shift", "4.5", "-2.5"], lambda i: i.sampling(1).shift(4.5, -2.5)),
        (["-shift", "3.5", "-2"], lambda i: i.shift(3.5, -2)),
        (["-fun"], lambda i: i.fun()),
        (["-crop", "0", "0", "0", "0"], lambda i: i.crop(0, 0, 0, 0)),
        (["-composite", d("black.bmp"), d("gray.bmp"), d("spot.bmp")],
         lambda i: i.composite(d("black.bmp"), Path(d("gray.bmp")), d("spot.bmp"))),
        (["-sampling", "1", "-morph", d("closer.bmp"), d("lines.txt"), "0.5"],
         lambda i: i.sampling(1).morph(d("closer.bmp"), d("lines.txt"), 0.5)),
        (["-blur", "5", "-edgeDetect", "45", "-size", "60", "45"], lambda i: i.blur(5).edge_detect(45).size(60, 45)),
        (["-scale", "0.4", "-cover", "30", "40", "-pad", "50", "45", "255", "255", "255", "255"],
         lambda i: i.scale(0.4).cover(30, 40).pad(50, 45, (255, 255, 255))),
        (["-sampling", "2", "-rotate", "-17.5", "-rotate", "90", "-flip", "-flop"],
         lambda i: i.sampling(2).rotate(-17.5).rotate(90).flip().flop()),
        (["-negate", "-grayscale", "-pad", "90", "90", "1", "2", "3", "4"],
         lambda i: i.negate().grayscale().pad(90, 90, (1, 2, 3, 4))),
        # The tool's conversions: atoi stops at the first non-digit, a non-number is 0.
        (["-blur", "3abc", "-brightness", "x"], lambda i: i.blur(3).brightness(0)),
    ]


class SameBytesAsTheTool(unittest.TestCase):
    def test_chains(self):
        for words, methods in chains():
            with self.subTest(words=" ".join(words)):
                expected = tool_bytes(words, P.small)
                self.assertEqual(imagecore.read(P.small).apply(words).encode("bmp"), expected, "apply(list)")
                if words:
                    text = " ".join(f"'{w}'" for w in words)
                    self.assertEqual(imagecore.read(P.small).apply(text).encode("bmp"), expected, "apply(str)")
                original = imagecore.read(P.small)
                self.assertEqual(methods(original).encode("bmp"), expected, "methods")
                self.assertEqual(original.encode("bmp"), P.small, "the methods leave the original")

    def test_chains_run_from_bytes_and_files(self):
        # Read from a PNG, which streams row by row, and written as BMP.
        png = imagecore.read(P.small).encode("png")
        source, target = P.path("small.png"), P.path("run-out.bmp")
        Path(source).write_bytes(png)
        for words, _ in chains():
            with self.subTest(words=" ".join(words)):
                expected = tool_bytes(words, P.small)
                self.assertEqual(imagecore.run_bytes(png, words, "bmp"), expected, "run_bytes")
                imagecore.run_file(source, target, words)
                self.assertEqual(Path(target).read_bytes(), expected, "run_file")
        self.assertEqual(imagecore.run_bytes(png, "-blur 3"), imagecore.read(png).blur(3).encode("png"))
        with self.assertRaises(imagecore.Error):
            imagecore.run_file(P.path("absent.png"), target, "-blur 3")

    def test_random_dither_matches_in_a_fresh_process(self):
        # rand() is never seeded and its state is the process's: the first
        # dither of a process gives the tool's bytes.
        script = (
            "import sys, support; sys.stdout.buffer.write("
            "support.imagecore.read(sys.stdin.buffer.read()).random_dither(1).encode('bmp'))"
        )
        done = subprocess.run([sys.executable, "-c", script], input=P.small, capture_output=True,
                              cwd=Path(__file__).parent, check=True)
        self.assertEqual(done.stdout, tool_bytes(["-randomDither", "1"], P.small))


class Errors(unittest.TestCase):
    def test_status_and_message_are_the_tools(self):
        cases = [
            (["-crop", "100", "0", "50", "10"], imagecore.Status.OPERATION),
            (["-size", "-1", "5"], imagecore.Status.OPERATION),
            (["-sampling", "7", "-size", "5", "5"], imagecore.Status.OPERATION),
            (["-composite", P.path("missing.bmp"), P.path("gray.bmp"), P.path("spot.bmp")], imagecore.Status.INPUT),
            (["-bogus"], imagecore.Status.USAGE),
            (["-blur"], imagecore.Status.USAGE),
        ]
        for words, status in cases:
            with self.subTest(words=words):
                code, _, said = tool(words, P.small)
                self.assertEqual(code, 1)
                with self.assertRaises(imagecore.Error) as caught:
                    imagecore.read(P.small).apply(words).tobytes()
                self.assertEqual(caught.exception.status, status)
                self.assertTrue(str(caught.exception))
                self.assertIn(str(caught.exception).splitlines()[0], said)

    def test_words_before_the_failing_one_stay_applied_in_place(self):
        img = imagecore.read(P.small)
        with self.assertRaises(imagecore.Error):
            img.apply("-brightness 0 -crop 0 0 9999 1").tobytes()
        self.assertEqual(img.encode("bmp"), P.small, "apply leaves the image")
        with self.assertRaises(imagecore.Error):
            img.apply_in_place("-brightness 0 -crop 0 0 9999 1")
        self.assertEqual(img.encode("bmp"), P.black)

    def test_method_errors(self):
        img = imagecore.read(P.small)
        # What only the picture tells comes where the plan runs, from a file
        # read lazily and from a picture in memory alike.
        later = [
            (lambda i: i.crop(100, 0, 50, 10), imagecore.Status.OPERATION, "does not lie inside the 120 x 90 picture"),
            (lambda i: i.cover(0, 10), imagecore.Status.OPERATION, "cover box 0 x 10"),
            (lambda i: i.apply("-crop 1 1 50 40 -cover 0 1"), imagecore.Status.OPERATION, "cover box 0 x 1"),
            (lambda i: i.composite(P.path("missing.bmp"), P.path("gray.bmp"), P.path("spot.bmp")),
             imagecore.Status.INPUT, "missing.bmp"),
        ]
        decoded = imagecore.read(P.small)
        decoded.tobytes()
        for source in (img, decoded):
            for call, status, said in later:
                with self.subTest(said=said, lazy=source is img):
                    with self.assertRaises(imagecore.Error) as caught:
                        call(source).tobytes()
                    self.assertEqual(caught.exception.status, status)
                    self.assertIn(said, str(caught.exception))
        self.assertEqual((img.size, decoded.size), ((120, 90), (120, 90)), "a refused operation leaves the picture")
        # Refused at the call: by the row's own check, before any reading ...
        for colour in [(256, 0, 0), (1, 2, 3, -1)]:
            with self.assertRaises(imagecore.Error) as caught:
                img.pad(10, 10, colour)
            self.assertRegex(str(caught.exception), r"^pad colour .*: each value must be 0\.\.255$")
        # ... or by the types the C call takes.
        with self.assertRaises(ValueError):
            img.blur(2**31)  # would wrap to a different mask size in C
        for call in (lambda: img.blur(3.5), lambda: img.pad(10, 10, (0.5, 0, 0)), lambda: img.brightness("1"),
                     lambda: img.apply(["-blur", object()])):
            with self.assertRaises(TypeError):
                call()
        with self.assertRaises(ValueError):
            img.pad(10, 10, (0, 0))

    def test_reading_and_writing_errors(self):
        cases = [
            (lambda: imagecore.read(b"BM not a picture").tobytes(), imagecore.Status.INPUT),
            (lambda: imagecore.read(P.small[:200]).tobytes(), imagecore.Status.INPUT),
            (lambda: imagecore.read(P.path("missing.bmp")), imagecore.Status.INPUT),
            (lambda: imagecore.read(P.small).write(P.path("no/such/folder/x.bmp")), imagecore.Status.OUTPUT),
            (lambda: imagecore.read(P.small).encode("nosuchformat"), imagecore.Status.UNSUPPORTED),
        ]
        for i, (call, status) in enumerate(cases):
            with self.subTest(case=i):
                with self.assertRaises(imagecore.Error) as caught:
                    call()
                self.assertEqual(caught.exception.status, status)
                self.assertTrue(caught.exception.message)
        with self.assertRaises(TypeError):
            imagecore.read(12)
        with self.assertRaises(TypeError):
            imagecore.read(io.StringIO("text"))


class InAndOut(unittest.TestCase):
    def test_every_kind_of_source(self):
        sources = [
            P.path("small.bmp"),
            Path(P.path("small.bmp")),
            P.small,
            bytearray(P.small),
            memoryview(P.small),
            memoryview(b"xx" + P.small)[2:],
            io.BytesIO(P.small),
        ]
        for source in sources:
            with self.subTest(kind=type(source).__name__):
                self.assertEqual(imagecore.read(source).encode("bmp"), P.small)
        with open(P.path("small.bmp"), "rb") as f:
            self.assertEqual(imagecore.read(f).size, (120, 90))

    def test_write_by_extension_and_encode_agree(self):
        img = imagecore.read(P.small).blur(3)
        with tempfile.TemporaryDirectory() as folder:
            for format, ext in [("bmp", ".bmp")] + ([("png", ".png")] if "png" in imagecore.formats() else []):
                with self.subTest(format=format):
                    path = Path(folder, "out" + ext)
                    img.write(path)
                    self.assertEqual(path.read_bytes(), img.encode(format))
                    self.assertEqual(imagecore.read(path).tobytes(), img.tobytes())

    @unittest.skipUnless("jpeg" in (imagecore.formats() or []), "the library has no JPEG")
    def test_quality_reaches_the_encoder(self):
        img = imagecore.read(P.small)
        self.assertLess(len(img.encode("jpeg", quality=10)), len(img.encode("jpeg", quality=95)))
        self.assertEqual(img.encode("jpeg"), img.encode("jpeg", quality=90))

    def test_apply_from_no_picture(self):
        with tempfile.TemporaryDirectory() as folder:
            out = Path(folder, "out.bmp")
            if tool(["-i", P.path("small.bmp"), "-o", str(out)], b"")[0] != 0:
                self.skipTest("the tool has no -i and -o")
            out.unlink()
            result = imagecore.apply(["-i", P.path("small.bmp"), "-blur", "3", "-o", out])
            self.assertEqual(out.read_bytes(), tool_bytes(["-blur", "3"], P.small))
            if result is not None:
                self.assertEqual(result.encode("bmp"), out.read_bytes())


class AsPillowAndPyvipsUsersExpect(unittest.TestCase):
    def test_a_first_thumbnail_scales_on_load(self):
        if "jpeg" not in imagecore.formats():
            self.skipTest("the library has no JPEG")
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder, "big.jpg")
            imagecore.read(P.small).resize(480, 360).write(path)
            words = ["-i", str(path), "-thumbnail", "50", "40"]
            expected = imagecore.apply(words).tobytes()
            photo = imagecore.read(path)
            small = photo.thumbnail(50, 40)
            self.assertEqual(small.tobytes(), expected, "the bytes of -i file -thumbnail")
            self.assertEqual((small.size, photo.size), ((50, 38), (480, 360)))
            decoded = imagecore.read(path)
            decoded.tobytes()
            self.assertNotEqual(decoded.thumbnail(50, 40).tobytes(), expected,
                                "once decoded whole, the thumbnail is of the whole picture")

    def test_format_of_what_was_read(self):
        cases = [("bmp", "small.bmp")] + [(f, f"small.{f}") for f in ("png", "jpeg", "pnm", "heic") if f in imagecore.formats()]
        with tempfile.TemporaryDirectory() as folder:
            for format, name in cases:
                with self.subTest(format=format):
                    path = Path(folder, name.replace(".jpeg", ".jpg"))
                    path.write_bytes(imagecore.read(P.small).encode(format))
                    self.assertEqual(imagecore.read(path).format, format)
                    self.assertEqual(imagecore.read(path.read_bytes()).format, format)
                    self.assertEqual(imagecore.read(path).blur(3).format, format, "kept along a chain")
        self.assertIsNone(imagecore.Image(2, 2).format)
        self.assertEqual((imagecore.detect_format(P.small[:16]), imagecore.detect_format(b"no picture")), ("bmp", None))
        if "heic" in imagecore.formats():  # one name, the registry's; "heif" still names it when writing
            self.assertEqual(imagecore.read(imagecore.read(P.small).encode("heif")).format, "heic")

    def test_quality_and_lossless_are_checked_and_honoured(self):
        img = imagecore.read(P.small)
        for bad, error in [(0, ValueError), (101, ValueError), (-5, ValueError), (50.5, TypeError), ("80", TypeError)]:
            with self.subTest(quality=bad):
                with self.assertRaises(error):
                    img.encode("bmp", quality=bad)
                with self.assertRaises(error):
                    img.write(P.path("never.bmp"), quality=bad)
        with self.assertRaises(TypeError):
            img.encode("bmp", lossless="yes")
        self.assertFalse(Path(P.path("never.bmp")).exists())
        if "jpeg" not in imagecore.formats():
            self.skipTest("the library has no JPEG")
        at30 = img.encode("jpeg", quality=30)
        self.assertNotEqual(at30, img.encode("jpeg"))
        self.assertEqual(img.apply("-quality 30").encode("jpeg"), at30, "apply's -quality holds for later writes")
        self.assertEqual(img.apply("-quality 30").blur(1).encode("jpeg"), at30, "and along the chain")
        self.assertEqual(img.apply("-quality 30").encode("jpeg", quality=90), img.encode("jpeg"))
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder, "q.jpg")
            img.apply(["-quality", 30]).write(path)
            self.assertEqual(path.read_bytes(), at30)


class Properties(unittest.TestCase):
    def test_size_and_sampling(self):
        img = imagecore.read(P.small)
        self.assertEqual((img.width, img.height), (120, 90))
        w, h = img.size
        self.assertEqual((w, h, img.size.width, img.size.height), (120, 90, 120, 90))
        self.assertEqual(img.sampling, 0)
        img.sampling = 2
        self.assertEqual(img.sampling, 2)
        self.assertIs(img.sampling(1), img)
        self.assertEqual(img.sampling, 1)
        small = img.size(30, 20)
        self.assertEqual((small.size, small.sampling), ((30, 20), 0), "a new size has method 0, as in the tool")
        self.assertEqual((img.size, img.sampling), ((120, 90), 1))
        self.assertIn("30 x 20", repr(small))

    def test_new_image_is_opaque_black(self):
        img = imagecore.Image(3, 2)
        self.assertEqual(img.tobytes(), bytes([0, 0, 0, 255]) * 6)
        with self.assertRaises(imagecore.Error):
            imagecore.Image(-1, 2)

    def test_copies_and_pickles_are_independent_and_keep_sampling(self):
        img = imagecore.read(P.small).sampling(2)
        for copy in (img.copy(), pickle.loads(pickle.dumps(img))):
            with self.subTest(kind="copy" if copy is not img else "pickle"):
                self.assertEqual((copy.tobytes(), copy.sampling), (img.tobytes(), 2))
                copy.apply_in_place("-blur 5")
                self.assertNotEqual(copy.tobytes(), img.tobytes())

    def test_pickles_keep_metadata_and_errors_cross_a_process_pool(self):
        img = imagecore.read(P.small)
        img.exif = bytes.fromhex("4d4d002a00000008" "0001" "010f000200000004" "43616d00" "00000000")  # Make "Cam"
        img.xmp = b"<x:xmpmeta/>"
        back = pickle.loads(pickle.dumps(img))
        self.assertEqual((back.exif, back.xmp, back.format), (img.exif, img.xmp, img.format))

        with self.assertRaises(imagecore.Error) as caught:
            imagecore.read(b"not a picture")
        error = pickle.loads(pickle.dumps(caught.exception))
        self.assertEqual((type(error), error.status, str(error)), (imagecore.Error, caught.exception.status, str(caught.exception)))

        import concurrent.futures

        with tempfile.TemporaryDirectory() as folder:
            bad = Path(folder) / "bad.png"
            bad.write_bytes(b"\x89PNG\r\n\x1a\n broken")
            with concurrent.futures.ProcessPoolExecutor(2) as pool:
                results = [pool.submit(_read_size, path) for path in (P.path("small.bmp"), str(bad), P.path("small.bmp"))]
                sizes = [f.result() if f.exception() is None else f.exception() for f in results]
        self.assertEqual((sizes[0], sizes[2]), ((120, 90), (120, 90)), "the pool outlives the bad file")
        self.assertIsInstance(sizes[1], imagecore.Error)
        self.assertEqual(sizes[1].status, imagecore.Status.INPUT)

    def test_thumbnail_present_or_refused(self):
        img = imagecore.read(P.small)
        try:
            small = img.thumbnail(40, 40)
        except imagecore.Error as e:
            self.assertEqual(e.status, imagecore.Status.UNSUPPORTED)
        else:
            self.assertLessEqual(max(small.size), 40)
            self.assertEqual(img.size, (120, 90))

    @staticmethod
    def outcome(make):
        """The pixels and size of what make() gives, or its error."""
        try:
            image = make()
            return image.size, image.tobytes()
        except imagecore.Error as e:
            return e.status, str(e)

    def test_every_operation_of_the_table_is_a_method_made_from_its_row(self):
        import inspect

        from imagecore._image import HAND_WRITTEN, parameter_name

        table = imagecore.options()
        usage = tool(["-help"], b"")[2]
        self.assertEqual([o.word for o in table if o.in_usage], [line.split()[0] for line in usage.splitlines()[1:]])
        picture = imagecore.read(support.SAMPLES / "coffee.bmp")
        for option in table:
            if option.role != imagecore._library.ROLE_OPERATION:
                continue
            with self.subTest(option.word):
                method = getattr(imagecore.Image, imagecore.method_name(option.word), None)
                self.assertTrue(callable(getattr(picture, imagecore.method_name(option.word), None)), "no method")
                names = [parameter_name(v.name) for v in option.values]
                if option.word in HAND_WRITTEN:
                    continue
                self.assertEqual(list(inspect.signature(method).parameters)[1:], names, "the row's value names")
                self.assertIn(option.word, method.__doc__)
                if "f" in option.kinds or "t" in option.kinds:
                    continue
                if option.word == "-randomDither":
                    continue  # rand()'s state moves on between the two
                values = [float(e) if k == "r" else int(e) if k == "i" else e for k, e in zip(option.kinds, option.examples)]
                self.assertEqual(self.outcome(lambda: method(picture, *values)),
                                 self.outcome(lambda: picture.apply([option.word, *option.examples])), "the row's bytes")
                self.assertEqual(self.outcome(lambda: method(picture, **dict(zip(names, values)))),
                                 self.outcome(lambda: method(picture, *values)), "by name")
        pad = inspect.signature(imagecore.Image.pad)
        self.assertEqual(list(pad.parameters)[1:3], [parameter_name(v.name) for v in next(o for o in table if o.word == "-pad").values[:2]])
        self.assertEqual(imagecore.method_name("-FloydSteinbergDither"), "floyd_steinberg_dither")
        self.assertEqual((parameter_name("maskSize"), parameter_name("method no")), ("mask_size", "method_no"))

    def test_the_written_lists_of_methods_are_the_made_methods(self):
        # doc/python.md's list and the types mypy reads (generated from the
        # table) against the methods the package makes at run time.
        import ast
        import inspect
        import re

        from imagecore._image import HAND_WRITTEN

        made = {imagecore.method_name(o.word): o for o in imagecore.options()
                if o.role == imagecore._library.ROLE_OPERATION and o.word not in HAND_WRITTEN}
        real = {name: list(inspect.signature(getattr(imagecore.Image, name)).parameters)[1:] for name in made}
        doc = (support.ROOT / "doc" / "python.md").read_text()
        block = doc[doc.index("<!-- The methods of the option table"):doc.index("<!-- End of the methods. -->")]
        listed = {m[1]: [p for p in m[2].split(", ") if p] for m in re.finditer(r"^\| `(\w+)\(([^)]*)\)` \| `(-\w+)", block, re.M)}
        self.assertEqual(listed, real)
        source = ast.parse((support.ROOT / "python" / "imagecore" / "_image.py").read_text())
        image = next(n for n in source.body if isinstance(n, ast.ClassDef) and n.name == "Image")
        typed = {f.name: [a.arg for a in f.args.args[1:]] for i in image.body if isinstance(i, ast.If)
                 for f in i.body if isinstance(f, ast.FunctionDef)}
        self.assertEqual(typed, real)
        by_hand = {f.name for f in image.body if isinstance(f, ast.FunctionDef)}
        self.assertFalse(by_hand & set(typed), "a method both written and made")
        # The table of methods written for readers, above the generated one.
        words = doc[doc.index("| method | the tool's option |"):]
        words = words[:words.index("\n\n")]
        called = {"size": imagecore.Size.__call__, "sampling": imagecore.Sampling.__call__}
        for name, params in re.findall(r"`(\w+)\((.*?)\)`", words):
            with self.subTest(name):
                method = called.get(name) or getattr(imagecore.Image, name)
                self.assertEqual([p.split("=")[0] for p in re.sub(r"=\([^)]*\)", "", params).split(", ") if p],
                                 list(inspect.signature(method).parameters)[1:])

    def test_a_type_checker_sees_the_made_methods(self):
        try:
            import mypy.api
        except ImportError:
            self.skipTest("mypy is not installed")
        program = ("import imagecore\n"
                   "img: imagecore.Image = imagecore.read('a.png').blur(3).canny(40, 100).rotate(90.5)\n"
                   "img.composite('a.png', 'b.png', 'c.png').edge_detect('100')\n")
        with tempfile.TemporaryDirectory() as folder:
            (Path(folder) / "use.py").write_text(program)
            (Path(folder) / "mypy.ini").write_text(f"[mypy]\nmypy_path = {support.ROOT / 'python'}\n")
            # The package's own body is not what is checked here.
            out, _, status = mypy.api.run(["--config-file", str(Path(folder) / "mypy.ini"), "--follow-imports=silent",
                                           "--no-incremental", "--cache-dir", str(Path(folder) / "cache"), str(Path(folder) / "use.py")])
        self.assertEqual(status, 1, out)
        self.assertEqual([line.split(": error: ")[1] for line in out.splitlines() if ": error: " in line],
                         ['Argument 1 to "edge_detect" of "Image" has incompatible type "str"; expected "int"  [arg-type]'], out)

    def test_a_rows_values_are_its_declared_records(self):
        rows = {o.word: o for o in imagecore.options()}
        quality = rows["-quality"].values
        self.assertEqual([(v.name, v.kind, v.range, v.optional) for v in quality], [("q", "i", (1, 100), False)])
        info = rows["-info"].values[0]
        self.assertEqual((info.name, info.optional, info.words), ("json", True, ["json"]))
        self.assertEqual([v.name for v in rows["-sampling"].values], ["method no"])
        self.assertEqual("".join(v.kind for v in rows["-composite"].values), rows["-composite"].kinds)
        self.assertIn("threshold: a whole number", imagecore.Image.edge_detect.__doc__)

    def test_a_method_made_from_a_row_runs_the_row(self):
        from imagecore._image import _table_method

        row = next(o for o in imagecore.options() if o.word == "-crop")
        made = _table_method(row)
        self.assertEqual(made.__name__, "crop")
        picture = imagecore.read(P.small)
        self.assertEqual(made(picture, 1, 2, 5, 4).encode("bmp"), tool_bytes(["-crop", "1", "2", "5", "4"], P.small))
        with self.assertRaisesRegex(TypeError, r"takes 4 values \(x, y, width, height\)"):
            made(picture, 1)
        with self.assertRaises(TypeError):
            made(picture, 1, 2, 5, 4, z=1)

    def test_library_facts(self):
        self.assertRegex(imagecore.version(), r"^\d+\.\d+\.\d+$")
        self.assertIn("bmp", imagecore.formats())
        self.assertTrue(Path(imagecore.library_path).is_file())


class Loading(unittest.TestCase):
    def run_import(self, env):
        code = "import imagecore; print(imagecore.library_path)"
        return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                              env={**os.environ, **env, "PYTHONPATH": str(support.ROOT / "python")})

    def test_a_named_library_that_is_not_there_is_an_import_error(self):
        done = self.run_import({"IMAGECORE_LIBRARY": "/nonexistent/libimagecore.so.0"})
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("IMAGECORE_LIBRARY names /nonexistent", done.stderr)

    def test_the_named_library_is_the_one_loaded(self):
        done = self.run_import({"IMAGECORE_LIBRARY": str(imagecore.library_path)})
        self.assertEqual(done.stdout.strip(), str(imagecore.library_path))


if __name__ == "__main__":
    unittest.main()
