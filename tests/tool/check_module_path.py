#!/usr/bin/env python3
"""A module is loaded from the path given, and from nowhere else: a panel
rendered from its own folder with a bare relative path finds its modules
there, and a same-named copy beside the program is never the one loaded.
A folder whose name holds letters outside ASCII (a user's name, a
translated folder of the simulator's) loads, checks and renders the same,
and messages name its paths as given. A file that cannot be loaded is
refused with the reason in words, and one that is not a regular file (a
FIFO would wait for a writer) is refused before it is opened.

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

# Folder names: within the Windows ANSI code page and outside it.
folder_names = ["J\u00fcrgen", "Flugsimulator \u00e4", "\u03a0\u03af\u03bd\u03b1\u03ba\u03b1\u03c2",
                "\u30d1\u30cd\u30eb"]
with tempfile.TemporaryDirectory() as folder:
    for name in folder_names:
        panel_dir = os.path.join(folder, name)
        os.makedirs(panel_dir)
        shutil.copy(os.path.join(module_dir, "Wesk_Oil_Pressure" + suffix), panel_dir)
        with open(os.path.join(panel_dir, "panel.cfg"), "w", encoding="ascii") as f:
            f.write("[Window Titles]\nWindow00=Main\n\n[Window00]\nsize_mm=100,100\nposition=0\nvisible=1\n"
                    "gauge00=Wesk_Oil_Pressure!Wesk_Oil_Pressure, 0, 0, 100\n")

        def run(*arguments):
            # Into files, not pipes: a Wine server started by the call holds
            # a pipe open for seconds after the program ends.
            with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
                done = subprocess.run(emulator + [program] + list(arguments), cwd=folder, stdout=out, stderr=err,
                                      timeout=120)
                out.seek(0)
                err.seek(0)
                done.stdout = out.read().decode("utf-8", "replace")
                done.stderr = err.read().decode("utf-8", "replace")
                return done

        module = os.path.join(panel_dir, "Wesk_Oil_Pressure" + suffix)
        picture = os.path.join(panel_dir, "panel.png")
        done = run("render", os.path.join(panel_dir, "panel.cfg"), "--out", picture)
        if done.returncode != 0 or not os.path.exists(picture):
            failures.append(f"{name}: render: exit status {done.returncode}, {done.stderr[-300:]!r}")
        done = run("inspect", module)
        if done.returncode != 0 or 'gauge "Wesk_Oil_Pressure"' not in done.stdout:
            failures.append(f"{name}: inspect: exit status {done.returncode}, {done.stderr[-300:]!r}")
        done = run("check", module, "--only", "exports")
        if done.returncode != 0 or module not in done.stdout:
            failures.append(f"{name}: check: exit status {done.returncode}, {done.stdout[:300]!r} "
                            f"{done.stderr[-300:]!r}")
        missing = os.path.join(panel_dir, "missing.cfg")
        done = run("render", missing, "--out", picture)
        if done.returncode == 0 or f"{missing}: cannot open it: no such file" not in done.stderr:
            failures.append(f"{name}: a missing panel named as given: exit status {done.returncode}, "
                            f"{done.stderr[-300:]!r}")

windows = suffix == ".gau"
with tempfile.TemporaryDirectory() as folder:
    with open(os.path.join(folder, "Text" + suffix), "w", encoding="ascii") as f:
        f.write("[Window Titles]\n")
    open(os.path.join(folder, "Empty" + suffix), "wb").close()
    with open(os.path.join(module_dir, "Wesk_ASI" + suffix), "rb") as f:
        head = f.read(3000)
    with open(os.path.join(folder, "Cut_Short" + suffix), "wb") as f:
        f.write(head)
    os.makedirs(os.path.join(folder, "Folder" + suffix))
    os.mkfifo(os.path.join(folder, "Fifo" + suffix))
    not_a_library = "it is not a 32-bit Windows library" if windows else "cannot load the module: "
    cases = [  # file, what the refusal must say, commands
        ("Missing" + suffix, "no such file" if windows else "No such file", ["inspect", "check"]),
        ("Empty" + suffix, not_a_library, ["inspect"]),
        ("Text" + suffix, not_a_library, ["inspect"]),
        ("Folder" + suffix, "it is a folder, not a regular file", ["inspect", "check"]),
    ]
    # A library cut short is told as damaged before the system's loader sees it.
    cases.append(("Cut_Short" + suffix, "the module is damaged: ", ["inspect"]))
    if not windows:
        cases.append(("Fifo" + suffix, "it is a FIFO (a named pipe), not a regular file", ["inspect", "check"]))
    for name, words, commands in cases:
        for command in commands:
            with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
                done = subprocess.run(emulator + [program, command, os.path.join(folder, name)], cwd=folder,
                                      stdout=out, stderr=err, timeout=60)
                out.seek(0)
                err.seek(0)
                said = out.read().decode("utf-8", "replace") + err.read().decode("utf-8", "replace")
            if done.returncode == 0 or words not in said or "within" in said:
                failures.append(f"{command} {name}: exit status {done.returncode}, expected {words!r}: {said[-300:]!r}")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
