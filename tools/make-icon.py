#!/usr/bin/env python3
"""Draws the Stovel launcher icon and writes it as a Windows .ico file.

The design: a flame, orange outside and yellow inside, over a cast-iron stove
plate with three grate bars, on a dark rounded square. Every size is drawn from
the same shapes with 4x4 supersampling; nothing is scaled from a bitmap.

The .ico holds seven 32-bit RGBA images of 16, 24, 32, 48, 64, 128 and 256
pixels: those of 48 pixels and more as PNG, which Windows reads in icons since
Vista and which keeps the launcher small, the others as uncompressed DIBs with
an AND mask, which every version of Windows reads. Only Python's standard library is
used. The build uses the committed .ico; run this again only to change the art:

    tools/make-icon.py windows/native/applauncher/res/stovel.ico
"""

import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
# The smallest size stored as PNG.
PNG_FROM = 48
SUPERSAMPLING = 4

BACKGROUND = (38, 42, 48)
PLATE = (86, 92, 102)
OUTER_FLAME = (240, 108, 28)
INNER_FLAME = (255, 208, 64)


def rounded_square(x, y, radius):
    """Inside the square [-1, 1]^2 with corners rounded by radius."""
    dx = max(abs(x) - (1 - radius), 0.0)
    dy = max(abs(y) - (1 - radius), 0.0)
    return abs(x) <= 1 and abs(y) <= 1 and dx * dx + dy * dy <= radius * radius


def teardrop(x, y, cx, base_y, radius, tip_y):
    """A flame shape: a circle of the radius around (cx, base_y) that narrows
    upwards along a curve to a point at tip_y (y grows downwards)."""
    if y >= base_y:
        return (x - cx) ** 2 + (y - base_y) ** 2 <= radius * radius
    if y < tip_y:
        return False
    t = (y - tip_y) / (base_y - tip_y)
    half_width = radius * t ** 1.6
    # A slight lean to the right towards the tip makes it read as a flame.
    lean = 0.08 * (1 - t) ** 2
    return abs(x - cx - lean) <= half_width


def colour_at(x, y):
    """The RGBA colour of the design at (x, y) in [-1, 1]^2, or None outside."""
    if not rounded_square(x, y, 0.36):
        return None
    if teardrop(x, y, 0.0, 0.18, 0.22, -0.42):
        return INNER_FLAME + (255,)
    if teardrop(x, y, 0.0, 0.12, 0.40, -0.82):
        return OUTER_FLAME + (255,)
    if 0.56 <= y <= 0.72 and abs(x) <= 0.74:
        return PLATE + (255,)
    if 0.72 < y <= 0.86 and any(abs(x - bar) <= 0.07 for bar in (-0.5, 0.0, 0.5)):
        return PLATE + (255,)
    return BACKGROUND + (255,)


def render(size):
    """Rows of RGBA pixels, top row first, premultiplied for averaging."""
    rows = []
    n = SUPERSAMPLING
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0
            for sy in range(n):
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) / size * 2 - 1
                    y = (py + (sy + 0.5) / n) / size * 2 - 1
                    c = colour_at(x, y)
                    if c is not None:
                        r += c[0] * c[3]
                        g += c[1] * c[3]
                        b += c[2] * c[3]
                        a += c[3]
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(r / a), round(g / a), round(b / a), round(a / (n * n))))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\x00" + bytes(v for pixel in row for v in pixel) for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(rows):
    """BITMAPINFOHEADER, BGRA pixels bottom-up, then the 1-bit AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((p[2], p[1], p[0], p[3])) for row in reversed(rows) for p in row)
    mask_stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, p in enumerate(row):
            if p[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def ico(images):
    """images: (size, encoded bytes) pairs."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dimension = 0 if size == 256 else size
        out += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-icon.py OUTPUT.ico")
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png(rows) if size >= PNG_FROM else dib(rows)))
    with open(sys.argv[1], "wb") as out:
        out.write(ico(images))


if __name__ == "__main__":
    main()
