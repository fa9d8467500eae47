"""Reading the PNG and animated PNG files wesk-panel writes (8-bit RGBA, no
interlace), with nothing but the standard library, for the tests."""
import struct
import zlib


def chunks(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    at = 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc, = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        assert zlib.crc32(kind + body) == crc, f"bad CRC in a {kind} chunk"
        yield kind, body
        at += 12 + length


def unfilter(raw, width, height):
    """Rows of RGBA bytes from the filtered scanlines."""
    stride = width * 4
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = previous[i]
            c = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return rows


def read_png(data):
    """(width, height, rows) of a still PNG."""
    idat = b""
    for kind, body in chunks(data):
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 6), "not 8-bit RGBA"
        elif kind == b"IDAT":
            idat += body
    return width, height, unfilter(zlib.decompress(idat), width, height)


def read_animation(data):
    """The composed pictures of an animated PNG, each as (rows, milliseconds)."""
    frames, control, pixels, width, height, plays = [], None, b"", 0, 0, None

    def finish():
        if control is None:
            return
        w, h, x, y, delay_num, delay_den, dispose, blend = control
        part = unfilter(zlib.decompress(pixels), w, h)
        canvas = [bytearray(r) for r in (frames[-1][0] if frames else [bytes(width * 4)] * height)]
        for row in range(h):
            for col in range(w):
                px = part[row][col * 4:col * 4 + 4]
                if blend == 1 and px[3] == 0:
                    continue
                assert blend == 0 or px[3] == 255, "an 'over' frame with a half-transparent pixel"
                canvas[y + row][(x + col) * 4:(x + col) * 4 + 4] = px
        frames.append(([bytes(r) for r in canvas], delay_num * 1000 // (delay_den or 100)))

    for kind, body in chunks(data):
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
        elif kind == b"acTL":
            count, plays = struct.unpack(">II", body)
        elif kind == b"fcTL":
            finish()
            control, pixels = struct.unpack(">IIIIHHBB", body[4:26]), b""
            control = (control[0], control[1], control[2], control[3], control[4], control[5], control[6], control[7])
        elif kind in (b"IDAT", b"fdAT"):
            pixels += body if kind == b"IDAT" else body[4:]
    finish()
    assert plays is not None and count == len(frames), "acTL does not match the frames"
    return frames
