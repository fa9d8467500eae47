#!/usr/bin/env python3
"""A panel tool command on a module whose records the host refuses: exit
status 1, and one line on standard error that names the module and the
broken rule (record_outside, record_read_only), never a crash.

    check_refused.py WESK_PANEL emulator=[EMULATOR] COMMAND MODULE [ARGUMENTS...]
"""
import re
import subprocess
import sys

program, emulator, command, module, *rest = sys.argv[1:]
emulator = emulator.removeprefix("emulator=")
done = subprocess.run(([emulator] if emulator else []) + [program, command, module] + rest,
                      capture_output=True, text=True, timeout=120)
errors = [line for line in done.stderr.splitlines() if line.startswith("wesk-panel:")]
says = r"(lies outside the module|runs outside the module|lies in read-only memory .*, but the host writes)"
problems = []
if done.returncode != 1:
    problems.append(f"exit status {done.returncode}, not 1")
if len(errors) != 1 or module.lstrip("./") not in errors[0] or not re.search(says, errors[0]):
    problems.append(f"standard error: {done.stderr[-600:]!r}")
for problem in problems:
    print(f"{command} {module}: {problem}")
sys.exit(1 if problems else 0)
