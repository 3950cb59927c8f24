#!/usr/bin/env python3
"""Builds a 16-colour .ico of several sizes from text pictures (see icon.txt).

usage: make_icon.py icon.txt parkanchor.ico
"""
import struct
import sys

# The 16 standard colours, as (blue, green, red, reserved) for the bitmap's palette.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]  # (red, green, blue)
SIZES = (16, 24, 32)  # the sizes drawn by hand
DOUBLED = {24: 48}  # sizes made by doubling each pixel of a drawn one


def read_pictures(path):
    """The pictures of the file, by size: blocks of rows separated by blank lines."""
    pictures, block = {}, []
    lines = [line.rstrip("\n") for line in open(path, encoding="ascii") if not line.startswith("#")]
    for line in lines + [""]:
        if line:
            block.append(line)
            continue
        if not block:
            continue
        size = len(block)
        if size not in SIZES or any(len(r) != size for r in block):
            sys.exit(f"{path}: a picture of {size} rows that is not square of {SIZES}")
        if size in pictures:
            sys.exit(f"{path}: two pictures of {size} x {size}")
        for r in block:
            for c in r:
                if c != "." and c not in "0123456789ABCDEF":
                    sys.exit(f"{path}: bad pixel {c!r}")
        pictures[size], block = block, []
    if 32 not in pictures:
        sys.exit(f"{path}: no 32 x 32 picture")
    for drawn, doubled in DOUBLED.items():
        if drawn in pictures:
            pictures[doubled] = [
                "".join(c + c for c in r) for r in pictures[drawn] for _ in range(2)
            ]
    return pictures


def row_bytes(bits):
    """Bytes of a bitmap row of `bits` bits, padded to whole 32-bit words."""
    return (bits + 31) // 32 * 4


def build_image(rows):
    size = len(rows)
    # Colour plane: 4 bits per pixel, rows bottom-up.
    xor = bytearray()
    for r in reversed(rows):
        line = bytearray()
        for i in range(0, size, 2):
            hi = 0 if r[i] == "." else int(r[i], 16)
            lo = 0 if r[i + 1] == "." else int(r[i + 1], 16)
            line.append(hi << 4 | lo)
        xor += line.ljust(row_bytes(size * 4), b"\0")
    # Transparency mask: 1 bit per pixel, set where transparent, rows bottom-up.
    mask = bytearray()
    for r in reversed(rows):
        bits = 0
        for c in r:
            bits = bits << 1 | (1 if c == "." else 0)
        padded = row_bytes(size)
        mask += (bits << (padded * 8 - size)).to_bytes(padded, "big")
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, len(xor) + len(mask),
                         0, 0, 16, 0)
    return header + palette + bytes(xor) + bytes(mask)


def build_icon(pictures):
    sizes = sorted(pictures)
    images = [build_image(pictures[s]) for s in sizes]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, image in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(image), offset)
        offset += len(image)
    return directory + entries + b"".join(images)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[2], "wb") as out:
        out.write(build_icon(read_pictures(sys.argv[1])))
