#!/usr/bin/env python3
"""wesk-panel as a user meets it: bad arguments print the command's usage
on standard error and exit with 2; help prints it on standard output and
exits with 0; a file handed to the wrong command or build says what fits.

    check_usage.py [EMULATOR] WESK_PANEL
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_tool import run  # noqa: E402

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
    done = run(command + arguments, text=True, timeout=120)
    if done.returncode != 2 or "usage: wesk-panel" not in done.stderr or done.stdout:
        failures.append(f"{arguments}: exit {done.returncode}, stdout {done.stdout!r}, stderr {done.stderr[:200]!r}")

done = run(command + ["help"], text=True, timeout=120)
if done.returncode != 0 or not done.stdout.startswith("usage: wesk-panel"):
    failures.append(f"help: exit {done.returncode}, stdout {done.stdout[:200]!r}")

# A usage error is short: the wrong line, the command's synopsis, where to read more.
done = run(command + ["render", "p.cfg", "--nite"], text=True, timeout=120)
if (done.returncode != 2 or "did you mean --night?" not in done.stderr or "wesk-panel render --help" not in done.stderr
        or "wesk-panel run" in done.stderr):
    failures.append(f"render --nite: exit {done.returncode}, stderr {done.stderr!r}")
for arguments, words in [(["render", "--help"], "usage: wesk-panel render PANEL.cfg|MODULE"),
                         (["help", "check"], "usage: wesk-panel check MODULE"),
                         (["--version"], "wesk-panel 1.")]:
    done = run(command + arguments, text=True, timeout=120)
    if done.returncode != 0 or not done.stdout.startswith(words):
        failures.append(f"{arguments}: exit {done.returncode}, stdout {done.stdout[:200]!r}")

# A file handed to the wrong command, or to the wrong build, says which fits.
native = not program.endswith(".exe")
for arguments, words in [
        (["render", "a.scenario", "--out", "x.png"], "a.scenario is a scenario: wesk-panel run a.scenario plays it"),
        (["run", "panel.cfg"], "panel.cfg is not a scenario: wesk-panel render panel.cfg draws it"),
        (["inspect", "Wesk_ASI.gau" if native else "Wesk_ASI.so"],
         "is a Win32 module: this native wesk-panel loads" if native else "is a native module: wesk-panel.exe loads"),
        (["check", "Wesk_ASI.gau" if native else "Wesk_ASI.so"],
         "is a Win32 module: this native wesk-panel loads" if native else "is a native module: wesk-panel.exe loads"),
        (["render", "panel.cfg", "--modules", "no-such-folder", "--out", "x.png"],
         "--modules no-such-folder: no such folder")]:
    done = run(command + arguments, text=True, timeout=120)
    if done.returncode != 1 or words not in done.stderr:
        failures.append(f"{arguments}: exit {done.returncode}, stderr {done.stderr!r}")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
