#!/usr/bin/env python3
"""Every malformed input of the tables in malformed/ refused cleanly: the
expected exit status and message, no sanitizer report, no output file
changed and no stray file left behind.

    check_malformed_inputs.py MODULES PLANTED WESK_PANEL [EMULATOR]
"""
import concurrent.futures
import importlib
import os
import re
import resource
import signal
import stat
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "malformed"))
from rows import Copy, Device, Fifo, Folder, Link, ReadOnly  # noqa: E402

modules, planted, program, *emulator = sys.argv[1:]
emulator = [e for e in emulator if e]
build = "win32" if program.endswith(".exe") else "native"
suffix = ".gau" if build == "win32" else ".so"
tables = sorted(name[:-3] for name in os.listdir(os.path.join(here, "malformed"))
                if name.endswith(".py") and name != "rows.py")
OLD = b"old contents, to be left as they are\n"
# A hang guard, not a speed goal: a refused input answers in seconds.
HANG = 120


source = os.path.dirname(os.path.dirname(here))


def expand(value):
    return (value.replace("{modules}", modules).replace("{planted}", planted).replace("{suffix}", suffix)
            .replace("{source}", source))


def outputs_of(row):
    if row.outputs is not None:
        return row.outputs
    named = []
    for flag, value in zip(row.run, row.run[1:]):
        if flag in ("--out", "--trace", "--report", "--animation", "--sheet"):
            named.append(value)
    return named


def lay_out(work, row):
    for name, content in row.files.items():
        path = os.path.join(work, expand(name))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if isinstance(content, Fifo):
            os.mkfifo(path)
        elif isinstance(content, Device):
            os.mknod(path, 0o600 | stat.S_IFCHR, os.makedev(1, 3))
        elif isinstance(content, Folder):
            os.mkdir(path)
        elif isinstance(content, Link):
            os.symlink(expand(content.target), path)
        elif isinstance(content, Copy):
            with open(expand(content.source), "rb") as f, open(path, "wb") as g:
                g.write(f.read())
        elif isinstance(content, ReadOnly):
            with open(path, "wb") as f:
                f.write(content.content)
            os.chmod(path, 0o444)
        else:
            with open(path, "wb") as f:
                f.write(content if isinstance(content, bytes) else content.encode("utf-8"))
    for name in outputs_of(row):
        with open(os.path.join(work, name), "wb") as f:
            f.write(OLD)


def still_there(work, row):
    """What in the row's folder is no longer as it was laid out."""
    changed = []
    for name, content in row.files.items():
        name = expand(name)
        path = os.path.join(work, name)
        try:
            mode = os.lstat(path).st_mode
        except FileNotFoundError:
            changed.append(f"{name} is gone")
            continue
        if isinstance(content, Fifo):
            same = stat.S_ISFIFO(mode)
        elif isinstance(content, Device):
            same = stat.S_ISCHR(mode)
        elif isinstance(content, Folder):
            same = stat.S_ISDIR(mode)
        elif isinstance(content, Link):
            same = stat.S_ISLNK(mode) and os.readlink(path) == expand(content.target)
        elif isinstance(content, Copy):
            with open(path, "rb") as f, open(expand(content.source), "rb") as g:
                same = stat.S_ISREG(mode) and f.read() == g.read()
        elif isinstance(content, ReadOnly):
            with open(path, "rb") as f:
                same = stat.S_ISREG(mode) and stat.S_IMODE(mode) == 0o444 and f.read() == content.content
        else:
            with open(path, "rb") as f:
                same = stat.S_ISREG(mode) and f.read() == (
                    content if isinstance(content, bytes) else content.encode("utf-8"))
        if not same:
            changed.append(f"{name} changed")
    return changed


def every_file(work):
    """Every name under the row's folder, in sub-folders too (a frame's
    temporary file lies beside the frame)."""
    found = []
    for folder, folders, files in os.walk(work):
        found += [os.path.relpath(os.path.join(folder, name), work) for name in folders + files]
    return sorted(found)


def name_not_output(problem, row):
    return problem.split(" ")[0] not in outputs_of(row)


def check(table, row):
    with tempfile.TemporaryDirectory() as work:
        try:
            lay_out(work, row)
        except PermissionError:
            return None  # a device node, and not root
        
        before = every_file(work)
        def limit():
            if row.file_size_limit is not None:
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past the limit fails, as on a full disk
                resource.setrlimit(resource.RLIMIT_FSIZE, (row.file_size_limit, row.file_size_limit))
        try:
            done = subprocess.run(emulator + [program] + [expand(a) for a in row.run], cwd=work,
                                  capture_output=True, timeout=HANG, preexec_fn=limit,
                                  env=dict(os.environ, **(row.environment or {})))
        except subprocess.TimeoutExpired:
            return [f"{table}: {row.input}: no answer in {HANG} s"]
        stderr = done.stderr.decode("utf-8", "backslashreplace")
        problems = []
        if done.returncode != row.exit:
            problems.append(f"exit {done.returncode}, not {row.exit}")
        if not re.search(row.message, stderr, re.MULTILINE):
            problems.append(f"no message matching {row.message!r}")
        if re.search(r"Sanitizer|runtime error:|terminate called|wine: Unhandled", stderr):
            problems.append("a sanitizer or crash report")
        for name in outputs_of(row):
            with open(os.path.join(work, name), "rb") as f:
                if f.read() != OLD:
                    problems.append(f"{name} changed")
        problems += [p for p in still_there(work, row) if name_not_output(p, row)]
        after = every_file(work)
        if after != before:
            problems.append(f"files left behind: {sorted(set(after) - set(before))}")
        if problems:
            return [f"{table}: {row.input}: " + "; ".join(problems) + f"\n    stderr: {stderr.strip()[:600]!r}"]
        return []


if emulator:
    # The emulator's server is started here, outside any row's file size
    # limit, and kept for the rows (it goes three seconds after the last).
    subprocess.run(["wineserver", "-p3"], check=False)
jobs = []
for table in tables:
    rows = importlib.import_module(table).ROWS
    jobs += [(table, row) for row in rows if row.only in (None, build)]
with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
    found = list(pool.map(lambda job: check(*job), jobs))
skipped = [job for job, f in zip(jobs, found) if f is None]
problems = [p for f in found if f for p in f]
for problem in problems:
    print(problem)
for table, row in skipped:
    print(f"{table}: {row.input}: skipped (making a device node needs root)")
ran = len(jobs) - len(skipped)
print(f"{ran - len(problems)} of {ran} malformed inputs refused cleanly ({build})")
sys.exit(1 if problems else 0)
