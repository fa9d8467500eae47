#!/usr/bin/env python3
"""A panel tool command on a module whose records the host refuses: exit
status 1, and one line on standard error that names the module and the
broken record and why (outside the module, in read-only memory), never a
crash. `run` plays a short scenario on a panel of that one module: with
--strict it is refused so; without, the panel is played with that gauge
a placeholder, told once as a warning.

    check_refused.py WESK_PANEL emulator=[EMULATOR] found=before|running COMMAND MODULE [ARGUMENTS...]

A record found only while the module runs (found=running) ends `run` with
exit status 1 either way: the module is running by then.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

program, emulator, found, command, module, *rest = sys.argv[1:]
emulator = emulator.removeprefix("emulator=")
while_running = found.removeprefix("found=") == "running"
says = r"(lies outside the module|runs outside the module|lies in read-only memory .*, but the host writes)"
problems = []


def attempt(arguments, status, folder=None):
    """Runs the tool; the exit status must be `status`, and standard error
    must hold one line naming the module and its broken record."""
    done = subprocess.run(([emulator] if emulator else []) + [program] + arguments,
                          capture_output=True, text=True, timeout=120)
    told = [line for line in done.stderr.splitlines() if line.startswith("wesk-panel:") and re.search(says, line)]
    where = " ".join(a for a in arguments if a.startswith("--strict")) or "as given"
    if done.returncode != status:
        problems.append(f"{where}: exit status {done.returncode}, not {status}")
    if len(told) != 1 or module.lstrip("./") not in told[0]:
        problems.append(f"{where}: standard error: {done.stderr[-600:]!r}")
    return done


with tempfile.TemporaryDirectory() as folder:
    if command == "run":
        # A panel whose one gauge the host refuses: drawn with that gauge
        # as a placeholder and told as a warning (a foreign module in a
        # Gauges folder must not stop the rest of a pilot's panel), an
        # error with --strict.
        shutil.copy(module, folder)
        stem = os.path.splitext(os.path.basename(module))[0]
        with open(os.path.join(folder, "panel.cfg"), "w", encoding="ascii") as f:
            f.write("[Window Titles]\nWindow00=Main\n\n[Window00]\nsize_mm=320,320\nposition=0\nvisible=1\n"
                    f"gauge00={stem}!Planted_Gauge, 0, 0, 302\n")
        with open(os.path.join(folder, "short.scenario"), "w", encoding="ascii") as f:
            f.write("panel panel.cfg\nrate 18\nat 0 set oil_temperature=600\nat 10 end\n")
        trace = os.path.join(folder, "trace.txt")
        base = ["run", os.path.join(folder, "short.scenario"), "--quiet", "--trace", trace]
        attempt(base + ["--strict"], 1)
        if os.path.exists(trace):
            problems.append("--strict: a trace was written")
        done = attempt(base, 1 if while_running else 0)
        if not while_running and not (os.path.exists(trace) and done.stderr.count("drawn as a placeholder") == 1):
            problems.append(f"as given: no trace, or the gauge not told as a placeholder: {done.stderr[-600:]!r}")
    else:
        attempt([command, module] + rest, 1)
for problem in problems:
    print(f"{command} {module}: {problem}")
sys.exit(1 if problems else 0)
