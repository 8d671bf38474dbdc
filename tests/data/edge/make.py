#!/usr/bin/python3
"""Writes the crafted edge-case GIFs of this folder, one small file per case,
named after it. The files are committed; run this again by hand after
changing it:  tests/data/edge/make.py

Every file is laid out by hand below, block by block, so a case holds exactly
the oddity it is named after and nothing else odd."""
import os
import struct

OUT = os.path.dirname(os.path.abspath(__file__))

BLACK, WHITE, RED, GREEN, BLUE, YELLOW = (0, 0, 0), (255, 255, 255), (255, 0, 0), (0, 160, 0), (0, 0, 255), (255, 255, 0)


def table(colours):
    """A colour table padded to a power of two; returns (bytes, size field)."""
    n, field = 2, 0
    while n < len(colours):
        n, field = n * 2, field + 1
    body = b"".join(bytes(c) for c in colours) + b"\0\0\0" * (n - len(colours))
    return body, field


def header(width, height, colours=None, background=0, version=b"89a"):
    """Signature, logical screen descriptor and the global table (if any)."""
    packed, body = 0x70, b""
    if colours:
        body, field = table(colours)
        packed |= 0x80 | field
    return b"GIF" + version + struct.pack("<HHBBB", width, height, packed, background, 0) + body


def loop(count=0):
    return b"\x21\xff\x0bNETSCAPE2.0\x03\x01" + struct.pack("<H", count) + b"\0"


def control(delay=10, disposal=1, transparent=None):
    packed = (disposal << 2) | (1 if transparent is not None else 0)
    return b"\x21\xf9\x04" + struct.pack("<BHB", packed, delay, transparent or 0) + b"\0"


def sub_blocks(data):
    out = b""
    for i in range(0, len(data), 255):
        out += bytes([len(data[i:i + 255])]) + data[i:i + 255]
    return out + b"\0"


def lzw(pixels, code_size):
    """Image data: the code size byte and the sub-blocks. Every pixel is sent
    as its own code, with a clear code before the table would widen the codes,
    so any reader decodes it whatever its string handling."""
    clear, width = 1 << code_size, code_size + 1
    codes, free = [clear], clear + 2
    for p in pixels:
        if free == (1 << width) - 1:
            codes.append(clear)
            free = clear + 2
        codes.append(p)
        free += 1
    codes.append(clear + 1)
    acc = bits = 0
    data = bytearray()
    for c in codes:
        acc |= c << bits
        bits += width
        while bits >= 8:
            data.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        data.append(acc & 0xFF)
    return bytes([code_size]) + sub_blocks(bytes(data))


def image(left, top, width, height, pixels, colours=None, interlaced=False, code_size=None, data=None):
    """Image descriptor, local table (if any) and image data (data: instead of
    coding pixels)."""
    packed, body = 0x40 if interlaced else 0, b""
    if colours:
        body, field = table(colours)
        packed |= 0x80 | field
    if data is None:
        if interlaced:
            rows = [pixels[y * width:(y + 1) * width] for y in range(height)]
            order = list(range(0, height, 8)) + list(range(4, height, 8)) + list(range(2, height, 4)) + list(range(1, height, 2))
            pixels = [p for y in order for p in rows[y]]
        data = lzw(pixels, code_size or max(2, (max(pixels, default=1)).bit_length()))
    return b"\x2c" + struct.pack("<HHHHB", left, top, width, height, packed) + body + data


def fill(width, height, value):
    return [value] * (width * height)


def square(width, height, value, inner, x0, y0, x1, y1):
    """A frame of value with a rectangle of inner."""
    return [inner if x0 <= x < x1 and y0 <= y < y1 else value for y in range(height) for x in range(width)]


TRAILER = b"\x3b"
CASES = {}


def case(name):
    def add(build):
        CASES[name] = build
        return build
    return add


@case("local-table-over-global")
def _():
    # The first frame paints the screen black through its own table, whose
    # entry 0 is white in the global one; later frames draw through the
    # global table with a transparent index: their white squares must stay.
    g = [WHITE, BLACK, RED, BLUE]
    out = header(12, 12, g) + loop()
    out += control(20) + image(0, 0, 12, 12, fill(12, 12, 0), colours=[BLACK, WHITE])
    for k in range(3):
        px = square(12, 12, 3, 0, 1 + 3 * k, 2, 4 + 3 * k, 10)
        out += control(20, transparent=3) + image(0, 0, 12, 12, px)
    return out + TRAILER


@case("no-colour-table")
def _():
    # Neither global nor local table on the first frame; the second has one.
    out = header(8, 8) + loop()
    out += control(30) + image(0, 0, 8, 8, square(8, 8, 0, 1, 2, 2, 6, 6))
    out += control(30) + image(0, 0, 8, 8, square(8, 8, 0, 1, 1, 1, 4, 4), colours=[RED, GREEN])
    return out + TRAILER


@case("frames-off-screen")
def _():
    # On the screen; hanging past its right and bottom edges; wholly beyond
    # them; and partly left of nothing (a 0,0 frame larger than the screen).
    g = [WHITE, BLACK, RED, BLUE]
    out = header(10, 8, g) + loop()
    out += control(20) + image(0, 0, 10, 8, fill(10, 8, 0))
    out += control(20) + image(6, 4, 8, 8, fill(8, 8, 2))
    out += control(20) + image(20, 20, 4, 4, fill(4, 4, 3))
    out += control(20) + image(0, 0, 14, 12, square(14, 12, 1, 3, 8, 6, 14, 12))
    return out + TRAILER


@case("zero-width-frame")
def _():
    # A frame of width 0 between two real ones; its data holds no pixel.
    g = [WHITE, BLACK, RED, BLUE]
    out = header(8, 6, g) + loop()
    out += control(20) + image(0, 0, 8, 6, fill(8, 6, 1))
    out += control(20) + image(2, 2, 0, 3, [], data=lzw([], 2))
    out += control(20) + image(0, 0, 4, 3, fill(4, 3, 2))
    return out + TRAILER


@case("zero-height-frame")
def _():
    g = [WHITE, BLACK, RED, BLUE]
    out = header(8, 6, g) + loop()
    out += control(20) + image(0, 0, 8, 6, fill(8, 6, 2))
    out += control(20) + image(0, 0, 5, 0, [], data=lzw([], 2))
    out += control(20) + image(4, 3, 4, 3, fill(4, 3, 3))
    return out + TRAILER


@case("no-frames")
def _():
    # A screen, a global table and the trailer: nothing to show.
    return header(6, 4, [RED, BLUE]) + TRAILER


@case("no-frames-comment-only")
def _():
    # Only a comment: the blocks of a frame with no image.
    return header(6, 4, [RED, BLUE]) + b"\x21\xfe" + sub_blocks(b"nothing to see") + TRAILER


@case("background-entry-unused")
def _():
    # The background entry (2, green) is used by no pixel; the frames leave
    # part of the screen uncovered and the first restores to background, so
    # viewers that paint the background colour show it.
    g = [WHITE, BLACK, GREEN, RED, BLUE, YELLOW]
    out = header(10, 10, g, background=2) + loop()
    out += control(20, disposal=2) + image(2, 2, 6, 6, square(6, 6, 0, 1, 1, 1, 4, 4))
    out += control(20) + image(0, 0, 5, 5, fill(5, 5, 3))
    out += control(20) + image(5, 5, 5, 5, square(5, 5, 4, 5, 1, 1, 3, 3))
    return out + TRAILER


@case("background-without-global-table")
def _():
    # Local tables only, the first frame leaving most of the screen bare: a
    # background index that points into no table.
    out = header(10, 8, background=1) + loop()
    out += control(20) + image(2, 2, 4, 3, fill(4, 3, 1), colours=[RED, BLUE])
    out += control(20) + image(5, 4, 5, 4, square(5, 4, 0, 1, 1, 1, 3, 3), colours=[YELLOW, GREEN])
    return out + TRAILER


@case("interlaced-small-frames")
def _():
    # Interlaced frames of 1, 2, 3, 5 and 9 rows: some passes hold no row.
    g = [WHITE, BLACK, RED, BLUE]
    out = header(6, 9, g) + loop()
    for k, h in enumerate((1, 2, 3, 5, 9)):
        px = [(x + y) % 4 for y in range(h) for x in range(6)]
        out += control(10 + k) + image(0, 0, 6, h, px, interlaced=True)
    return out + TRAILER


@case("pixel-data-too-much")
def _():
    # 6x4 frames whose data holds 40 pixels: the extra ones are not shown.
    g = [WHITE, BLACK, RED, BLUE]
    out = header(6, 4, g) + loop()
    out += control(20) + image(0, 0, 6, 4, [], data=lzw([(i // 3) % 4 for i in range(40)], 2))
    out += control(20) + image(1, 1, 4, 2, [], data=lzw([3] * 8 + [1] * 20, 2))
    return out + TRAILER


@case("pixel-data-too-little")
def _():
    # 6x4 frames whose data ends after 9 pixels.
    g = [WHITE, BLACK, RED, BLUE]
    out = header(6, 4, g) + loop()
    out += control(20) + image(0, 0, 6, 4, fill(6, 4, 1))
    out += control(20) + image(0, 0, 6, 4, [], data=lzw([2, 3] * 4 + [2], 2))
    return out + TRAILER


@case("several-control-blocks")
def _():
    # Two graphic control blocks before one image: another delay, then
    # transparency and another disposal in the second.
    g = [WHITE, BLACK, RED, BLUE]
    out = header(6, 6, g) + loop()
    out += control(10) + image(0, 0, 6, 6, fill(6, 6, 1))
    out += control(50, disposal=2) + control(20, transparent=0) + image(0, 0, 6, 6, square(6, 6, 0, 2, 1, 1, 5, 5))
    out += control(30) + image(2, 2, 2, 2, fill(2, 2, 3))
    return out + TRAILER


@case("several-loop-blocks")
def _():
    # Loop blocks of 3 and of forever on the first frame, another on the second.
    g = [WHITE, BLACK, RED, BLUE]
    out = header(6, 6, g) + loop(3) + loop(0)
    out += control(10) + image(0, 0, 6, 6, fill(6, 6, 1))
    out += loop(2) + control(10) + image(0, 0, 3, 3, fill(3, 3, 2))
    return out + TRAILER


@case("empty-metadata-blocks")
def _():
    # A comment with no sub-block, an application block with no data, an
    # empty plain text block, before and between the frames.
    g = [WHITE, BLACK, RED, BLUE]
    out = header(6, 6, g) + loop()
    out += b"\x21\xfe\x00" + b"\x21\xff\x0bEMPTYAPP1.0\x00"
    out += control(10) + image(0, 0, 6, 6, fill(6, 6, 1))
    out += b"\x21\x01\x0c" + bytes(12) + b"\x00" + b"\x21\xfe\x00"
    out += control(10) + image(1, 1, 3, 3, fill(3, 3, 2))
    out += b"\x21\xfe\x00"
    return out + TRAILER


def main():
    for name, build in sorted(CASES.items()):
        with open(os.path.join(OUT, name + ".gif"), "wb") as f:
            f.write(build())


if __name__ == "__main__":
    main()
