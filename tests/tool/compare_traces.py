#!/usr/bin/env python3
"""One scenario, two hosts: the native wesk-panel on the native modules and
the Win32 wesk-panel.exe on the real .gau files under Wine must write the
same trace, line for line, and describe every module alike (inspect).

    compare_traces.py SCENARIO NATIVE_TOOL NATIVE_MODULES WIN32_TOOL WIN32_MODULES [EMULATOR]

Exits 77 (skipped) when the native build is not there.
"""
import os
import subprocess
import sys
import tempfile

scenario, native_tool, native_modules, win32_tool, win32_modules, *emulator = sys.argv[1:]
if not os.path.exists(native_tool):
    print(f"no native build at {native_tool}: build both presets (make) to compare")
    sys.exit(77)


def trace(command, modules, out):
    done = subprocess.run(command + ["run", scenario, "--modules", modules, "--trace", out, "--quiet"],
                          capture_output=True, text=True, timeout=1200)
    if done.returncode != 0:
        print(f"{' '.join(command)} failed with {done.returncode}:\n{done.stderr}")
        sys.exit(1)
    with open(out, encoding="utf-8") as f:
        return f.read().split("\n")


with tempfile.TemporaryDirectory() as work:
    native = trace([native_tool], native_modules, os.path.join(work, "native.trace"))
    win32 = trace([e for e in emulator if e] + [win32_tool], win32_modules, os.path.join(work, "win32.trace"))

updates = [line for line in native if line and not line.startswith("#")]
if len(updates) < 2:
    print(f"the native trace holds {len(updates)} update lines: nothing to compare")
    sys.exit(1)
differences = [(n + 1, a, b) for n, (a, b) in enumerate(zip(native, win32)) if a != b]
if len(native) != len(win32):
    print(f"the native trace has {len(native)} lines, the Win32 one {len(win32)}")
for number, a, b in differences[:5]:
    print(f"line {number}:\n  native: {a}\n  win32:  {b}")
if differences or len(native) != len(win32):
    print(f"{len(differences)} lines differ")
    sys.exit(1)
print(f"{len(updates)} updates, the same trace from both hosts")


def inspect(command, path):
    done = subprocess.run(command + ["inspect", path], capture_output=True, text=True, timeout=300)
    return done.returncode, done.stdout, done.stderr


modules = sorted(name[:-3] for name in os.listdir(native_modules) if name.endswith(".so"))
unlike = []
for name in modules:
    native_view = inspect([native_tool], os.path.join(native_modules, name + ".so"))
    win32_view = inspect([e for e in emulator if e] + [win32_tool], os.path.join(win32_modules, name + ".gau"))
    if native_view[0] != 0 or native_view != win32_view:
        unlike.append(name)
        print(f"inspect {name}:\n--- native\n{native_view[1]}{native_view[2]}\n--- win32\n{win32_view[1]}{win32_view[2]}")
if unlike or not modules:
    print(f"inspect differs for {unlike}" if unlike else "no modules to inspect")
    sys.exit(1)
print(f"{len(modules)} modules, described alike by both hosts")
