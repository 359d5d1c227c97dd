#!/usr/bin/env python3
"""Draws the program's icon, MAINICON: 32 by 32 pixels in 16 colours, written as
UpdateFw.ico beside this script. The picture is a storage device with an arrow
pointing into it. Deterministic: the same bytes on every run."""

import os
import struct

SIZE = 32

# The 16 standard colours, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DARK_GREEN, NAVY, SILVER, GREY, GREEN, WHITE = 0, 2, 4, 7, 8, 10, 15
CLEAR = None  # transparent


def draw():
    pixels = [[CLEAR] * SIZE for _ in range(SIZE)]

    def fill(x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                pixels[y][x] = colour

    # The device: a silver case with a black edge, a grey slot and a green light.
    fill(3, 16, 28, 29, BLACK)
    fill(4, 17, 27, 28, SILVER)
    fill(4, 17, 27, 17, WHITE)
    fill(7, 21, 20, 23, GREY)
    fill(23, 25, 25, 26, GREEN)
    # The arrow: a navy shaft and head, pointing down into the case.
    fill(13, 1, 18, 9, NAVY)
    for row in range(7):
        fill(9 + row, 9 + row, 22 - row, 9 + row, NAVY)
    fill(14, 2, 17, 9, DARK_GREEN)
    for row in range(5):
        fill(11 + row, 10 + row, 20 - row, 10 + row, DARK_GREEN)
    return pixels


def icon_bytes(pixels):
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in PALETTE)
    colour_rows = []
    mask_rows = []
    for row in reversed(pixels):  # bottom row first
        colours = [0 if p is CLEAR else p for p in row]
        colour_rows.append(bytes((colours[x] << 4) | colours[x + 1] for x in range(0, SIZE, 2)))
        mask = 0
        for p in row:
            mask = (mask << 1) | (1 if p is CLEAR else 0)
        mask_rows.append(struct.pack(">I", mask))
    image = header + palette + b"".join(colour_rows) + b"".join(mask_rows)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def main():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "UpdateFw.ico")
    with open(path, "wb") as out:
        out.write(icon_bytes(draw()))


if __name__ == "__main__":
    main()
