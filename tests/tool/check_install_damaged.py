#!/usr/bin/env python3
"""install on damaged real files: each real panel.cfg (and the shipped one),
damaged at random from a fixed seed (section names, gauge lines, NULs,
byte order marks and line ends dropped in, runs deleted and doubled, bytes
changed), is installed into. Whatever the damage: the exit status is 0 or
1 and nothing else, no sanitizer or runtime report; a refusal leaves the
file as it was; a success keeps every line that names no Wesk module, in
order (it may add lines, never drop one), and a second install changes
nothing.

    check_install_damaged.py REAL_PANELS_DIR SHIPPED_PANEL WESK_PANEL [CASES]
"""
import glob
import os
import random
import re
import subprocess
import sys
import tempfile

real_panels, shipped, program, *rest = sys.argv[1:]
cases = int(rest[0]) if rest else 150
seeds = [open(f, "rb").read() for f in sorted(glob.glob(os.path.join(real_panels, "*", "panel.cfg")))]
seeds.append(open(shipped, "rb").read())
pieces = [b"\r\n", b"\n", b"\r", b"[Window00]", b"[Window01]", b"[Window Titles]", b"Window00=", b"Window01=",
          b"gauge00=", b"gauge99=", b"Wesk_ASI!Wesk_ASI", b"wesk_oat.wesk", b"Wesk_Flaps", b",", b"=", b"//", b";",
          b"\x00", b"\xef\xbb\xbf", b"size_mm=", b"-1", b"99999999999", b" ", b"\t", b"[", b"]", b"!", b"\\", b"/",
          b"..", b"[VCockpit01]", b"file=", b"\xa9", b"\xc3"]
random.seed(20261224)
failures = []


def damaged():
    data = bytearray(random.choice(seeds))
    for _ in range(random.randint(1, 8)):
        at = random.randrange(len(data) + 1)
        kind = random.random()
        if kind < 0.4:
            data[at:at] = random.choice(pieces)
        elif kind < 0.7:
            del data[at:at + random.randint(1, 40)]
        elif kind < 0.85:
            data[at:at] = data[at:at + random.randint(1, 200)]
        elif data:
            data[random.randrange(len(data))] = random.randrange(256)
    return bytes(data)


def other_lines(data):
    """The lines that name no Wesk module, in order (8-bit text only)."""
    return [line for line in re.split(rb"\r\n|\r|\n", data) if b"wesk" not in line.lower()]


def kept_in_order(old, new):
    """Every line of `old` is in `new`, in the same order: install may add
    lines (a window of its own where the file has none), never drop one."""
    rest = iter(new)
    return all(any(line == candidate for candidate in rest) for line in old)


def install(path):
    done = subprocess.run([program, "install", path], capture_output=True, timeout=60)
    stderr = done.stderr.decode("utf-8", "backslashreplace")
    problems = []
    if done.returncode not in (0, 1):
        problems.append(f"exit status {done.returncode}")
    if re.search(r"Sanitizer|runtime error:|terminate called", stderr):
        problems.append("a sanitizer or runtime report: " + stderr[-300:])
    return done.returncode, problems


for case in range(cases):
    data = damaged()
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "panel.cfg")
        with open(path, "wb") as f:
            f.write(data)
        status, problems = install(path)
        with open(path, "rb") as f:
            after = f.read()
        if status == 1 and after != data:
            problems.append("refused, yet the file changed")
        utf16 = data.startswith((b"\xff\xfe", b"\xfe\xff"))
        if status == 0 and not utf16 and not kept_in_order(other_lines(data), other_lines(after)):
            problems.append("a line that names no Wesk module was lost or changed")
        if status == 0:
            again, more = install(path)
            problems += [f"second install: {p}" for p in more]
            with open(path, "rb") as f:
                if again != 0 or f.read() != after:
                    problems.append(f"a second install changed the file (exit status {again})")
        if problems:
            kept = os.path.join(tempfile.gettempdir(), f"install_damaged_case_{case}.cfg")
            with open(kept, "wb") as f:
                f.write(data)
            failures.append(f"case {case} (input kept as {kept}): " + "; ".join(problems))

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
