#!/usr/bin/env python3
"""A window's background picture in every .bmp form that panels ship, each
file written by a program nobody here wrote (or made from one of theirs,
backgrounds/make_fixtures.py) and drawn by wesk-panel render as the one
picture of backgrounds/picture.py; and which picture a window with
file_1024= and file= draws, with what it tells.

    check_backgrounds.py BACKGROUNDS MODULES WESK_PANEL [EMULATOR]
"""
import concurrent.futures
import os
import re
import struct
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from png_frames import read_png  # noqa: E402

backgrounds, modules, program, *emulator = sys.argv[1:]
sys.path.insert(0, backgrounds)
import picture  # noqa: E402

command = [e for e in emulator if e] + [program]
TITLES = "[Window Titles]\nWindow00=Main\n\n[Window00]\n"


def fixture(name):
    with open(os.path.join(backgrounds, name), "rb") as f:
        return f.read()


def render(files, panel, *flags):
    """Renders `panel` in a folder holding `files` (name: bytes); the exit
    status, standard error and the picture's rows of (r, g, b, a)."""
    with tempfile.TemporaryDirectory() as work:
        for name, data in files.items():
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        with open(os.path.join(work, "panel.cfg"), "w") as f:
            f.write(panel)
        # Standard error into a file: a pipe is held open by the emulator's helpers for seconds.
        with tempfile.TemporaryFile() as told:
            done = subprocess.run(command + ["render", "panel.cfg", "--modules", modules, *flags, "--out", "out.png"],
                                  cwd=work, stdout=subprocess.DEVNULL, stderr=told, timeout=300)
            told.seek(0)
            stderr = told.read().decode("utf-8", "backslashreplace")
        rows = None
        if done.returncode == 0:
            # A render that succeeds names what it wrote, last; the rest is what it told of the panel.
            said = stderr.replace("\r\n", "\n").rstrip("\n").split("\n")
            if not re.fullmatch(r"wesk-panel: wrote out\.png \(\d+ x \d+\)", said[-1]):
                return done.returncode, stderr + "\n(no line naming out.png)", None
            stderr = "\n".join(said[:-1])
            with open(os.path.join(work, "out.png"), "rb") as f:
                width, height, data = read_png(f.read())[:3]
            rows = [[tuple(data[y][x * 4:x * 4 + 4]) for x in range(width)] for y in range(height)]
        return done.returncode, stderr, rows


def differs(rows, pixel, size=(picture.WIDTH, picture.HEIGHT)):
    """What keeps `rows` from being the picture of `pixel`, opaque; or nothing."""
    if rows is None:
        return "nothing drawn"
    if (len(rows[0]), len(rows)) != size:
        return f"drawn {len(rows[0])} x {len(rows)}, not {size[0]} x {size[1]}"
    for y, row in enumerate(rows):
        for x, got in enumerate(row):
            if got != pixel(x, y) + (255,):
                return f"pixel ({x}, {y}) is {got}, not {pixel(x, y) + (255,)}"
    return None


def one_form(name):
    status, stderr, rows = render({name: fixture(name)}, TITLES + f"file={name}\n")
    why = differs(rows, picture.two if "1bit" in name else picture.eight)
    if status != 0 or stderr.strip() or why:
        return f"{name}: exit {status}, {why or 'drawn right'}; told {stderr.strip()!r}"
    return None


fixtures = sorted(n for n in os.listdir(backgrounds) if n.endswith(".bmp"))
problems = []
with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
    problems += [p for p in pool.map(one_form, fixtures) if p]


def solid(colour):
    return lambda x, y: colour


def grey_24bit(width, height):
    """A grey picture of that size, only for its size."""
    stride = (width * 3 + 3) // 4 * 4
    pixels = bytes([128]) * stride * height
    return (b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54) +
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0) + pixels)


def doubled(x, y):
    return picture.eight(x // 2, y // 2)


DOUBLE = (2 * picture.WIDTH, 2 * picture.HEIGHT)


# Which picture a window draws: (what, files, panel.cfg, the picture drawn,
# regular expressions standard error must hold, in order (nothing else
# told)[, the window's size when not the picture's]).
CASES = [
    ("file_1024= alone", {"hi.bmp": fixture("pillow_24bit.bmp")}, TITLES + "file_1024=hi.bmp\n", picture.eight, []),
    ("file_1024= over file=", {"lo.bmp": fixture("magick_1bit.bmp"), "hi.bmp": fixture("magick_rle8.bmp")},
     TITLES + "file=lo.bmp\nfile_1024=hi.bmp\n", picture.eight, []),
    # Without size_mm the gauges are placed in file='s pixels; file_1024= is stretched over them.
    ("file_1024= stretched over file='s size", {"lo.bmp": grey_24bit(*DOUBLE), "hi.bmp": fixture("v4_24bit.bmp")},
     TITLES + "file=lo.bmp\nfile_1024=hi.bmp\n", doubled, [], DOUBLE),
    ("file_1024='s own size where file= cannot be read", {"lo.bmp": b"BM", "hi.bmp": fixture("v4_24bit.bmp")},
     TITLES + "file=lo.bmp\nfile_1024=hi.bmp\n", picture.eight,
     [r"panel\.cfg:5: warning: .*lo\.bmp: the file is not a \.bmp file.*: the window takes the size of its "
      r"file_1024= picture"]),
    ("file= where file_1024= is missing", {"lo.bmp": fixture("magick_1bit.bmp")},
     TITLES + "file_1024=gone.bmp\nfile=lo.bmp\n", picture.two,
     [r"panel\.cfg:5: warning: .*gone\.bmp: not found: the window's file= picture is tried instead"]),
    ("a night picture in two windows, told once",
     {"lo.bmp": fixture("pillow_8bit.bmp")},
     TITLES + "file=lo.bmp\nFILE_1024_NIGHT=lo_night.bmp\n\n[Window01]\nsize_mm=10,10\n"
     "file_1024_night=x_night.bmp\n",
     picture.eight,
     [r"panel\.cfg:6: warning: 'FILE_1024_NIGHT=' is passed over: the window's background is its file_1024= or "
      r"file= picture, the night view that picture tinted \(2 lines, the first here\)",
      r"\[Window01\] has no title"]),
    ("a broken picture: the window in its colour",
     {"lo.bmp": fixture("magick_rle8.bmp")[:-40]},
     TITLES + f"file=lo.bmp\nsize_mm={picture.WIDTH},{picture.HEIGHT}\nbackground_color=10,20,30\n",
     solid((10, 20, 30)),
     [r"panel\.cfg:5: warning: .*lo\.bmp: the bitmap's compressed pixels end before the picture does: the window is "
      r"drawn in its background colour"]),
]


def one_case(case):
    what, files, panel, pixel, told, *size = case
    status, stderr, rows = render(files, panel)
    lines = [l for l in stderr.splitlines() if l.strip()]
    wrong = []
    if status != 0:
        wrong.append(f"exit {status}")
    if differs(rows, pixel, *size):
        wrong.append(differs(rows, pixel, *size))
    if len(lines) != len(told) or not all(re.search(t, l) for t, l in zip(told, lines)):
        wrong.append(f"told {lines!r}, not {told!r}")
    return f"{what}: " + "; ".join(wrong) if wrong else None


with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
    problems += [p for p in pool.map(one_case, CASES) if p]

for problem in problems:
    print(problem)
print(f"{len(fixtures)} forms and {len(CASES)} windows: {len(problems)} wrong")
sys.exit(1 if problems else 0)
