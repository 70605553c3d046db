#!/usr/bin/env python3
"""Draws data/tolvarn.png, the logo xboard shows beside the engine: 100 x 50
pixels, the size of the logos of Debian's other engines, an RGB PNG written
with zlib alone. The name in a 5 x 7 pixel font, doubled, between two rows of
board squares."""
import os
import struct
import zlib

WIDTH, HEIGHT = 100, 50
LIGHT = (238, 220, 180)   # the light squares and the ground
DARK = (118, 78, 46)      # the dark squares
INK = (40, 30, 24)        # the letters

# 5 x 7 glyphs, one string of five bits a row
GLYPHS = {
    "t": ["00100", "00100", "11111", "00100", "00100", "00100", "00011"],
    "o": ["00000", "00000", "01110", "10001", "10001", "10001", "01110"],
    "l": ["01100", "00100", "00100", "00100", "00100", "00100", "01110"],
    "v": ["00000", "00000", "10001", "10001", "10001", "01010", "00100"],
    "a": ["00000", "00000", "01110", "00001", "01111", "10001", "01111"],
    "r": ["00000", "00000", "10110", "11001", "10000", "10000", "10000"],
    "n": ["00000", "00000", "10110", "11001", "10001", "10001", "10001"],
}


def draw():
    pixels = [[LIGHT] * WIDTH for _ in range(HEIGHT)]
    # a row of squares at the top and at the bottom, 10 pixels each
    for band in (0, HEIGHT - 10):
        for x in range(WIDTH):
            for y in range(band, band + 10):
                if (x // 10 + (band // 10)) % 2:
                    pixels[y][x] = DARK
    # the name, each glyph pixel 2 x 2, a column of 2 between letters
    text = "tolvarn"
    scale, gap = 2, 2
    width = len(text) * 5 * scale + (len(text) - 1) * gap
    left, top = (WIDTH - width) // 2, (HEIGHT - 7 * scale) // 2
    for i, letter in enumerate(text):
        x0 = left + i * (5 * scale + gap)
        for row, bits in enumerate(GLYPHS[letter]):
            for col, bit in enumerate(bits):
                if bit == "1":
                    for dy in range(scale):
                        for dx in range(scale):
                            pixels[top + row * scale + dy][x0 + col * scale + dx] = INK
    return pixels


def png(pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


if __name__ == "__main__":
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "tolvarn.png")
    with open(target, "wb") as f:
        f.write(png(draw()))
