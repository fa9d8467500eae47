#!/usr/bin/env python3
"""`-` for standard output: each command that writes one file writes the
same bytes to standard output as to a file (binary, also in the Win32
build), and nothing else goes there: warnings and progress go to standard
error. A command that fails writes nothing to standard output.

    check_standard_output.py MODULES WESK_PANEL [EMULATOR]
"""
import json
import os
import pty
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_tool import run  # noqa: E402

modules, program, *emulator = sys.argv[1:]
emulator = [e for e in emulator if e]
command = emulator + [program]
extension = ".gau" if program.endswith(".exe") else ".so"
problems = []

# A panel with a gauge whose module is not there: its warning must stay off standard output.
PANEL = ("[Window Titles]\nWindow00=Test\n\n[Window00]\nsize_mm=400,160\n"
         "gauge00=Wesk_Oil_Pressure!Wesk_Oil_Pressure, 0, 0, 151\ngauge01=Not_There!Gauge, 200, 0, 100\n")
SCENARIO = ("panel panel.cfg\nrate 10\nframes every 5\nat 0 set oil_pressure=0\n"
            "at 1s ramp oil_pressure=7200 over 1s\nat 2s end\n")
MODULE = os.path.join(modules, "Wesk_Oil_Pressure" + extension)
FLAPS = os.path.join(modules, "Wesk_Flaps" + extension)


def same_json(a, b):
    try:
        return json.loads(a) == json.loads(b)
    except ValueError:
        return False


# What the command writes, the option naming it, how the two are compared,
# and what its standard error must hold (it goes there, not to standard output).
CASES = [
    ("render of one module", ["render", MODULE, "--set", "oil_pressure=7200"], "--out", bytes.__eq__, ""),
    ("render of a panel with a warning", ["render", "panel.cfg", "--modules", modules], "--out", bytes.__eq__,
     "warning: Not_There"),
    ("run --trace, progress on standard error", ["run", "x.scenario", "--modules", modules], "--trace",
     bytes.__eq__, "update 20 of 20"),
    ("run --animation", ["run", "x.scenario", "--modules", modules, "--quiet", "--trace", "x.trace"], "--animation",
     bytes.__eq__, ""),
    ("run --sheet", ["run", "x.scenario", "--modules", modules, "--quiet", "--trace", "x.trace"], "--sheet",
     bytes.__eq__, ""),
    # The check's lines for a reader go to standard error with the report on standard output.
    ("check --report", ["check", FLAPS, "--seed", "7", "--only", "records,exports,callbacks.range"], "--report",
     same_json, "callbacks.range"),
]

with tempfile.TemporaryDirectory() as work:
    with open(os.path.join(work, "panel.cfg"), "w") as f:
        f.write(PANEL)
    with open(os.path.join(work, "x.scenario"), "w") as f:
        f.write(SCENARIO)

    def wesk_panel(*arguments):
        return run(command + list(arguments), cwd=work, timeout=300)

    for what, arguments, option, same, said in CASES:
        to_file = wesk_panel(*arguments, option, "out.file")
        piped = wesk_panel(*arguments, option, "-")
        stderr = piped.stderr.decode("utf-8", "replace")
        if to_file.returncode not in (0, 1) or piped.returncode != to_file.returncode:
            problems.append(f"{what}: exit {piped.returncode} to standard output, {to_file.returncode} to a file: "
                            f"{stderr[-300:]}")
            continue
        with open(os.path.join(work, "out.file"), "rb") as f:
            written = f.read()
        os.remove(os.path.join(work, "out.file"))
        if not written or not same(piped.stdout, written):
            problems.append(f"{what}: {len(piped.stdout)} bytes on standard output, {len(written)} in the file, "
                            f"and they differ")
        if said not in stderr:
            problems.append(f"{what}: standard error lacks {said!r}: {stderr[-300:]!r}")
        if os.path.exists(os.path.join(work, "-")):
            problems.append(f"{what}: wrote a file called '-'")
            os.remove(os.path.join(work, "-"))

    # A command that fails puts nothing on standard output, not even what it had made before it failed.
    with open(os.path.join(work, "broken.cfg"), "w") as f:
        f.write(PANEL + "gauge02=Wesk_ASI!Wesk_ASI, x, 0\n")
    for what, arguments in [
            ("render of a panel with an error", ["render", "broken.cfg", "--modules", modules, "--out", "-"]),
            ("run whose scenario names a missing panel",
             ["run", "x.scenario", "--panel", "nothing.cfg", "--quiet", "--trace", "x.trace", "--animation", "-"])]:
        done = wesk_panel(*arguments)
        if done.returncode != 1 or done.stdout:
            problems.append(f"{what}: exit {done.returncode}, {len(done.stdout)} bytes on standard output")

    # A picture is not poured onto a terminal. (Natively only: under the
    # emulator its console writes control codes of its own to the terminal.)
    if not emulator:
        leader, follower = pty.openpty()
        done = subprocess.run(command + ["render", MODULE, "--out", "-"], cwd=work, stdout=follower,
                              stderr=subprocess.PIPE, timeout=300)
        os.close(follower)
        os.set_blocking(leader, False)
        try:
            shown = os.read(leader, 65536)
        except (BlockingIOError, OSError):
            shown = b""
        os.close(leader)
        if done.returncode != 1 or shown or b"standard output is a terminal" not in done.stderr:
            problems.append(f"render --out - to a terminal: exit {done.returncode}, {len(shown)} bytes shown: "
                            f"{done.stderr[-300:]!r}")

for p in problems:
    print(p)
print(f"{len(CASES)} outputs to standard output, {len(problems)} problems")
sys.exit(1 if problems else 0)
