#!/usr/bin/env python3
"""wesk-panel.exe meets a panel.cfg that another Windows process has open
for a moment, as on a pilot's machine: one renaming a new file into its
place (another install, an editor saving), which holds it for deletion;
one reading it (another install, a virus scanner), which keeps Windows
from replacing it. The tool reads through the first, and waits out the
second before it replaces the file, or says what keeps it from doing so.

    check_file_held_open.py REAL_PANELS MODULES WESK_PANEL FILE_HELD_OPEN [EMULATOR]
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_tool import run  # noqa: E402

real_panels, modules, program, holder, *emulator = sys.argv[1:]
emulator = [e for e in emulator if e]
problems = []

with open(os.path.join(real_panels, "c172_main", "panel.cfg"), "rb") as f:
    original = f.read()

with tempfile.TemporaryDirectory() as work:
    # (what holds the file, until what is there, the command after PANEL.cfg, what must be so)
    cases = [
        ("renaming", None, ["render", "--modules", modules, "--out", "drawn.png"],
         lambda done, now, folder: done.returncode == 0 and os.path.exists(os.path.join(folder, "drawn.png"))),
        ("renaming", None, ["install", "--modules", modules, "--dry-run"],
         lambda done, now, folder: done.returncode == 0 and now == original and b"+gauge" in done.stdout),
        ("reading", "panel.cfg.wesk-backup", ["install", "--modules", modules],
         lambda done, now, folder: done.returncode == 0 and now.count(b"Wesk_ASI!") == 1 and
         open(os.path.join(folder, "panel.cfg.wesk-backup"), "rb").read() == original),
        # Held throughout: refused in the end, in words that say why, the file as it was.
        ("reading", None, ["install", "--modules", modules],
         # Nothing left of the new file beside it, in a folder named in other letters than ASCII too.
        lambda done, now, folder: done.returncode == 1 and now == original and
         b"cannot put it in place (another program has the file open" in done.stderr and
         sorted(os.listdir(folder)) == ["panel.cfg", "panel.cfg.wesk-backup"]),
    ]
    for n, (how, until, arguments, holds) in enumerate(cases):
        folder = os.path.join(work, f"{n} Flugzeug ä")
        os.makedirs(folder)
        cfg = os.path.join(folder, "panel.cfg")
        with open(cfg, "wb") as f:
            f.write(original)
        waits = ["--until-there", os.path.join(folder, until)] if until else []
        done = run(emulator + [holder, cfg, how, *waits, "--", program, arguments[0], cfg, *arguments[1:]],
                   cwd=folder, timeout=300)
        with open(cfg, "rb") as f:
            now = f.read()
        if not holds(done, now, folder):
            problems.append(f"{arguments[0]} with the file held open for {how}: exit {done.returncode}: "
                            f"{done.stderr.decode('utf-8', 'replace')[-400:]}")

for p in problems:
    print(p)
sys.exit(1 if problems else 0)
