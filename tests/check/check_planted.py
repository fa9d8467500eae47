#!/usr/bin/env python3
"""wesk-panel check on a module with one planted fault: exactly the check
named fails, on one FAIL line that says what the pattern says, within the
time limit; the report names every check; the same seed gives the same
report, and other seeds the same verdicts. A module that does not load
fails `load` and exits with 2. A call that hangs is told once the time
limit (1 second here) has passed, well before the 60 seconds a process of
the validator's own is given to start: a loose bound, not a measurement.

With reference=DIR the run holds the gauge to the pictures in DIR (a copy
of it: a picture that differs leaves NAME.actual.png and NAME.diff.png
beside it, and the test finds them there).

    check_planted.py MODULE FAILURE|none PATTERN WESK_PANEL reference=[DIR] [EMULATOR]
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

module, expected, pattern, program, reference, *emulator = sys.argv[1:]
reference = reference.removeprefix("reference=")
command = [e for e in emulator if e] + [program, "check"]
timeout = "1"
failures = []


def run(seed):
    with tempfile.TemporaryDirectory() as folder:
        report_path = os.path.join(folder, "report.json")
        pictures = []
        if reference:
            pictures = ["--reference", os.path.join(folder, "references")]
            shutil.copytree(reference, pictures[1])
        began = time.monotonic()
        done = subprocess.run(command + [module, "--seed", str(seed), "--timeout", timeout, "--report", report_path]
                              + pictures, capture_output=True, text=True, timeout=180)
        done.seconds = time.monotonic() - began
        if pictures:
            left = sorted(f for f in os.listdir(pictures[1]) if f.endswith((".actual.png", ".diff.png")))
            if expected == "reference" and not left:
                failures.append(f"seed {seed}: no .actual.png and .diff.png beside the reference that differs")
            if expected != "reference" and left:
                failures.append(f"seed {seed}: {left} left beside pictures that should be alike")
        report = None
        if os.path.exists(report_path):
            with open(report_path, encoding="utf-8") as f:
                report = json.load(f)
            for c in report["checks"]:  # the copy of the references is a new folder each run
                c["detail"] = c["detail"].replace(folder, "TEMPORARY")
    return done, report


listed = subprocess.run(command + ["--list"], capture_output=True, text=True, timeout=120)
every_check = [line.split()[0] for line in listed.stdout.splitlines() if line.strip()]
if len(every_check) < 10:
    failures.append(f"check --list names {every_check}")

first = None
for seed in (7, 7, 1234, 99999):
    done, report = run(seed)
    where = f"seed {seed}"
    want_status = 0 if expected == "none" else 2 if expected == "load" else 1
    if "did not return within" in pattern and done.seconds > 45:
        failures.append(f"{where}: the hang took {done.seconds:.0f} s to tell, with --timeout {timeout}")
    if done.returncode != want_status:
        failures.append(f"{where}: exit status {done.returncode}, not {want_status}; stderr {done.stderr[-400:]!r}")
    if report is None:
        failures.append(f"{where}: no report")
        continue
    names = [c["name"] for c in report["checks"]]
    if names != every_check:
        failures.append(f"{where}: the report names {names}, not every check")
    failed = [c["name"] for c in report["checks"] if c["result"] == "fail"]
    if failed != ([] if expected == "none" else [expected]):
        failed_details = [(c["name"], c["detail"]) for c in report["checks"] if c["result"] == "fail"]
        failures.append(f"{where}: failed {failed_details}, expected {expected}")
    fail_lines = [line for line in done.stdout.splitlines() if line.startswith("FAIL")]
    if expected != "none":
        if len(fail_lines) != 1 or fail_lines[0].split()[1].rstrip(":") != expected:
            failures.append(f"{where}: FAIL lines {fail_lines}")
        elif not re.search(pattern, fail_lines[0]):
            failures.append(f"{where}: {fail_lines[0]!r} does not say /{pattern}/")
    for c in report["checks"]:
        if c["result"] != "pass" and not c["detail"]:
            failures.append(f"{where}: {c['name']} is {c['result']} without a reason")
    if seed == 7:
        if first is None:
            first = report
        elif report != first:
            failures.append("two runs with --seed 7 report differently")

# Run alone, the check says the same: how the fault ends the module's
# process is told whatever ran before it and however deep the stack was.
if expected != "none":
    with tempfile.TemporaryDirectory() as folder:
        pictures = []
        if reference:
            pictures = ["--reference", os.path.join(folder, "references")]
            shutil.copytree(reference, pictures[1])
        done = subprocess.run(command + [module, "--only", expected, "--seed", "7", "--timeout", timeout] + pictures,
                              capture_output=True, text=True, timeout=180)
    fail_lines = [line for line in done.stdout.splitlines() if line.startswith("FAIL")]
    if len(fail_lines) != 1 or not re.search(pattern, fail_lines[0]):
        failures.append(f"--only {expected}: FAIL lines {fail_lines}, not one that says /{pattern}/")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
