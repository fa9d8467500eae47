#!/usr/bin/env python3
"""Every panel.cfg of the tree read as a document gives its bytes back: the
real aircraft's, the shipped one, the fixtures and fuzz seeds, the hostile
files of the malformed-input tables, and each real file saved in the
other forms a pilot's editor may give it (UTF-16 with either byte order
mark or none, a UTF-8 mark, CRLF, LF or lone CR line ends, no final line
end). Broken UTF-16 alone is inexact, and said to be.

    check_round_trip.py SOURCE_ROOT ROUND_TRIP [EMULATOR]
"""
import importlib
import os
import subprocess
import sys
import tempfile

root, program, *emulator = sys.argv[1:]
command = [e for e in emulator if e] + [program]
sys.path.insert(0, os.path.join(root, "tests", "tool", "malformed"))

files = {}  # name: bytes
for folder, subfolders, names in os.walk(root):
    subfolders[:] = [s for s in subfolders if s not in ("build", ".git", "node_modules", "dist")]
    for name in names:
        if name.endswith(".cfg"):
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, root)] = f.read()
real = {name: data for name, data in files.items() if "real_panels" in name or name == os.path.join("panel", "panel.cfg")}

for table in ("panel_cfg", "modules", "backgrounds", "outputs", "scenario"):
    for n, row in enumerate(importlib.import_module(table).ROWS):
        for name, content in row.files.items():
            if name.endswith(".cfg") and isinstance(content, (str, bytes)):
                files[f"{table}.{n}.{name}"] = content if isinstance(content, bytes) else content.encode("utf-8")


def lines_of(data):
    return data.decode("latin-1").replace("\r\n", "\n").replace("\r", "\n").split("\n")


FORMS = {
    "utf16le": lambda d: b"\xff\xfe" + d.decode("latin-1").encode("utf-16-le"),
    "utf16be": lambda d: b"\xfe\xff" + d.decode("latin-1").encode("utf-16-be"),
    "utf16 unmarked": lambda d: d.lstrip(b"\xef\xbb\xbf\x00").decode("latin-1").encode("utf-16-le"),
    "utf8 mark": lambda d: b"\xef\xbb\xbf" + d,
    "crlf": lambda d: "\r\n".join(lines_of(d)).encode("latin-1"),
    "lf": lambda d: "\n".join(lines_of(d)).encode("latin-1"),
    "cr": lambda d: "\r".join(lines_of(d)).encode("latin-1"),
    "no final line end": lambda d: d.rstrip(b"\r\n"),
}
for name, data in real.items():
    for form, make in FORMS.items():
        files[f"{name} as {form}"] = make(data)
files.update({"a lone surrogate": b"\xff\xfe[\x00\x00\xd8]\x00", "an odd last byte": b"\xfe\xff\x00[\x00]x"})


def broken_utf16(data):
    """Whether the file is UTF-16 (by its mark, or by NUL high bytes in its
    first two characters) that does not decode: it cannot come back."""
    if data.startswith((b"\xff\xfe", b"\xfe\xff")):
        units, codec = data[2:], "utf-16-le" if data.startswith(b"\xff\xfe") else "utf-16-be"
    elif data.startswith(b"\xef\xbb\xbf") or len(data) < 4 or not (data[0] and not data[1] and data[2] and not data[3]):
        return False
    else:
        units, codec = data, "utf-16-le"
    try:
        units.decode(codec)
        return False
    except UnicodeDecodeError:
        return True


problems = []
with tempfile.TemporaryDirectory() as work:
    paths = {}
    for n, (name, data) in enumerate(sorted(files.items())):
        paths[name] = os.path.join(work, f"{n}.cfg")
        with open(paths[name], "wb") as f:
            f.write(data)
    done = subprocess.run(command + list(paths.values()), capture_output=True, text=True, timeout=600)
    said = dict(line.split(": ", 1) for line in done.stdout.splitlines() if ": " in line)
    for name, path in paths.items():
        got = said.get(path, "nothing said")
        expected = "inexact" if broken_utf16(files[name]) else "exact"
        if got.split(" ")[0] != expected:
            problems.append(f"{name}: {got}, expected {expected}")
    if done.returncode != 0 and not problems:
        problems.append(f"exit {done.returncode}: {done.stdout[-300:]}{done.stderr[-300:]}")
    exact = sum(1 for name in paths if said.get(paths[name], "").startswith("exact"))
    print(f"{len(paths)} files, {exact} of them exact and given back byte for byte, the others broken UTF-16 "
          f"({len(real)} real panels, {len(real) * len(FORMS)} of their other forms)")

for p in problems:
    print(p)
sys.exit(1 if problems else 0)
