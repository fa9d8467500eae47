#!/usr/bin/env python3
"""A module is loaded from the path given, and from nowhere else: a panel
rendered from its own folder with a bare relative path finds its modules
there, and a same-named copy beside the program is never the one loaded.

    check_module_path.py MODULE_DIR SUFFIX WESK_PANEL [EMULATOR]
"""
import os
import shutil
import subprocess
import sys
import tempfile

module_dir, suffix, program, *emulator = sys.argv[1:]
emulator = [e for e in emulator if e]
failures = []

with tempfile.TemporaryDirectory() as folder:
    # The program in a folder of its own, with a decoy beside it: the flaps
    # module under the oil pressure module's name.
    bin_dir = os.path.join(folder, "bin")
    panel_dir = os.path.join(folder, "panel")
    os.makedirs(bin_dir)
    os.makedirs(panel_dir)
    copied = os.path.join(bin_dir, os.path.basename(program))
    shutil.copy(program, copied)
    shutil.copy(os.path.join(module_dir, "Wesk_Flaps" + suffix), os.path.join(bin_dir, "Wesk_Oil_Pressure" + suffix))
    shutil.copy(os.path.join(module_dir, "Wesk_Oil_Pressure" + suffix), panel_dir)
    with open(os.path.join(panel_dir, "panel.cfg"), "w", encoding="ascii") as f:
        f.write("[Window Titles]\nWindow00=Main\n\n[Window00]\nsize_mm=100,100\nposition=0\nvisible=1\n"
                "gauge00=Wesk_Oil_Pressure!Wesk_Oil_Pressure, 0, 0, 100\n")

    def run(*arguments):
        return subprocess.run(emulator + [copied] + list(arguments), cwd=panel_dir, capture_output=True, text=True,
                              timeout=120)

    done = run("inspect", "Wesk_Oil_Pressure" + suffix)
    if done.returncode != 0 or 'gauge "Wesk_Oil_Pressure"' not in done.stdout:
        failures.append(f"inspect by a bare name: exit status {done.returncode}, {done.stdout[:300]!r} "
                        f"{done.stderr[-300:]!r}")
    done = run("render", "panel.cfg", "--out", "panel.png")
    if done.returncode != 0 or not os.path.exists(os.path.join(panel_dir, "panel.png")):
        failures.append(f"render panel.cfg from its own folder: exit status {done.returncode}, {done.stderr[-300:]!r}")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
