#!/usr/bin/env python3
"""wesk-panel.exe on a console: messages naming a folder with letters
outside ASCII ("Jürgen") read as written, on standard error and on
standard output, where the UTF-8 bytes written as they are would show in
the console's code page ("JÃ¼rgen"); the line a crashing module leaves
too. Wine gives the program a console when it is started on a terminal:
script(1) makes one. A picture is still refused on the console.

    check_console.py MODULE_DIR PLANTED_DIR WESK_PANEL EMULATOR
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

module_dir, planted_dir, program, *emulator = sys.argv[1:]
emulator = [e for e in emulator if e]
failures = []
# Wine takes the arguments from the terminal's character set: UTF-8.
environment = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")


def on_console(*arguments, fault=None):
    """What the terminal shows, its cursor and line controls taken out."""
    # Wide enough that no line is wrapped.
    command = "stty cols 2000 rows 50; " + shlex.join(emulator + [program] + list(arguments))
    done = subprocess.run(["script", "--quiet", "--return", "--command", command, "/dev/null"],
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
                          env=dict(environment, WESK_PLANTED_FAULT=fault) if fault else environment)
    # The console may move the cursor on over a blank instead of writing it.
    shown = re.sub(rb"\x1b\[(\d*)C", lambda m: b" " * int(m.group(1) or 1), done.stdout)
    shown = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", shown)
    return done.returncode, shown.decode("utf-8", "replace")


if shutil.which("script") is None or subprocess.run(["script", "--quiet", "--command", "true", "/dev/null"],
                                                    capture_output=True, timeout=60).returncode != 0:
    print("script(1) cannot make a terminal here")
    sys.exit(77)

with tempfile.TemporaryDirectory() as work:
    folder = os.path.join(work, "J\u00fcrgen \u00b0 \u2013")
    os.makedirs(folder)
    module = os.path.join(folder, "Wesk_Oil_Pressure.gau")
    shutil.copy(os.path.join(module_dir, "Wesk_Oil_Pressure.gau"), module)
    name = os.path.basename(folder)
    # As the console's code pages would show the UTF-8 bytes: "JÃ¼rgen", "J├╝rgen".
    garbled = [name.encode("utf-8").decode(page, "replace") for page in ("cp1252", "cp437", "cp850")]

    # Standard error: a missing panel named as given.
    status, shown = on_console("render", os.path.join(folder, "missing.cfg"), "--out", os.path.join(work, "x.png"))
    if status != 1 or f"{name}/missing.cfg: cannot open it: no such file" not in shown or any(g in shown for g in garbled):
        failures.append(f"a message on standard error: exit {status}, shown {shown!r}")

    # Standard output: check names the module it checks.
    status, shown = on_console("check", module, "--only", "exports")
    if status != 0 or f"checking {module} (seed" not in shown or any(g in shown for g in garbled):
        failures.append(f"check's lines on standard output: exit {status}, shown {shown!r}")

    # The line of a module that crashed, written as the process ends.
    shutil.copy(os.path.join(planted_dir, "Faulty_Gauge.gau"), folder)
    status, shown = on_console("render", os.path.join(folder, "Faulty_Gauge.gau"), "--out", os.path.join(work, "x.png"),
                               fault="crash-in-update")
    if (status != 1 or f"{name}/Faulty_Gauge.gau: gauge Faulty_Gauge crashed (access violation) in update" not in shown
            or any(g in shown for g in garbled)):
        failures.append(f"a crashing module's line: exit {status}, shown {shown!r}")

    # On a panel.cfg's panel the crashed gauge is a warning, the panel drawn.
    panel = os.path.join(folder, "panel.cfg")
    with open(panel, "w", newline="") as f:
        f.write("[Window Titles]\r\nWindow00=Main\r\n[Window00]\r\nsize_mm=300,300\r\n"
                "gauge00=Faulty_Gauge, 0, 0, 200\r\n")
    status, shown = on_console("render", panel, "--modules", folder, "--out", os.path.join(work, "panel.png"),
                               fault="crash-in-update")
    if (status != 0 or f"{name}/panel.cfg:5: warning: " not in shown
            or "gauge Faulty_Gauge crashed (access violation) in update" not in shown or any(g in shown for g in garbled)):
        failures.append(f"a crashed gauge's warning: exit {status}, shown {shown!r}")

    # A picture is not written onto the console.
    status, shown = on_console("render", module, "--out", "-")
    if status != 1 or "standard output is a terminal" not in shown:
        failures.append(f"a picture to the console: exit {status}, shown {shown!r}")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
