#!/usr/bin/env python3
"""One scenario, three builds: the native wesk-panel on the native modules,
the Win32 wesk-panel.exe on the real .gau files under Wine, and the
WebAssembly wesk-panel under node on the modules linked into it must write
the same trace, byte for byte.

    same_trace.py SCENARIO WASM_TOOL NATIVE_BUILD WIN32_BUILD

Exits 77 (skipped) when the native or the Win32 build is not there.
"""
import os
import subprocess
import sys
import tempfile

scenario, wasm_tool, native_build, win32_build = sys.argv[1:]
native_tool = os.path.join(native_build, "tools", "wesk-panel", "wesk-panel")
win32_tool = os.path.join(win32_build, "tools", "wesk-panel", "wesk-panel.exe")
for tool in (native_tool, win32_tool):
    if not os.path.exists(tool):
        print(f"no build at {tool}: build all three presets (make) to compare")
        sys.exit(77)

wine = {
    "WINEPREFIX": os.path.join(win32_build, "wineprefix"),
    "WINEDEBUG": "-all",
    "WINEDLLOVERRIDES": "mscoree,mshtml=",
}
builds = [
    ("native", [native_tool], os.path.join(native_build, "modules"), {}),
    ("win32", ["wine", win32_tool], os.path.join(win32_build, "modules"), wine),
    # The linked-in modules are found by name: any folder will do.
    ("wasm", ["node", wasm_tool], os.path.dirname(wasm_tool), {}),
]

traces = {}
with tempfile.TemporaryDirectory() as work:
    for name, command, modules, environment in builds:
        out = os.path.join(work, name + ".trace")
        done = subprocess.run(command + ["run", scenario, "--modules", modules, "--trace", out, "--quiet"],
                              capture_output=True, text=True, timeout=1200, env={**os.environ, **environment})
        if done.returncode != 0:
            print(f"{name}: {' '.join(command)} failed with {done.returncode}:\n{done.stdout}{done.stderr}")
            sys.exit(1)
        with open(out, "rb") as f:
            traces[name] = f.read()

native = traces["native"]
updates = [line for line in native.split(b"\n") if line and not line.startswith(b"#")]
if len(updates) < 2:
    print(f"the native trace holds {len(updates)} update lines: nothing to compare")
    sys.exit(1)
unlike = []
for name in ("win32", "wasm"):
    if traces[name] == native:
        continue
    unlike.append(name)
    ours = traces[name].split(b"\n")
    for number, (a, b) in enumerate(zip(native.split(b"\n"), ours)):
        if a != b:
            print(f"{name} differs first at line {number + 1}:\n  native: {a!r}\n  {name}: {b!r}")
            break
    else:
        print(f"{name}: {len(traces[name])} bytes against the native {len(native)}")
if unlike:
    sys.exit(1)
print(f"{len(updates)} updates, {len(native)} bytes: the same trace from all three builds")
