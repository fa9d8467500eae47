"""Background pictures (file=, file_1024=) that cannot be read: each told at
its line with the rule it breaks, the window drawn in its colour; under
--strict the render is refused. Nothing is allocated from a size the
bytes do not hold, and no run of a compressed picture is followed past
its row or the picture."""
import struct

from rows import Fifo, Row

TITLES = "[Window Titles]\nWindow00=Main\n\n[Window00]\n"


def bmp(width, height, bits, compression, palette, pixels, header=40, offset=None, colours=None):
    """A .bmp file: the 40-byte header (or a longer one of `header` bytes),
    the palette of (r, g, b), the pixels as stored."""
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    info = struct.pack("<IiiHHIIiiII", header, width, height, 1, bits, compression, len(pixels), 2835, 2835,
                       len(palette) if colours is None else colours, 0) + bytes(max(0, header - 40))
    at = 14 + len(info) + len(table) if offset is None else offset
    return b"BM" + struct.pack("<IHHI", 14 + len(info) + len(table) + len(pixels), 0, 0, at) + info + table + pixels


GREYS = [(40, 40, 40), (200, 200, 200)]
RGB24 = bmp(2, 2, 24, 0, [], bytes(16))


def picture(what, data, told, key="file"):
    """A render --strict of a window whose `key` names back.bmp holding `data`."""
    return Row(what, {"panel.cfg": TITLES + f"size_mm=40,20\n{key}=back.bmp\n", "back.bmp": data},
               ["render", "panel.cfg", "--modules", "{modules}", "--strict", "--out", "x.png"],
               r"panel\.cfg:6: warning: \S*back\.bmp: " + told +
               r"[^\r\n]*: the window is drawn in its background colour\r?\n.*1 warning \(--strict makes them errors\)")


ROWS = [
    picture("an empty file", b"", r"the file is not a \.bmp file"),
    picture("cut inside its header", RGB24[:30], r"the bitmap ends inside its headers"),
    picture("an OS/2 2.x header", bmp(2, 2, 24, 0, [], bytes(16), header=64), r"the bitmap's information header is "
            r"of an unknown size"),
    picture("a width of 100000", bmp(100000, 1, 24, 0, [], bytes(16)), r"the bitmap's width or height is zero, "
            r"negative or past 8192"),
    picture("a negative width", bmp(-7, 5, 24, 0, [], bytes(16)), r"the bitmap's width or height is zero"),
    picture("8192 x 8192 in 70 bytes", bmp(8192, 8192, 24, 0, [], bytes(16)), r"the bitmap ends inside its pixels"),
    picture("24 bits cut inside the pixels", RGB24[:-4], r"the bitmap ends inside its pixels"),
    picture("the pixels' offset past the end", bmp(2, 2, 24, 0, [], bytes(16), offset=0x7FFFFFF0),
            r"the file's offset of its pixels points into its headers or past its end"),
    picture("a JPEG inside", bmp(2, 2, 0, 4, [], bytes(16)), r"the bitmap holds its pixels in a form not read here"),
    picture("a palette index past the palette", bmp(2, 1, 8, 0, GREYS, bytes([1, 2, 0, 0])),
            r"a pixel of the bitmap names a colour beyond its palette"),
    picture("a palette of 100000 colours", bmp(2, 1, 8, 0, GREYS, bytes([1, 0, 0, 0]), colours=100000),
            r"the bitmap's palette has more than 256 colours"),
    picture("an RLE8 run past its row", bmp(2, 1, 8, 1, GREYS, bytes([200, 1, 0, 1])),
            r"a run of the bitmap's compressed pixels goes past the end of its row"),
    picture("an RLE8 move past its row", bmp(2, 1, 8, 1, GREYS, bytes([0, 2, 255, 0, 0, 1])),
            r"a run of the bitmap's compressed pixels goes past the end of its row"),
    picture("RLE4 runs past the last row", bmp(2, 1, 4, 2, GREYS, bytes([0, 0, 2, 0x11, 0, 1])),
            r"a run of the bitmap's compressed pixels goes past its last row"),
    picture("an RLE8 move past the last row", bmp(2, 1, 8, 1, GREYS, bytes([0, 2, 0, 255, 2, 1, 0, 1])),
            r"a run of the bitmap's compressed pixels goes past its last row"),
    picture("RLE8 ending inside an absolute run", bmp(4, 1, 8, 1, GREYS, bytes([0, 4, 1, 1])),
            r"the bitmap's compressed pixels end before the picture does"),
    picture("RLE8 of 8192 x 8192 ending at once", bmp(8192, 8192, 8, 1, GREYS, bytes([2, 1])),
            r"the bitmap's compressed pixels end before the picture does"),
    picture("RLE8 with its rows top-down", bmp(2, -1, 8, 1, GREYS, bytes([2, 1, 0, 1])),
            r"the bitmap is compressed with its rows top-down"),
    picture("file_1024= cut inside the pixels", RGB24[:-4], r"the bitmap ends inside its pixels", key="file_1024"),
    Row("file_1024= a FIFO", {"panel.cfg": TITLES + "size_mm=40,20\nfile_1024=back.bmp\n", "back.bmp": Fifo()},
        ["render", "panel.cfg", "--modules", "{modules}", "--strict", "--out", "x.png"],
        r"panel\.cfg:6: warning: \S*back\.bmp: is a (FIFO \(a named pipe\)|device or a pipe), not a regular file: "
        r"the window is drawn in its background colour"),
    Row("both pictures broken, each told",
        {"panel.cfg": TITLES + "size_mm=40,20\nfile=lo.bmp\nfile_1024=hi.bmp\n", "lo.bmp": RGB24[:20],
         "hi.bmp": bmp(2, 1, 8, 1, GREYS, bytes([200, 1, 0, 1]))},
        ["render", "panel.cfg", "--modules", "{modules}", "--strict", "--out", "x.png"],
        r"panel\.cfg:6: warning: \S*lo\.bmp: the bitmap ends inside its headers: the window is drawn in its "
        r"background colour\r?\n.*panel\.cfg:7: warning: \S*hi\.bmp: a run of the bitmap's compressed pixels goes "
        r"past the end of its row: the window's file= picture is tried instead\r?\n.*2 warnings"),
]
