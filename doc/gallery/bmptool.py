#!/usr/bin/env python3
"""Small BMP helper for the gallery, using only the Python standard library.

  bmptool.py png IN.bmp OUT.png             24-bit BMP to PNG (zlib, per-row filters)
  bmptool.py half IN.bmp OUT.bmp            halves both sides with a 2 x 2 box average
  bmptool.py mirror IN.bmp OUT.bmp          mirrors left to right
  bmptool.py disc W H OUT.bmp               mask: white (transparent) disc, soft edge, black outside
  bmptool.py black W H OUT.bmp              mask: all black (fully opaque)
  bmptool.py montage OUT.png IN.bmp ...     the pictures side by side, 4 px apart, as one PNG

It reads what the tool writes: 24-bit uncompressed BMP, bottom-up or top-down.
"""
import struct
import sys
import zlib


def read_bmp(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"BM":
        sys.exit(f"bmptool: {path}: not a BMP picture")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, planes, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    if bits != 24 or compression != 0:
        sys.exit(f"bmptool: {path}: only 24-bit uncompressed BMP is read here")
    top_down = height < 0
    height = abs(height)
    row_bytes = (3 * width + 3) // 4 * 4
    rows = []
    for i in range(height):
        start = offset + i * row_bytes
        row = bytearray(data[start:start + 3 * width])
        row[0::3], row[2::3] = row[2::3], row[0::3]  # BGR -> RGB
        rows.append(bytes(row))
    if not top_down:
        rows.reverse()
    return width, height, rows  # rows top-down, RGB


def write_bmp(path, width, height, rows):
    row_bytes = (3 * width + 3) // 4 * 4
    pad = b"\0" * (row_bytes - 3 * width)
    header = struct.pack("<2sIHHIIiiHHIIiiII", b"BM", 54 + row_bytes * height, 0, 0, 54, 40,
                         width, height, 1, 24, 0, row_bytes * height, 2925, 2925, 0, 0)
    with open(path, "wb") as f:
        f.write(header)
        for row in reversed(rows):
            bgr = bytearray(row)
            bgr[0::3], bgr[2::3] = bgr[2::3], bgr[0::3]
            f.write(bytes(bgr) + pad)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_row(row, prev):
    """Picks the PNG filter with the smallest sum of absolute differences."""
    n = len(row)
    left = b"\0\0\0" + row[:-3]
    upleft = b"\0\0\0" + prev[:-3]
    candidates = [
        (0, row),
        (1, bytes((row[i] - left[i]) & 255 for i in range(n))),
        (2, bytes((row[i] - prev[i]) & 255 for i in range(n))),
        (3, bytes((row[i] - ((left[i] + prev[i]) >> 1)) & 255 for i in range(n))),
        (4, bytes((row[i] - paeth(left[i], prev[i], upleft[i])) & 255 for i in range(n))),
    ]

    def cost(item):
        return sum(v if v < 128 else 256 - v for v in item[1])

    kind, data = min(candidates, key=cost)
    return bytes([kind]) + data


def write_png(path, width, height, rows):
    raw = bytearray()
    prev = bytes(3 * width)
    for row in rows:
        raw += filter_row(row, prev)
        prev = row

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        f.write(chunk(b"IEND", b""))


def half(width, height, rows):
    w, h = width // 2, height // 2
    out = []
    for y in range(h):
        a, b = rows[2 * y], rows[2 * y + 1]
        row = bytearray(3 * w)
        for x in range(w):
            for c in range(3):
                i = 6 * x + c
                row[3 * x + c] = (a[i] + a[i + 3] + b[i] + b[i + 3] + 2) // 4
        out.append(bytes(row))
    return w, h, out


def mirror(width, height, rows):
    out = []
    for row in rows:
        pixels = [row[3 * x:3 * x + 3] for x in range(width)]
        out.append(b"".join(reversed(pixels)))
    return width, height, out


def disc(width, height):
    cx, cy = (width - 1) / 2, (height - 1) / 2
    radius = min(width, height) * 0.42
    soft = radius * 0.25
    rows = []
    for y in range(height):
        row = bytearray(3 * width)
        for x in range(width):
            d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
            t = min(max((d - (radius - soft)) / soft, 0.0), 1.0)
            row[3 * x:3 * x + 3] = bytes([round(255 * (1 - t))] * 3)
        rows.append(bytes(row))
    return width, height, rows


def montage(pictures, gap=4):
    height = max(p[1] for p in pictures)
    width = sum(p[0] for p in pictures) + gap * (len(pictures) - 1)
    rows = []
    for y in range(height):
        parts = []
        for i, (w, h, r) in enumerate(pictures):
            if i:
                parts.append(b"\xff" * (3 * gap))
            parts.append(r[y] if y < h else b"\xff" * (3 * w))
        rows.append(b"".join(parts))
    return width, height, rows


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    command, args = argv[1], argv[2:]
    if command == "png" and len(args) == 2:
        write_png(args[1], *read_bmp(args[0]))
    elif command == "half" and len(args) == 2:
        write_bmp(args[1], *half(*read_bmp(args[0])))
    elif command == "mirror" and len(args) == 2:
        write_bmp(args[1], *mirror(*read_bmp(args[0])))
    elif command == "disc" and len(args) == 3:
        write_bmp(args[2], *disc(int(args[0]), int(args[1])))
    elif command == "black" and len(args) == 3:
        w, h = int(args[0]), int(args[1])
        write_bmp(args[2], w, h, [bytes(3 * w)] * h)
    elif command == "montage" and len(args) >= 2:
        write_png(args[0], *montage([read_bmp(p) for p in args[1:]]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
