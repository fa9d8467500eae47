#!/usr/bin/env python3
"""wesk-panel check --junit: the file is valid against the JUnit schema CI
systems read (tests/check/junit.xsd, through xmllint), and says what the
JSON report says: a testcase per check in the same order, a failure (or,
for a module that does not load, an error) with the detail of each failed
check, a skipped element for each skipped one, the counts; the exit status
is 0, 1 or 2 as documented.

    check_junit.py SCHEMA WESK_PANEL emulator=[EMULATOR] MODULE:STATUS...
"""
import json
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

schema, program, emulator, *cases = sys.argv[1:]
emulator = emulator.removeprefix("emulator=")
command = ([emulator] if emulator else []) + [program, "check"]
failures = []

for case in cases:
    module, want_status = case.rsplit(":", 1)
    where = os.path.basename(module)
    with tempfile.TemporaryDirectory() as folder:
        json_path = os.path.join(folder, "report.json")
        xml_path = os.path.join(folder, "report.xml")
        done = subprocess.run(command + [module, "--seed", "5", "--timeout", "2", "--report", json_path,
                                         "--junit", xml_path], capture_output=True, text=True, timeout=300)
        if done.returncode != int(want_status):
            failures.append(f"{where}: exit status {done.returncode}, not {want_status}: {done.stderr[-300:]!r}")
        if not os.path.exists(xml_path) or not os.path.exists(json_path):
            failures.append(f"{where}: no JUnit file or no JSON report")
            continue
        valid = subprocess.run(["xmllint", "--noout", "--schema", schema, xml_path], capture_output=True, text=True)
        if valid.returncode != 0:
            failures.append(f"{where}: not valid against {schema}: {valid.stderr[-600:]}")
        with open(json_path, encoding="utf-8") as f:
            report = json.load(f)
        root = ElementTree.parse(xml_path).getroot()

    if root.tag != "testsuites" or len(root) != 1 or root[0].tag != "testsuite":
        failures.append(f"{where}: not one testsuite inside testsuites")
        continue
    suite = root[0]
    if suite.get("name") != os.path.splitext(os.path.basename(module))[0]:
        failures.append(f"{where}: the suite is named {suite.get('name')!r}")
    properties = {p.get("name"): p.get("value") for p in suite.iter("property")}
    if properties.get("seed") != "5" or properties.get("module") != report["module"]:
        failures.append(f"{where}: properties {properties}")
    cases_found = suite.findall("testcase")
    if [c.get("name") for c in cases_found] != [c["name"] for c in report["checks"]]:
        failures.append(f"{where}: testcases {[c.get('name') for c in cases_found]}, "
                        f"the JSON's checks {[c['name'] for c in report['checks']]}")
    counted = {"failure": 0, "error": 0, "skipped": 0}
    for testcase, check in zip(cases_found, report["checks"]):
        marks = [child for child in testcase if child.tag in counted]
        for mark in marks:
            counted[mark.tag] += 1
        kind = marks[0].tag if marks else "pass"
        want = {"pass": "pass", "fail": "error" if check["name"] == "load" else "failure",
                "skipped": "skipped"}[check["result"]]
        if kind != want or len(marks) > 1:
            failures.append(f"{where}: {check['name']} is {check['result']} but its testcase holds {kind}")
            continue
        if marks and marks[0].get("message") != check["detail"]:
            failures.append(f"{where}: {check['name']}: message {marks[0].get('message')!r}, "
                            f"detail {check['detail']!r}")
        if kind in ("failure", "error") and (marks[0].text or "") != check["detail"]:
            failures.append(f"{where}: {check['name']}: the {kind}'s text is not the detail")
        out = testcase.find("system-out")
        if kind == "pass" and (out is None or out.text != check["detail"]):
            failures.append(f"{where}: {check['name']}: system-out {out.text if out is not None else None!r}")
        if float(testcase.get("time", "-1")) < 0:
            failures.append(f"{where}: {check['name']}: time {testcase.get('time')!r}")
    for element in (root, suite):
        said = {k: int(element.get(k, "-1")) for k in ("tests", "failures", "errors", "skipped")}
        if said != {"tests": len(report["checks"]), "failures": counted["failure"], "errors": counted["error"],
                    "skipped": counted["skipped"]}:
            failures.append(f"{where}: <{element.tag}> counts {said}, its testcases {counted}")
    if counted["failure"] + counted["error"] != report["failed"] or counted["skipped"] != report["skipped"]:
        failures.append(f"{where}: counts {counted}, the JSON's failed {report['failed']} skipped {report['skipped']}")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
