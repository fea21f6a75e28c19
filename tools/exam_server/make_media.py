#!/usr/bin/env python3
"""Regenerates the demo pictures under media/: tiny RGB PNGs, standard library only."""
import pathlib
import struct
import zlib

MEDIA = pathlib.Path(__file__).resolve().parent / "media"


def hex_rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def write_png(name, width, height, pixel):
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
    (MEDIA / name).write_bytes(png)


def solid(colour):
    rgb = hex_rgb(colour)
    return lambda x, y: rgb


def disc(background, foreground, size):
    bg, fg, r = hex_rgb(background), hex_rgb(foreground), size / 3
    return lambda x, y: fg if (x - size / 2) ** 2 + (y - size / 2) ** 2 <= r * r else bg


def bars(width, height):
    # A small bar chart for the picture question.
    heights = [0.3, 0.7, 0.5, 0.9]
    bar = width // len(heights)
    return lambda x, y: (hex_rgb("#6C3CE9") if y >= height * (1 - heights[min(x // bar, 3)]) and x % bar > 2
                         else (255, 255, 255))


MEDIA.mkdir(exist_ok=True)
write_png("school_logo.png", 64, 64, disc("#6C3CE9", "#FFFFFF", 64))
write_png("avatar.png", 48, 48, disc("#D8D0F5", "#6C3CE9", 48))
write_png("soal_grafik.png", 96, 64, bars(96, 64))
for name, colour in [("opsi_merah", "#E9433C"), ("opsi_hijau", "#2FBF71"), ("opsi_biru", "#3C7BE9"),
                     ("opsi_kuning", "#F2A93B")]:
    write_png(name + ".png", 32, 32, solid(colour))
