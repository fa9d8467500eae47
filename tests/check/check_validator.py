#!/usr/bin/env python3
"""wesk-panel check on a module with planted faults: the checks that must
fail fail by name, on their own lines and in the report; every other check
passes or is skipped with a reason; --only selects, --seed repeats a run,
and an unknown check name is a usage error.

    check_validator.py MODULE EXPECTED_FAILURES(comma-separated) WESK_PANEL [EMULATOR]
"""
import json
import os
import subprocess
import sys
import tempfile

module, expected, program, *emulator = sys.argv[1:]
expected = set(expected.split(","))
command = [e for e in emulator if e] + [program, "check", module]
failures = []


def check(*arguments):
    """Runs the check; returns its exit status, its lines and its report."""
    with tempfile.TemporaryDirectory() as folder:
        report_path = os.path.join(folder, "report.json")
        done = subprocess.run(command + list(arguments) + ["--report", report_path],
                              capture_output=True, text=True, timeout=300)
        report = None
        if os.path.exists(report_path):
            with open(report_path, encoding="utf-8") as f:
                report = json.load(f)
    return done.returncode, done.stdout.splitlines(), done.stderr, report


def results(report):
    return {c["name"]: c["result"] for c in report["checks"]} if report else {}


# The whole run: exactly the planted faults fail.
status, lines, stderr, report = check("--seed", "99")
if status != 1:
    failures.append(f"exit status {status}, not 1; stderr {stderr[:300]!r}")
by_name = results(report)
failed = {name for name, result in by_name.items() if result == "fail"}
if failed != expected:
    failures.append(f"failed checks {sorted(failed)}, expected {sorted(expected)}")
for name in expected:
    if not any(line.startswith("FAIL") and line.split()[1].rstrip(":") == name for line in lines):
        failures.append(f"no FAIL line for {name}: {lines}")
for entry in report["checks"] if report else []:
    if entry["result"] != "pass" and not entry["detail"]:
        failures.append(f"{entry['name']} is {entry['result']} without a reason")
    if entry["result"] not in ("pass", "fail", "skipped"):
        failures.append(f"{entry['name']}: result {entry['result']!r}")
if report and (report["seed"] != 99 or report["failed"] != len(expected)):
    failures.append(f"report seed {report['seed']}, failed {report['failed']}")
kill_line = next((line for line in lines if line.startswith("FAIL") and "lifecycle.kill" in line), "")
if "unregister" not in kill_line:
    failures.append(f"the kill failure does not say what is missing: {kill_line!r}")

# The same seed gives the same report.
_, _, _, again = check("--seed", "99")
if again != report:
    failures.append("two runs with --seed 99 report differently")

# --only takes names and groups; what is not selected is not reported,
# but for `load`, which every check stands on.
status, lines, _, report = check("--only", "lifecycle,callbacks.range")
names = set(results(report)) - {"load"}
if not names or not all(n.startswith("lifecycle.") or n == "callbacks.range" for n in names):
    failures.append(f"--only lifecycle,callbacks.range reports {sorted(names)}")
if status != 1:
    failures.append(f"--only lifecycle,callbacks.range: exit status {status}, not 1")
status, lines, _, report = check("--only", "records,mouse_areas")
if status != 0 or set(results(report)) != {"load", "records", "mouse_areas", "mouse_areas.running"}:
    failures.append(f"--only records,mouse_areas: exit status {status}, {sorted(results(report))}")

# --shuffle runs the checks in an order drawn from its seed, `load` first,
# the same order for the same seed, with the same verdicts as the table's
# order; --repeat runs each check again on the module loaded afresh.
_, _, _, table_order = check("--seed", "99")
orders = []
for shuffle in ("5", "5", "6"):
    status, lines, _, shuffled = check("--seed", "99", "--shuffle", shuffle)
    orders.append([c["name"] for c in shuffled["checks"]] if shuffled else [])
    if status != 1 or results(shuffled) != results(table_order):
        failures.append(f"--shuffle {shuffle}: exit status {status}, verdicts differ from the table's order")
    run_lines = [line.split()[1].rstrip(":") for line in lines if line.split()[:1] in (["pass"], ["FAIL"], ["skipped"])]
    if run_lines != orders[-1]:
        failures.append(f"--shuffle {shuffle}: the lines come in another order than the report's")
table = [c["name"] for c in table_order["checks"]] if table_order else []
if orders[0] != orders[1] or orders[0] == table or orders[0] == orders[2] or sorted(orders[0]) != sorted(table) \
        or orders[0][:1] != ["load"]:
    failures.append(f"--shuffle orders: {orders}, the table's {table}")
status, lines, _, repeated = check("--seed", "99", "--repeat", "3")
if status != 1 or results(repeated) != results(table_order):
    failures.append(f"--repeat 3: exit status {status}, verdicts differ")
for entry in repeated["checks"] if repeated else []:
    if entry["result"] == "pass" and not entry["detail"].endswith("(3 runs)"):
        failures.append(f"--repeat 3: {entry['name']}: {entry['detail']!r}")
    if entry["result"] == "fail" and not entry["detail"].startswith("at run 1 of 3: "):
        failures.append(f"--repeat 3: {entry['name']}: {entry['detail']!r}")

# A name that is no check's is a usage error that names it.
status, _, stderr, _ = check("--only", "lifecycle.kil")
if status != 2 or "lifecycle.kil" not in stderr:
    failures.append(f"--only lifecycle.kil: exit status {status}, stderr {stderr[:200]!r}")

# Bad arguments print the usage and exit with 2.
for arguments in (["check"], ["check", module, "--seed", "-1"], ["check", module, "--only", "records,"]):
    done = subprocess.run([e for e in emulator if e] + [program] + arguments, capture_output=True, text=True,
                          timeout=120)
    if done.returncode != 2 or "usage: wesk-panel" not in done.stderr:
        failures.append(f"{arguments[1:]}: exit status {done.returncode}, stderr {done.stderr[:200]!r}")

# The report is UTF-8 JSON whatever bytes the module's file name holds
# (a Latin-1 name from an old archive): such a byte is written as \xNN.
# Only natively: under Wine a name's bytes are the emulator's to map.
if not any(e for e in emulator):
    with tempfile.TemporaryDirectory() as folder:
        renamed = os.path.join(os.fsencode(folder), b"l\xfcnk" + os.fsencode(os.path.splitext(module)[1]))
        with open(module, "rb") as source, open(renamed, "wb") as target:
            target.write(source.read())
        report_path = os.path.join(folder, "report.json")
        subprocess.run([os.fsencode(program), b"check", renamed, b"--only", b"records", b"--report",
                        os.fsencode(report_path)], capture_output=True, timeout=120)
        try:
            with open(report_path, "rb") as f:
                named = json.loads(f.read().decode("utf-8"))["module"]
            if not named.endswith("l\\xFCnk" + os.path.splitext(module)[1]):
                failures.append(f"the report names the module {named!r}")
        except (OSError, UnicodeDecodeError, ValueError) as e:
            failures.append(f"a module named with the byte 0xFC: the report is not UTF-8 JSON ({e})")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
