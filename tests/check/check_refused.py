#!/usr/bin/env python3
"""A panel tool command on a module whose records the host refuses: exit
status 1, and one line on standard error that names the module and the
broken record and why (outside the module, in read-only memory), never a
crash. `run`
plays a short scenario on a panel of that one module.

    check_refused.py WESK_PANEL emulator=[EMULATOR] COMMAND MODULE [ARGUMENTS...]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

program, emulator, command, module, *rest = sys.argv[1:]
emulator = emulator.removeprefix("emulator=")
with tempfile.TemporaryDirectory() as folder:
    arguments = [command, module] + rest
    if command == "run":
        shutil.copy(module, folder)
        stem = os.path.splitext(os.path.basename(module))[0]
        with open(os.path.join(folder, "panel.cfg"), "w", encoding="ascii") as f:
            f.write("[Window Titles]\nWindow00=Main\n\n[Window00]\nsize_mm=320,320\nposition=0\nvisible=1\n"
                    f"gauge00={stem}!Planted_Gauge, 0, 0, 302\n")
        with open(os.path.join(folder, "short.scenario"), "w", encoding="ascii") as f:
            f.write("panel panel.cfg\nrate 18\nat 0 set oil_temperature=600\nat 10 end\n")
        arguments = ["run", os.path.join(folder, "short.scenario"), "--quiet",
                     "--trace", os.path.join(folder, "trace.txt")]
    done = subprocess.run(([emulator] if emulator else []) + [program] + arguments,
                          capture_output=True, text=True, timeout=120)
says = r"(lies outside the module|runs outside the module|lies in read-only memory .*, but the host writes)"
errors = [line for line in done.stderr.splitlines() if line.startswith("wesk-panel:") and re.search(says, line)]
problems = []
if done.returncode != 1:
    problems.append(f"exit status {done.returncode}, not 1")
if len(errors) != 1 or module.lstrip("./") not in errors[0]:
    problems.append(f"standard error: {done.stderr[-600:]!r}")
for problem in problems:
    print(f"{command} {module}: {problem}")
sys.exit(1 if problems else 0)
