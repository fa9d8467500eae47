#!/usr/bin/env python3
"""run --sheet: every frame of a scenario at a quarter of its size, in rows
of up to eight, each under its time; each thumbnail pixel the mean of the
4 x 4 pixels of the frame it stands for (checked against --frames).

    check_sheet.py FIXTURES MODULES WESK_PANEL [EMULATOR]
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png_frames import read_png  # noqa: E402

fixtures, modules, program, *emulator = sys.argv[1:]
command = [e for e in emulator if e] + [program]
GAP, LABEL = 8, 14
problems = []

with tempfile.TemporaryDirectory() as work:
    frames, sheet = os.path.join(work, "frames"), os.path.join(work, "sheet.png")
    done = subprocess.run(command + ["run", os.path.join(fixtures, "steps.scenario"), "--modules", modules, "--quiet",
                                     "--trace", os.path.join(work, "t.trace"), "--frames", frames, "--sheet", sheet],
                          capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        print(f"run --sheet: exit {done.returncode}: {done.stderr[-500:]}")
        sys.exit(1)
    names = sorted(os.listdir(frames))
    with open(sheet, "rb") as f:
        width, height, rows = read_png(f.read())
    pictures = []
    for name in names:
        with open(os.path.join(frames, name), "rb") as f:
            pictures.append(read_png(f.read()))
    fw, fh = pictures[0][0] // 4, pictures[0][1] // 4
    columns = min(len(names), 8)
    lines = (len(names) + columns - 1) // columns
    expected = (columns * (fw + GAP) + GAP, lines * (fh + LABEL + GAP) + GAP)
    if (width, height) != expected:
        problems.append(f"{len(names)} frames of {pictures[0][:2]}: the sheet is {width} x {height}, not {expected}")
    else:
        for i in (0, len(names) - 1):
            x0 = GAP + (i % columns) * (fw + GAP)
            y0 = GAP + (i // columns) * (fh + LABEL + GAP) + LABEL
            for tx, ty in [(fw // 2, fh // 2), (fw // 3, fh // 4), (fw - 1, fh - 1)]:
                frame_rows = pictures[i][2]
                block = [frame_rows[ty * 4 + dy][(tx * 4 + dx) * 4:(tx * 4 + dx) * 4 + 4] for dy in range(4)
                         for dx in range(4)]
                if any(p[3] != 255 for p in block):
                    continue  # the mean of straight colours is not the mean of premultiplied ones
                mean = tuple((sum(p[c] for p in block) + 8) // 16 for c in range(3))
                got = tuple(rows[y0 + ty][(x0 + tx) * 4:(x0 + tx) * 4 + 3])
                if any(abs(a - b) > 1 for a, b in zip(mean, got)):
                    problems.append(f"frame {names[i]}: thumbnail pixel ({tx}, {ty}) is {got}, the mean is {mean}")

for p in problems:
    print(p)
sys.exit(1 if problems else 0)
