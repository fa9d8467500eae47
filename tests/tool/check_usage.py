#!/usr/bin/env python3
"""wesk-panel as a user meets it: bad arguments print the usage on standard
error and exit with 2; help prints it on standard output and exits with 0.

    check_usage.py [EMULATOR] WESK_PANEL
"""
import subprocess
import sys

*emulator, program = sys.argv[1:]
command = [e for e in emulator if e] + [program]

bad = [
    [],
    ["frob"],
    ["render"],
    ["render", "panel.cfg"],
    ["run"],
    ["run", "a.scenario", "--trace"],
    ["inspect"],
    ["variables", "extra"],
]

failures = []
for arguments in bad:
    done = subprocess.run(command + arguments, capture_output=True, text=True, timeout=120)
    if done.returncode != 2 or "usage: wesk-panel" not in done.stderr or done.stdout:
        failures.append(f"{arguments}: exit {done.returncode}, stdout {done.stdout!r}, stderr {done.stderr[:200]!r}")

done = subprocess.run(command + ["help"], capture_output=True, text=True, timeout=120)
if done.returncode != 0 or not done.stdout.startswith("usage: wesk-panel"):
    failures.append(f"help: exit {done.returncode}, stdout {done.stdout[:200]!r}")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
