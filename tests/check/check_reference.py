#!/usr/bin/env python3
"""wesk-panel check --reference on a shipped module and copies of its
references: they pass as kept; a picture changed by a few pixels past the
tolerance fails `reference` alone and leaves NAME.actual.png and
NAME.diff.png beside it; references made for another module, or for other
values, say so instead of comparing; a picture that is missing fails, and
--record-missing draws it (and the folder), after which the run passes.

    check_reference.py REFERENCES MODULE_DIR SUFFIX WESK_PANEL [EMULATOR]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zlib

references, module_dir, suffix, program, *emulator = sys.argv[1:]
command = [e for e in emulator if e] + [program, "check"]
failures = []


def check(module, folder, *more):
    done = subprocess.run(command + [os.path.join(module_dir, module + suffix), "--seed", "3", "--only", "reference",
                                     "--reference", folder] + list(more),
                          capture_output=True, text=True, timeout=300)
    line = next((l for l in done.stdout.splitlines() if " reference" in l and l.split()[1].startswith("reference")),
                "")
    return done.returncode, line


def chunks(data):
    at = 8
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        yield data[at + 4:at + 8], data[at + 8:at + 8 + length]
        at += 12 + length


def with_pixels_changed(path, count):
    """The PNG with `count` pixels of its first row turned magenta, its
    text chunk kept: a picture that differs, made for the same values."""
    data = open(path, "rb").read()
    parts = list(chunks(data))
    header = next(body for kind, body in parts if kind == b"IHDR")
    width = int.from_bytes(header[0:4], "big")
    raw = bytearray(zlib.decompress(b"".join(body for kind, body in parts if kind == b"IDAT")))
    stride = width * 4 + 1
    filters = raw[0::stride]
    if any(f not in (0, 2) for f in filters):
        raise SystemExit(f"{path}: a row filter this test does not undo")
    # Undo the rows' filters (none, or the row above added), change the
    # pixels, write every row unfiltered.
    rows = []
    previous = bytearray(width * 4)
    for y in range(len(filters)):
        row = bytearray(raw[y * stride + 1:(y + 1) * stride])
        if filters[y] == 2:
            row = bytearray((a + b) & 0xFF for a, b in zip(row, previous))
        rows.append(row)
        previous = row
    for x in range(count):
        rows[150][x * 4:x * 4 + 4] = bytes([255, 0, 255, 255])
    out = b"".join(b"\0" + bytes(r) for r in rows)

    def chunk(kind, body):
        return len(body).to_bytes(4, "big") + kind + body + zlib.crc32(kind + body).to_bytes(4, "big")
    kept = b"".join(chunk(kind, body) for kind, body in parts if kind not in (b"IDAT", b"IEND"))
    return data[:8] + kept + chunk(b"IDAT", zlib.compress(out)) + chunk(b"IEND", b"")


with tempfile.TemporaryDirectory() as work:
    asi = os.path.join(work, "asi")
    shutil.copytree(os.path.join(references, "Wesk_ASI"), asi)

    status, line = check("Wesk_ASI", asi)
    if status != 0 or not line.startswith("pass"):
        failures.append(f"the references as kept: exit status {status}, {line!r}")
    # The same in a folder named in other letters than ASCII: its pictures
    # and its reference.txt found, none taken for missing and drawn again.
    named = os.path.join(work, "Référence ASI")
    shutil.copytree(asi, named)
    status, line = check("Wesk_ASI", named, "--record-missing")
    if status != 0 or not line.startswith("pass") or "missing drawn" in line or "the values reference.txt lists" not in line:
        failures.append(f"the references in a folder named in other letters: exit status {status}, {line!r}")

    # 30 pixels of 91204 are 0.03%, within the tolerance of 0.05%; 100 are past it.
    original = open(os.path.join(asi, "middle.png"), "rb").read()
    middle = os.path.join(asi, "middle.png")
    changed = with_pixels_changed(middle, 30)
    open(middle, "wb").write(changed)
    status, line = check("Wesk_ASI", asi)
    if status != 0:
        failures.append(f"30 pixels changed, within the tolerance: exit status {status}, {line!r}")
    open(middle, "wb").write(original)
    changed = with_pixels_changed(middle, 100)
    open(middle, "wb").write(changed)
    status, line = check("Wesk_ASI", asi)
    if status != 1 or not re.search(r"^FAIL +reference: middle differs from .*middle\.png in 100 pixels", line):
        failures.append(f"100 pixels changed: exit status {status}, {line!r}")
    left = sorted(f for f in os.listdir(asi) if ".actual." in f or ".diff." in f)
    if left != ["middle.actual.png", "middle.diff.png"]:
        failures.append(f"beside the picture that differs: {left}")
    open(os.path.join(asi, "middle.png"), "wb").write(original)

    # Another module's references: its reference.txt names its gauge.
    status, line = check("Wesk_TIT", asi)
    if status != 1 or "made for the gauge Wesk_ASI, not Wesk_TIT" not in line:
        failures.append(f"the airspeed references for the TIT gauge: exit status {status}, {line!r}")
    # Without that line, each picture says what it shows.
    text = open(os.path.join(asi, "reference.txt")).read()
    open(os.path.join(asi, "reference.txt"), "w").write(re.sub(r"^gauge .*\n", "", text, flags=re.M))
    status, line = check("Wesk_TIT", asi)
    if status != 1 or "another module's reference" not in line:
        failures.append(f"the airspeed pictures for the TIT gauge: exit status {status}, {line!r}")
    # Other values than the pictures were made at.
    open(os.path.join(asi, "reference.txt"), "w").write(text.replace("airspeed=211.2", "airspeed=150"))
    status, line = check("Wesk_ASI", asi)
    if status != 1 or not re.search(r"above\.png shows Wesk_ASI at airspeed=211\.2, by day, not Wesk_ASI at "
                                    r"airspeed=150, by day: it was made for other values", line):
        failures.append(f"other values: exit status {status}, {line!r}")
    open(os.path.join(asi, "reference.txt"), "w").write(text)

    # Missing, then drawn; a folder that is not there yet is made.
    os.remove(os.path.join(asi, "below.png"))
    status, line = check("Wesk_ASI", asi)
    if status != 1 or "below.png is missing (--record-missing draws it)" not in line:
        failures.append(f"a missing picture: exit status {status}, {line!r}")
    status, line = check("Wesk_ASI", asi, "--record-missing")
    if status != 0 or "1 missing drawn" not in line or not os.path.exists(os.path.join(asi, "below.png")):
        failures.append(f"--record-missing: exit status {status}, {line!r}")
    status, line = check("Wesk_ASI", asi)
    if status != 0:
        failures.append(f"after --record-missing: exit status {status}, {line!r}")
    fresh = os.path.join(work, "new", "tit")
    os.makedirs(os.path.dirname(fresh))
    status, line = check("Wesk_TIT", fresh, "--record-missing")
    drawn = sorted(os.listdir(fresh)) if os.path.isdir(fresh) else []
    if status != 0 or "below.day.png" not in drawn or "above.night.png" not in drawn or "point1.day.png" not in drawn:
        failures.append(f"--record-missing into a new folder: exit status {status}, {line!r}, {drawn}")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
