#!/usr/bin/env python3
"""Writes the seed corpora of our own: small pictures of every kind the
readers know (BMP, PNG, PNM; JPEG through the built tool when it is given,
make_seeds.py [TOOL]), and command lines for the driver target. Run from
anywhere; the output goes to fuzz/corpus/. The BMP test suite
(tests/data/bmpsuite) is added to the seeds by run.sh."""
import os
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
MARKER = b"\n--8<--\n"


def bmp(width, height, bits, data, palette=b"", compression=0, info=40, masks=b"", gap=b""):
    """A BMP with the given raw pixel data, palette (4-byte entries) and header size."""
    if info == 12:
        header = struct.pack("<IHHHH", 12, width, height, 1, bits)
    else:
        header = struct.pack("<IiiHHIIiiII", info, width, height, 1, bits, compression, len(data),
                             2835, 2835, len(palette) // (3 if info == 12 else 4), 0)
        header += masks
        header += b"\0" * (info - len(header)) if info > len(header) else b""
    offset = 14 + len(header) + len(palette) + len(gap)
    size = offset + len(data)
    return b"BM" + struct.pack("<IHHI", size, 0, 0, offset) + header + palette + gap + data


def rows24(width, height, seed=1):
    out = b""
    v = seed
    for _ in range(height):
        row = b""
        for _ in range(width):
            v = (v * 1103515245 + 12345) & 0x7FFFFFFF
            row += bytes([v & 255, (v >> 8) & 255, (v >> 16) & 255])
        out += row + b"\0" * ((-len(row)) % 4)
    return out


def gray_palette(n):
    return b"".join(bytes([i * 255 // max(n - 1, 1)] * 3 + [0]) for i in range(n))


def pictures():
    p = {}
    p["24_1x1"] = bmp(1, 1, 24, rows24(1, 1))
    p["24_5x3"] = bmp(5, 3, 24, rows24(5, 3))
    p["24_6x4"] = bmp(6, 4, 24, rows24(6, 4, 7))
    p["24_0x4"] = bmp(0, 4, 24, b"")
    p["24_topdown_3x2"] = bmp(3, -2, 24, rows24(3, 2))
    p["24_topdown_0x4"] = bmp(0, -4, 24, b"")
    p["24_3x0"] = bmp(3, 0, 24, b"")
    p["24_v5_gap"] = bmp(2, 2, 24, rows24(2, 2), info=124, gap=b"\x11" * 10)
    p["8_pal_4x4"] = bmp(4, 4, 8, bytes(range(16)), palette=gray_palette(16))
    p["8_short_pal"] = bmp(4, 1, 8, bytes([0, 1, 2, 200]), palette=gray_palette(3))
    p["1_1x3"] = bmp(1, 3, 1, b"\x80\0\0\0\0\0\0\0\x80\0\0\0", palette=gray_palette(2))
    p["4_pal_5x2"] = bmp(5, 2, 4, b"\x01\x23\x40\0\x56\x78\x90\0", palette=gray_palette(16))
    # RLE8: a run, an absolute run, end of line, a delta, end of picture.
    p["rle8_6x4"] = bmp(6, 4, 8, b"\x03\x01\x00\x03\x02\x03\x04\x00" b"\x00\x00" b"\x00\x02\x01\x01"
                        b"\x02\x05\x00\x01", palette=gray_palette(8), compression=1)
    p["rle4_6x2"] = bmp(6, 2, 4, b"\x04\x12\x00\x00\x00\x04\x34\x56\x00\x01", palette=gray_palette(16),
                        compression=2)
    p["16_555_3x2"] = bmp(3, 2, 16, b"\x1f\x00\xe0\x03\x00\x7c\x00\x00\xff\x7f\x00\x00\x10\x42\x00\x00")
    p["16_565_bitfields"] = bmp(2, 1, 16, b"\x1f\x00\xe0\x07", compression=3,
                                masks=struct.pack("<III", 0xF800, 0x07E0, 0x001F), info=40)
    p["32_default_2x1"] = bmp(2, 1, 32, b"\x10\x20\x30\x00\x40\x50\x60\x00")
    p["32_bitfields_2x1"] = bmp(2, 1, 32, b"\x10\x20\x30\x40\x50\x60\x70\x80", compression=3,
                                masks=struct.pack("<IIII", 0xFF000000, 0x00FF0000, 0x0000FF00, 0xFF),
                                info=56)
    p["os2_core_8"] = bmp(2, 2, 8, b"\x00\x01\0\0\x01\x00\0\0", palette=b"\0\0\0\xff\xff\xff", info=12)
    return p


def driver_seeds(p):
    pic = p["24_6x4"]
    white_mask = bmp(6, 4, 24, (b"\xff" * 18 + b"\0" * 2) * 4)
    half_mask = bmp(6, 4, 24, (b"\x80" * 18 + b"\0" * 2) * 4)
    corr = b"2\n1 1 4 1 2 1 5 1\n0 0 0 3 0 0 1 3\n"
    lines = {
        "plain": [],
        "sampling": ["-sampling", "1"],
        "brightness": ["-brightness", "1.2"],
        "contrast": ["-contrast", "-0.5"],
        "saturation": ["-saturation", "2"],
        "gamma": ["-gamma", "2.2"],
        "crop": ["-crop", "1", "1", "3", "2"],
        "crop_outside": ["-crop", "-2", "5", "9", "9"],
        "quantize": ["-quantize", "2"],
        "random_dither": ["-randomDither", "1"],
        "floyd": ["-FloydSteinbergDither", "1"],
        "blur": ["-blur", "3"],
        "blur_even": ["-blur", "4"],
        "sharpen": ["-sharpen", "-sharpen"],
        "edge": ["-edgeDetect", "100"],
        "size": ["-sampling", "2", "-size", "9", "5"],
        "size_hat": ["-sampling", "1", "-size", "3", "2"],
        "shift": ["-sampling", "1", "-shift", "0.5", "-1.25"],
        "shift_cubic": ["-sampling", "2", "-shift", "1.5", "0.5"],
        "fun": ["-fun"],
        "many": ["-brightness", "1.1", "-crop", "0", "0", "5", "3", "-blur", "2", "-size", "7", "7"],
        "bad_option": ["-blur", "3", "foo"],
        "too_few": ["-crop", "1", "2"],
    }
    seeds = {}
    for name, words in lines.items():
        seeds[name] = b"\n".join(w.encode() for w in words) + MARKER + pic
    seeds["composite"] = (b"-composite\n@1\n@2\n@3" + MARKER + pic + MARKER + half_mask + MARKER +
                          p["24_5x3"] + MARKER + white_mask)
    seeds["composite_missing"] = b"-composite\n@1\n@2\n@7" + MARKER + pic + MARKER + half_mask + MARKER + pic
    seeds["morph"] = b"-morph\n@1\n@2\n0.5" + MARKER + pic + MARKER + p["24_5x3"] + MARKER + corr
    seeds["morph_twice"] = (b"-morph\n@1\n@2\n1\n-morph\n@1\n@2\n0.25\n-blur\n2" + MARKER + pic + MARKER + pic +
                            MARKER + b"0\n")
    # Pictures without pixels, which once hung a streamed chain.
    for name, empty in [("wide_0", b"P6\n0 64\n255\n"), ("bmp_topdown_0", p["24_topdown_0x4"])]:
        for words in ([], ["-blur", "3", "-flop"]):
            seeds[name + ("_" + words[0][1:] if words else "")] = b"\n".join(w.encode() for w in words) + MARKER + empty
    seeds["morph_bad_count"] = b"-morph\n@1\n@2\n0.5" + MARKER + pic + MARKER + pic + MARKER + b"-3 1 2"
    return seeds


def correspondence_seeds():
    return {
        "empty_count": b"0\n",
        "two": b"2\n10 20 30 40\n12 22 32 42\n0 0 5 5\n1 1 6 6\n",
        "one_line": b"1 1.5 2.5 3.5 4.5 -1e3 0.1 7 8",
        "short": b"2\n1 2 3 4 5 6 7 8\n9 10",
        "negative": b"-1\n",
        "huge": b"2147483647\n1 2 3 4 5 6 7 8\n",
        "words": b"1\n1 2 three 4 5 6 7 8\n",
        "exponents": b"1\n1e40 -1e40 nan inf 0x1p3 .5 -0 +2\n",
    }


def png(width, height, depth, colour, rows, extra=b"", interlace=0):
    """A PNG of the given filtered-row data (each row with its filter byte)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", zlib.compress(rows)) +
            chunk(b"IEND", b""))


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


# An EXIF block: IFD0 with Orientation 6 and a pointer to an Exif directory
# holding PixelXDimension 1.
EXIF = (b"MM\0*\0\0\0\x08" + b"\0\x02" + b"\x01\x12\0\x03\0\0\0\x01\0\x06\0\0" +
        b"\x87\x69\0\x04\0\0\0\x01\0\0\0\x26" + b"\0\0\0\0" +
        b"\0\x01" + b"\xa0\x02\0\x03\0\0\0\x01\0\x01\0\0" + b"\0\0\0\0")


def other_pictures(tool):
    """PNG and PNM pictures of each form, and JPEG ones made by the tool."""
    seeds = {}
    rgb = b"".join(b"\x01" + bytes((x * 40 + y * 7) % 256 for x in range(9)) for y in range(3))
    seeds["png_rgb_3x3_sub"] = png(3, 3, 8, 2, rgb)
    seeds["png_rgba16_2x2"] = png(2, 2, 16, 6, b"".join(b"\x00" + bytes(range(y, y + 16)) for y in range(2)))
    seeds["png_gray1_9x2"] = png(9, 2, 1, 0, b"\x00\xa5\x80\x00\x5a\x00")
    seeds["png_gray_alpha_2x1"] = png(2, 1, 8, 4, b"\x04\x10\x20\x30\x40")
    seeds["png_palette_trns_3x1"] = png(3, 1, 2, 3, b"\x00\x24", png_chunk(b"PLTE", bytes(range(9))) +
                                        png_chunk(b"tRNS", b"\x00\x80"))
    seeds["png_phys_exif_1x1"] = png(1, 1, 8, 2, b"\x00\x01\x02\x03",
                                     png_chunk(b"pHYs", struct.pack(">IIB", 3780, 3780, 1)) +
                                     png_chunk(b"eXIf", b"MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0"))
    seeds["png_exif_xmp_1x1"] = png(1, 1, 8, 2, b"\x00\x01\x02\x03",
                                    png_chunk(b"eXIf", EXIF) +
                                    png_chunk(b"iTXt", b"XML:com.adobe.xmp\0\0\0\0\0<x:xmpmeta/>"))
    # Adam7 on 3 x 3: the passes hold 1, 0, 1, 1, 2, 1 and 3 pixels in rows of 1, -, 1, 1, 1+1, 1 and 3.
    gray = lambda *v: b"\x00" + bytes(v)
    seeds["png_interlaced_gray_3x3"] = png(3, 3, 8, 0, gray(1) + gray(2) + gray(3) + gray(4, 5) + gray(6) +
                                           gray(7, 8, 9), interlace=1)
    seeds["pnm_p1"] = b"P1\n# bits\n3 2\n1 0 1\n0 1 0\n"
    seeds["pnm_p2"] = b"P2 2 2 15 0 5 10 15\n"
    seeds["pnm_p3"] = b"P3 1 2 255 1 2 3 4 5 6\n"
    seeds["pnm_p4"] = b"P4 9 1\n\xa5\x80"
    seeds["pnm_p5_16"] = b"P5 2 1 65535\n\x12\x34\xff\xff"
    seeds["pnm_p6"] = b"P6 2 1 255\n\x01\x02\x03\x04\x05\x06"
    seeds["pnm_p6_0x64"] = b"P6\n0 64\n255\n"
    seeds["pnm_p5_64x0"] = b"P5\n64 0\n255\n"
    seeds["pam_0x3"] = b"P7\nWIDTH 0\nHEIGHT 3\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
    seeds["pam_rgba"] = b"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n\x01\x02\x03\x04"
    seeds["pam_gray_alpha"] = b"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 3\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n\x01\x02"
    if tool:
        colour = pictures()["24_5x3"]
        gray_picture = bmp(8, 8, 24, b"".join(bytes((x * 30,) * 3) for x in range(8)) * 8)
        for name, words, picture in [("jpeg_baseline_444", ["-format", "jpeg"], colour),
                                     ("jpeg_420", ["-quality", "50", "-format", "jpeg"], colour),
                                     ("jpeg_gray", ["-format", "jpeg"], gray_picture)]:
            seeds[name] = subprocess.run([tool] + words, input=picture, capture_output=True, check=True).stdout
        # EXIF, XMP and IPTC segments right after the start of the picture.
        segment = lambda marker, data: b"\xff" + bytes([marker]) + struct.pack(">H", len(data) + 2) + data
        iptc = b"\x1c\x02\x19\x00\x03cat"
        blocks = (segment(0xE1, b"Exif\0\0" + EXIF) + segment(0xE1, b"http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>") +
                  segment(0xED, b"Photoshop 3.0\0" + b"8BIM\x04\x04\0\0" + struct.pack(">I", len(iptc)) + iptc + b"\0"))
        baseline = seeds["jpeg_baseline_444"]
        seeds["jpeg_exif_xmp_iptc"] = baseline[:2] + blocks + baseline[2:]
        built = subprocess.run([tool, "-version"], capture_output=True, check=True).stdout.decode()
        for fmt, words in [("heic", ["-quality", "60"]), ("avif", ["-quality", "60"]), ("avif", ["-quality", "100"]),
                           ("jxl", ["-quality", "80"]), ("jxl", ["-quality", "100"])]:
            if " " + fmt not in built:
                continue
            seeds[fmt + "_" + words[-1]] = subprocess.run([tool] + words + ["-format", fmt], input=colour,
                                                         capture_output=True, check=True).stdout
    return seeds


def gif(screen_width, screen_height, frames):
    """A GIF of 1 x 1 frames at the given offsets, each with its control block."""
    out = b"GIF89a" + struct.pack("<HHBBB", screen_width, screen_height, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff"
    out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    for k, (left, top) in enumerate(frames):
        out += b"\x21\xf9\x04" + struct.pack("<BHB", 8, 10 * (k + 1), 0) + b"\0"
        # LZW of one pixel of index 1 at code size 2: clear, 1, end.
        out += b"\x2c" + struct.pack("<HHHHB", left, top, 1, 1, 0) + b"\x02\x02\x4c\x01\x00"
    return out + b"\x3b"


def animations():
    """Animated GIFs, and the hostile claims the readers bound: a small frame
    on a huge screen, many frames on a large one."""
    return {
        "gif_anim_3": gif(2, 2, [(0, 0), (1, 0), (1, 1)]),
        "gif_1x1_on_20000": gif(20000, 20000, [(0, 0)]),
        "gif_17_on_4096": gif(4096, 4096, [(k, 0) for k in range(17)]),
    }


def write(folder, files):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(path, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    pics = pictures()
    write("read_picture", {**pics, **animations(), **other_pictures(sys.argv[1] if len(sys.argv) > 1 else None)})
    write("driver", driver_seeds(pics))
    write("correspondences", correspondence_seeds())
