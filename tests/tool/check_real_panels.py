#!/usr/bin/env python3
"""Real aircraft panel.cfg files, as pilots have them, with the ten Wesk
gauges added to their main window: each renders, tells what it passes
over with its line, and draws every gauge whose module is not here as a
labelled placeholder. The files and where they come from:
real_panels/SOURCES.md.

    check_real_panels.py REAL_PANELS MODULES WESK_PANEL [EMULATOR]
"""
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_tool import run  # noqa: E402
from png_frames import read_png  # noqa: E402

real_panels, modules, program, *emulator = sys.argv[1:]
command = [e for e in emulator if e] + [program]
ext = ".gau" if program.endswith(".exe") else ".so"
problems = []

# The shipped panel's lines, as a designer would add them by hand.
WESK = [
    "Wesk_ASI!Wesk_ASI, 24, 24, 163",
    "Wesk_OAT!Wesk, 205, 40, 100",
    "Wesk_Torque!Wesk_Torque, 360, 20, 150",
    "Wesk_TIT!Wesk_TIT, 525, 20, 150",
    "Wesk_RPM!Wesk_RPM, 690, 20, 150",
    "Wesk_Oil_Pressure!Wesk_Oil_Pressure, 360, 185, 150",
    "Wesk_Oil_Temp!Wesk_Oil_Temp, 525, 185, 150",
    "Wesk_Fuel_Qty!Wesk_Fuel_Qty, 710, 205, 110",
    "Wesk_Tank_Switch!Wesk_Tank_Switch, 40, 320, 146",
    "Wesk_Flaps!Wesk_Flaps, 215, 345, 252",
]


def with_wesk_gauges(text, window, change_case=False):
    """The text with the Wesk lines after the last line of [WindowNN], numbered on."""
    lines = text.split("\n")
    start = next(i for i, l in enumerate(lines) if l.strip().lower() == f"[window{window:02d}]")
    end = next((i for i in range(start + 1, len(lines)) if lines[i].strip().startswith("[")), len(lines))
    while end > start + 1 and (not lines[end - 1].strip() or lines[end - 1].startswith("//")):
        end -= 1
    slots = [int(m.group(1)) for l in lines[start:end] for m in [re.match(r"\s*gauge(\d+)\s*=", l, re.I)] if m]
    first = max(slots, default=-1) + 1
    added = [f"gauge{first + i:02d}={(g.lower() if change_case else g)}" for i, g in enumerate(WESK)]
    return "\n".join(lines[:end] + added + lines[end:]), end + 1


def utf16_crlf(text):
    return "\ufeff".encode("utf-16-le") + text.replace("\n", "\r\n").encode("utf-16-le")


# file, main window, how the file is saved, the warnings told (line, words),
# the modules drawn as placeholders (how many gauges each).
CASES = [
    dict(file="c172_main", window=0, form="as it is",
         warnings=[(27, "panel 172main.bmp: not found: the window is drawn in its background colour"),
                   (37, f"172Things{ext} is not in"), (38, f"172Things2{ext} is not in"),
                   (40, f"172Things3{ext} is not in"), (48, f"172Things4{ext} is not in"),
                   (312, "[Window18] has no title in [Window Titles]"),
                   (326, "virtual cockpit sections are passed over: only the 2D windows are drawn (2 sections")],
         placeholders={"172Things": 8, "172Things2": 6, "172Things3": 10, "172Things4": 6}),
    dict(file="c172_main", window=0, form="UTF-16 with CRLF",
         warnings=[(27, "panel 172main.bmp: not found"), (37, "172Things"), (38, "172Things2"), (40, "172Things3"),
                   (48, "172Things4"), (312, "[Window18] has no title"), (326, "virtual cockpit sections")],
         placeholders={"172Things": 8, "172Things2": 6, "172Things3": 10, "172Things4": 6}),
    dict(file="b767_fsps", window=0, form="lone CR, Wesk names in lower case",
         warnings=[(42, "B767upper.bmp: not found"), (51, f"LVLD\\B767oh{ext} is not in"),
                   (78, "fields after a gauge's height ('CP') are the simulator's own and passed over (11 lines"),
                   (367, "virtual cockpit sections are passed over")],
         placeholders={"LVLD\\B767oh": 1}),
    dict(file="b767_fsps", window=3, form="as it is",
         warnings=[(68, "fields after a gauge's height ('CP')"), (98, "B767forward_FO.bmp: not found"),
                   (108, f"LVLD\\B767main{ext} is not in"), (109, f"LVLD\\B767Afds{ext} is not in"),
                   (125, f"LVLD\\B767eadi{ext} is not in"), (126, f"LVLD\\B767ehsi{ext} is not in"),
                   (127, f"LVLD\\B767eicas{ext} is not in"), (128, f"LVLD\\B767leicas{ext} is not in"),
                   (367, "virtual cockpit sections")],
         placeholders={"LVLD\\B767main": 10, "LVLD\\B767Afds": 10, "LVLD\\B767eadi": 1, "LVLD\\B767ehsi": 1,
                       "LVLD\\B767eicas": 1, "LVLD\\B767leicas": 1}),
]

warning_line = re.compile(r"^wesk-panel: .*panel\.cfg:(\d+): warning: (.*)$")
placeholder_count = re.compile(r"drawn as a placeholder(?: \((\d+) gauges, the first here\))?$")

with tempfile.TemporaryDirectory() as work:
    for n, case in enumerate(CASES):
        name = f"{case['file']} [Window{case['window']:02d}] {case['form']}"
        folder = os.path.join(work, str(n))
        os.makedirs(folder)
        with open(os.path.join(real_panels, case["file"], "panel.cfg"), encoding="latin-1", newline="") as f:
            original = f.read()
        text, _ = with_wesk_gauges(original, case["window"], change_case="lower case" in case["form"])
        cfg = os.path.join(folder, "panel.cfg")
        with open(cfg, "wb") as f:
            if case["form"].startswith("UTF-16"):
                f.write(utf16_crlf(text))
            elif case["form"].startswith("lone CR"):
                f.write(text.replace("\n", "\r").encode("latin-1"))
            else:
                f.write(text.encode("latin-1"))
        picture = os.path.join(folder, "panel.png")
        done = run(command + ["render", cfg, "--modules", modules, "--window", str(case["window"]),
                                         "--set", "airspeed=110", "--out", picture],
                              text=True, timeout=300)
        if done.returncode != 0:
            problems.append(f"{name}: exit {done.returncode}: {done.stderr[-600:]}")
            continue
        told = [(int(m.group(1)), m.group(2)) for line in done.stderr.splitlines()
                for m in [warning_line.match(line)] if m]
        if len(told) != len(case["warnings"]) or any(
                line != want_line or want not in said for (line, said), (want_line, want) in zip(told, case["warnings"])):
            problems.append(f"{name}: warnings told\n  " + "\n  ".join(f"{l}: {s}" for l, s in told) +
                            "\nexpected\n  " + "\n  ".join(f"{l}: {s}" for l, s in case["warnings"]))
        shown = {}
        for _, said in told:
            m = placeholder_count.search(said)
            if m:
                module = said.split(ext + " is not in")[0]
                shown[module] = int(m.group(1) or 1)
        if shown != case["placeholders"]:
            problems.append(f"{name}: placeholders {shown}, expected {case['placeholders']}")
        # The Wesk gauges are drawn: the airspeed indicator's face is not the window's plain colour.
        with open(picture, "rb") as f:
            width, height, rows = read_png(f.read())
        centre = rows[24 + 81][(24 + 81) * 4:(24 + 81) * 4 + 4]
        corner = rows[height - 1][(width - 1) * 4:(width - 1) * 4 + 4]
        if centre == corner:
            problems.append(f"{name}: no airspeed indicator where its line puts it ({tuple(centre)})")
        # --strict: the same warnings fail the render, and no picture is written.
        os.remove(picture)
        strict = run(command + ["render", cfg, "--modules", modules, "--window", str(case["window"]),
                                           "--strict", "--out", picture], text=True, timeout=300)
        if strict.returncode != 1 or os.path.exists(picture) or "(--strict makes them errors)" not in strict.stderr:
            problems.append(f"{name}: --strict gave exit {strict.returncode}: {strict.stderr[-300:]}")

    # Files without a 2D window are read, and say so.
    for file in ["jodel_dr1050", "c337_vc"]:
        shutil.copy(os.path.join(real_panels, file, "panel.cfg"), os.path.join(work, file + ".cfg"))
        done = run(command + ["render", os.path.join(work, file + ".cfg"), "--modules", modules,
                                         "--out", os.path.join(work, file + ".png")],
                              text=True, timeout=300)
        if done.returncode != 1 or "no [WindowNN] section: there is no 2D window to draw" not in done.stderr:
            problems.append(f"{file}: exit {done.returncode}: {done.stderr[-300:]}")

for p in problems:
    print(p)
sys.exit(1 if problems else 0)
