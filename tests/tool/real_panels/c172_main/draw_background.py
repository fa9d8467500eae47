#!/usr/bin/env python3
"""Draws 'panel 172main.bmp', the picture this panel.cfg names for its main
window, which its repository does not hold: a grey instrument panel 1280 x
1024 under a black glare shield, a dark recess behind each of the
aircraft's gauges where its line puts it, and the yoke's column. Written
as the panels of the time ship theirs: 8 bits with a palette, RLE8.

    draw_background.py [OUT]
"""
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
WIDTH, HEIGHT = 1280, 1024
PALETTE = [(0, 0, 0), (92, 96, 100), (70, 73, 77), (22, 23, 25), (128, 132, 136), (40, 42, 45)]
SHIELD, PANEL, SHADE, RECESS, RIM, COLUMN = range(6)


def gauge_boxes():
    """The main window's gauge places, from the panel.cfg beside this."""
    boxes, inside = [], False
    for line in open(os.path.join(HERE, "panel.cfg"), encoding="latin-1"):
        line = line.strip()
        if line.startswith("["):
            inside = line.lower() == "[window00]"
        m = re.match(r"gauge\d+=[^,]*,\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)", line)
        if inside and m:
            boxes.append(tuple(int(v) for v in m.groups()))
    return boxes


def draw():
    rows = [[PANEL] * WIDTH for _ in range(HEIGHT)]
    for y in range(HEIGHT):
        row = rows[y]
        if y < 300:
            row[:] = [SHIELD] * WIDTH
        elif y < 306:
            row[:] = [RIM] * WIDTH
        elif y > 960:
            row[:] = [SHADE] * WIDTH
    for x in range(600, 656):  # the yoke's column, under the gauges
        for y in range(760, HEIGHT):
            rows[y][x] = COLUMN
    for x0, y0, w, h in gauge_boxes():
        cx, cy, rx, ry = x0 + w / 2, y0 + h / 2, w / 2 + 3, h / 2 + 3
        for y in range(max(0, y0 - 4), min(HEIGHT, y0 + h + 4)):
            for x in range(max(0, x0 - 4), min(WIDTH, x0 + w + 4)):
                d = ((x + 0.5 - cx) / rx) ** 2 + ((y + 0.5 - cy) / ry) ** 2
                if d <= 1:
                    rows[y][x] = RECESS if d < 0.9 else RIM
    return rows


def rle8(rows):
    """Bottom-up rows, each as runs of at most 255, then end of line; end of bitmap."""
    out = bytearray()
    for row in reversed(rows):
        x = 0
        while x < len(row):
            n = 1
            while x + n < len(row) and n < 255 and row[x + n] == row[x]:
                n += 1
            out += bytes((n, row[x]))
            x += n
        out += b"\x00\x00"
    out[-2:] = b"\x00\x01"
    return bytes(out)


def bmp(rows):
    pixels = rle8(rows)
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 1, len(pixels), 2835, 2835, len(PALETTE), 0)
    return header + info + palette + pixels


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "panel 172main.bmp")
    with open(out, "wb") as f:
        f.write(bmp(draw()))
