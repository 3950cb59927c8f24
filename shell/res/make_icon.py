#!/usr/bin/env python3
"""Builds a 32 x 32, 16-colour .ico from a text picture (see icon.txt).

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
SIZE = 32


def read_picture(path):
    rows = [line.rstrip("\n") for line in open(path, encoding="ascii") if not line.startswith("#")]
    rows = [r for r in rows if r]
    if len(rows) != SIZE or any(len(r) != SIZE for r in rows):
        sys.exit(f"{path}: expected {SIZE} rows of {SIZE} pixels")
    for r in rows:
        for c in r:
            if c != "." and c not in "0123456789ABCDEF":
                sys.exit(f"{path}: bad pixel {c!r}")
    return rows


def build_icon(rows):
    # Colour plane: 4 bits per pixel, rows bottom-up, each row 16 bytes (already 4-byte aligned).
    xor = bytearray()
    for r in reversed(rows):
        for i in range(0, SIZE, 2):
            hi = 0 if r[i] == "." else int(r[i], 16)
            lo = 0 if r[i + 1] == "." else int(r[i + 1], 16)
            xor.append(hi << 4 | lo)
    # Transparency mask: 1 bit per pixel, set where transparent, rows padded to 4 bytes.
    mask = bytearray()
    for r in reversed(rows):
        bits = 0
        for c in r:
            bits = bits << 1 | (1 if c == "." else 0)
        mask += bits.to_bytes(4, "big")
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0, len(xor) + len(mask),
                         0, 0, 16, 0)
    image = header + palette + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[2], "wb") as out:
        out.write(build_icon(read_picture(sys.argv[1])))
