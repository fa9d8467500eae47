#!/usr/bin/env python3
"""Writes the background fixtures beside this file, each the picture of
picture.py in one form of .bmp file. Most are written by programs nobody
here wrote (Pillow, ImageMagick, Netpbm); the forms none of them writes are
made from one of their files by the small edits below, or encoded here and
checked by Pillow's reader (check_backgrounds.py). Run by hand, after
`apt-get install python3-pil imagemagick netpbm`; the files are committed.

    make_fixtures.py
"""
import os
import struct
import subprocess
import tempfile

from PIL import Image

import picture

here = os.path.dirname(os.path.abspath(__file__))
# Debian's own ImageMagick, whatever else is called convert on the PATH.
MAGICK = "/usr/bin/convert-im6.q16"


def out(name):
    return os.path.join(here, name)


def image(pixel):
    im = Image.new("RGB", (picture.WIDTH, picture.HEIGHT))
    for y, row in enumerate(picture.rows(pixel)):
        for x, colour in enumerate(row):
            im.putpixel((x, y), colour)
    return im


def header(data):
    """File header offset, info header size, width, height, bits, compression."""
    offset, size = struct.unpack_from("<II", data, 10)
    width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    return offset, size, width, height, bits, compression


def with_pixels_at(data, offset):
    return data[:2] + struct.pack("<I", len(data)) + data[6:10] + struct.pack("<I", offset) + data[14:]


def top_down(data):
    """The same picture with its rows stored top row first (negative height)."""
    offset, _, width, height, bits, _ = header(data)
    stride = (width * bits + 31) // 32 * 4
    rows = [data[offset + i * stride:offset + (i + 1) * stride] for i in range(height)]
    return data[:22] + struct.pack("<i", -height) + data[26:offset] + b"".join(reversed(rows))


def info_header_40(data, compression, masks=b""):
    """A longer header cut to the 40-byte one, `masks` after it."""
    offset, size, *_ = header(data)
    head = struct.pack("<I", 40) + data[18:14 + 16] + struct.pack("<I", compression) + data[14 + 20:14 + 40]
    pixels_at = 14 + 40 + len(masks)
    return with_pixels_at(data[:14] + head + masks + data[offset:], pixels_at)


def v4_of_v5(data):
    """A version 5 header cut to version 4's 108 bytes (the colour profile fields)."""
    offset, size, *_ = header(data)
    assert size == 124
    head = struct.pack("<I", 108) + data[18:14 + 108]
    return with_pixels_at(data[:14] + head + data[offset:], 14 + 108)


def short_palette(data, colours):
    """A 40-byte-header palette picture with its palette cut to `colours` entries."""
    offset, size, *_ = header(data)
    head = data[14:14 + 32] + struct.pack("<I", colours) + data[14 + 36:14 + 40]
    palette = data[14 + size:14 + size + 4 * colours]
    return with_pixels_at(data[:14] + head + palette + data[offset:], 14 + 40 + 4 * colours)


def run_length(indices, bits, palette):
    """An RLE8 or RLE4 file of the rows of palette indices (top row first),
    with encoded runs, an absolute run and a move, as an editor writes them."""
    stream = bytearray()
    for y, row in enumerate(reversed(indices)):
        x = 0
        if row[0] == 0:
            # A move of one pixel over: the skipped pixel is palette entry 0.
            stream += bytes([0, 2, 1, 0])
            x = 1
        while x < len(row):
            same = 1
            while x + same < len(row) and row[x + same] == row[x] and same < 255:
                same += 1
            if same >= 2 or len(row) - x < 3:
                n = min(same, len(row) - x) if same >= 2 else 1
                value = row[x] if bits == 8 else row[x] << 4 | row[x]
                stream += bytes([n, value])
                x += n
            else:
                n = len(row) - x
                literal = row[x:]
                if bits == 8:
                    data = bytes(literal)
                else:
                    padded = literal + [0] * (len(literal) % 2)
                    data = bytes(padded[i] << 4 | padded[i + 1] for i in range(0, len(padded), 2))
                stream += bytes([0, n]) + data + bytes(len(data) % 2)
                x += n
        stream += bytes([0, 0])
    stream += bytes([0, 1])
    colours = len(palette)
    offset = 14 + 40 + 4 * colours
    info = struct.pack("<IiiHHIIiiII", 40, picture.WIDTH, picture.HEIGHT, 1, bits, 1 if bits == 8 else 2,
                       len(stream), 2835, 2835, colours, 0)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return b"BM" + struct.pack("<IHHI", offset + len(stream), 0, 0, offset) + info + table + bytes(stream)


def plain_555(pixel):
    """16 bits of 5-5-5 with no masks (compression 0), rounded to 5 bits."""
    stride = (picture.WIDTH * 16 + 31) // 32 * 4
    rows = []
    for row in reversed(picture.rows(pixel)):
        line = b"".join(struct.pack("<H", (r * 31 + 127) // 255 << 10 | (g * 31 + 127) // 255 << 5 |
                                    (b * 31 + 127) // 255) for r, g, b in row)
        rows.append(line + bytes(stride - len(line)))
    pixels = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, picture.WIDTH, picture.HEIGHT, 1, 16, 0, len(pixels), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54) + info + pixels


def main():
    with tempfile.TemporaryDirectory() as work:
        eight_png, two_png = os.path.join(work, "eight.png"), os.path.join(work, "two.png")
        eight_ppm, two_ppm = os.path.join(work, "eight.ppm"), os.path.join(work, "two.ppm")
        image(picture.eight).save(eight_png)
        image(picture.two).save(two_png)
        image(picture.eight).save(eight_ppm)
        image(picture.two).save(two_ppm)

        def magick(source, name, *options):
            form = options[-1]
            subprocess.run([MAGICK, source, *options[:-1], form + ":" + out(name)], check=True)

        def netpbm(source, name, *options):
            with open(out(name), "wb") as f:
                subprocess.run(["ppmtobmp", *options, source], stdout=f, stderr=subprocess.DEVNULL, check=True)

        # By Pillow.
        image(picture.eight).quantize(8).save(out("pillow_8bit.bmp"))
        image(picture.eight).save(out("pillow_24bit.bmp"))
        image(picture.eight).convert("RGBA").save(out("pillow_32bit.bmp"))
        # By ImageMagick.
        magick(two_png, "magick_1bit.bmp", "-type", "Palette", "BMP3")
        magick(eight_png, "magick_4bit.bmp", "-type", "Palette", "BMP3")
        magick(eight_png, "magick_rle8.bmp", "-type", "Palette", "-compress", "RLE", "BMP3")
        magick(eight_png, "magick_v5_24bit.bmp", "-type", "TrueColor", "BMP")
        magick(eight_png, "magick_v5_32bit_masks.bmp", "-type", "TrueColorAlpha",
               "BMP")
        magick(eight_png, "magick_v5_565.bmp", "-define", "bmp:subtype=RGB565", "BMP")
        magick(eight_png, "magick_v5_555_masks.bmp", "-define", "bmp:subtype=RGB555",
               "BMP")
        magick(eight_png, "magick_core_24bit.bmp", "-type", "TrueColor", "BMP2")
        # By Netpbm: the core (OS/2 1.x) header with its 3-byte palette entries.
        netpbm(two_ppm, "netpbm_core_1bit.bmp", "-os2", "-bpp", "1")
        netpbm(eight_ppm, "netpbm_core_4bit.bmp", "-os2", "-bpp", "4")
        netpbm(eight_ppm, "netpbm_core_8bit.bmp", "-os2", "-bpp", "8")
        netpbm(eight_ppm, "netpbm_8bit.bmp", "-windows", "-bpp", "8")

    def read(name):
        with open(out(name), "rb") as f:
            return f.read()

    def write(name, data):
        with open(out(name), "wb") as f:
            f.write(data)

    # Forms none of them writes, made from their files.
    write("top_down_24bit.bmp", top_down(read("pillow_24bit.bmp")))
    write("top_down_32bit_masks.bmp", top_down(read("magick_v5_32bit_masks.bmp")))
    write("v4_24bit.bmp", v4_of_v5(read("magick_v5_24bit.bmp")))
    masks_565 = struct.pack("<III", 0xF800, 0x07E0, 0x001F)
    write("info_565_masks.bmp", info_header_40(read("magick_v5_565.bmp"), 3, masks_565))
    write("short_palette_8bit.bmp", short_palette(read("netpbm_8bit.bmp"), 8))
    # Encoded here; Pillow's reader is the check.
    write("plain_555.bmp", plain_555(picture.eight))
    indices = [[(x + 3 * y) % 8 for x in range(picture.WIDTH)] for y in range(picture.HEIGHT)]
    write("rle8_moves.bmp", run_length(indices, 8, picture.COLOURS))
    write("rle4.bmp", run_length(indices, 4, picture.COLOURS))

    # Every fixture read back by two readers nobody here wrote.
    wrong = []
    for name in sorted(n for n in os.listdir(here) if n.endswith(".bmp")):
        expected = picture.rows(picture.two if "1bit" in name else picture.eight)
        decoded = subprocess.run([MAGICK, out(name), "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
        if decoded != bytes(c for row in expected for colour in row for c in colour):
            wrong.append(f"{name}: ImageMagick reads another picture")
        if name.startswith("rle8_moves") or name.startswith("rle4"):
            continue  # Pillow 9.4 reads a move's two bytes twice
        with Image.open(out(name)) as im:
            got = im.convert("RGB")
            # Pillow widens a 16-bit picture's 5- and 6-bit channels a level low.
            slack = 1 if header(read(name))[4] == 16 else 0
            if any(abs(a - b) > slack for y, row in enumerate(expected) for x, colour in enumerate(row)
                   for a, b in zip(got.getpixel((x, y)), colour)):
                wrong.append(f"{name}: Pillow reads another picture")
    if wrong:
        raise SystemExit("\n".join(wrong))


if __name__ == "__main__":
    main()
