#!/usr/bin/env python3
"""The differential fuzzer's own judges: what it holds a trace to catches a
needle, an icon or a slider put wrong in a real trace (and lets the real
trace by), and its minimiser finds the few lines a failure needs.

    oracle_test.py NATIVE_BUILD

Exits 77 (skipped) when the native build is not there.
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import differential_fuzz as fuzz  # noqa: E402

native_build = sys.argv[1]
if not os.path.exists(os.path.join(native_build, "tools", "wesk-panel", "wesk-panel")):
    print(f"no native build at {native_build}")
    sys.exit(77)
failed = []


def expect(what, ok):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failed.append(what)


# ---- the minimiser, on predicates whose answer is known
for needed in ([13], [7, 31], [0, 49], [2, 3, 5, 40]):
    runs = [0]

    def fails(items, needed=needed):
        runs[0] += 1
        return set(needed) <= set(items)

    got = fuzz.ddmin(list(range(50)), fails)
    expect(f"ddmin keeps exactly {needed} of 50 lines ({runs[0]} tries)", got == needed)
expect("ddmin gives nothing when nothing is needed", fuzz.ddmin(list(range(9)), lambda items: True) == [])

# ---- the trace checks, on a real trace from the native build
root = fuzz.ROOT
native = fuzz.find_builds(native_build, "", "", ["native"])[0]
with tempfile.TemporaryDirectory() as work:
    gauges = fuzz.read_gauges(native, work)
    trace_path = os.path.join(work, "oracle.trace")
    done = subprocess.run(native.command + ["run", os.path.join(fuzz.HERE, "oracle.scenario"), "--panel",
                                            os.path.join(root, "panel", "panel.cfg"), "--modules", native.modules,
                                            "--trace", trace_path, "--quiet"],
                          capture_output=True, env=native.environment)
    if done.returncode != 0:
        sys.exit(f"oracle.scenario failed: {done.stderr.decode()}")
    trace = open(trace_path).read()

expect("the real trace holds", fuzz.check_trace(trace, gauges) == [])
lines = trace.split("\n")


def elements(line):
    """(module, element) -> the element's text, for one trace line."""
    found = {}
    for part in line.split(" | ")[1:]:
        words = part.split(" ")
        for word in words[1:]:
            if m := re.match(r"\[(\d+)\]", word):
                found[(words[0], int(m[1]))] = word
    return found


def update_lines():
    return [(i, line) for i, line in enumerate(lines) if line and not line.startswith("#")]


def needle(word):
    m = re.match(r"\[(\d+)\](\S+?)/(-?[\d.]+)(\*?)$", word)
    return float(m[2]), float(m[3]), m[4] == "*"


def find_update(module, element, condition):
    """The first update line where `condition(this, previous)` holds of the element."""
    previous = None
    for i, line in update_lines():
        word = elements(line).get((module, element))
        if word and previous and condition(word, previous):
            return i
        previous = word
    raise AssertionError(f"no update of {module} [{element}] fits")


def replaced(i, module, element, new_word):
    changed = list(lines)
    old = elements(lines[i])[(module, element)]
    changed[i] = lines[i].replace(f"{module} {old}", f"{module} {new_word}", 1) if lines[i].count(
        f"{module} {old}") else lines[i].replace(f" {old}", f" {new_word}", 1)
    assert changed[i] != lines[i]
    return "\n".join(changed)


def needle_word(n, value, direction, held=False):
    return f"[{n}]{value:.3f}/{direction % 360:.2f}" + ("*" if held else "")


def still(word, previous):
    a, b = needle(word), needle(previous)
    return a[:2] == b[:2] and not a[2]


def at_rate(rate):
    def moving(word, previous):
        turned = abs((needle(word)[1] - needle(previous)[1] + 180) % 360 - 180)
        return abs(turned - rate) < 0.02 and not needle(word)[2] and not needle(previous)[2]
    return moving


cases = []
# A settled torque needle a little off its value's direction.
i = find_update("Wesk_Torque", 3, lambda w, p: still(w, p) and needle(w)[0] > 10)
v, d, _ = needle(elements(lines[i])[("Wesk_Torque", 3)])
cases.append(("a settled needle half a degree off its value", "settled",
              replaced(i, "Wesk_Torque", 3, needle_word(3, v, d + 0.5))))
# A turning needle two degrees past its rate.
i = find_update("Wesk_TIT", 3, at_rate(6))
v, d, _ = needle(elements(lines[i])[("Wesk_TIT", 3)])
p = needle(elements(lines[i - 1])[("Wesk_TIT", 3)])[1]
cases.append(("a needle turning 8 degrees where its rate is 6", "slew",
              replaced(i, "Wesk_TIT", 3, needle_word(3, v, p + (8 if d > p else -8)))))
# A needle that stops short of its rate on a long way.
cases.append(("a needle turning 3 degrees of its 6 on a long way", "slew",
              replaced(i, "Wesk_TIT", 3, needle_word(3, v, p + (3 if d > p else -3)))))
# The oil pressure needle below its stop pin.
i = find_update("Wesk_Oil_Pressure", 3, still)
first = gauges["Wesk_Oil_Pressure"].needles[3].first
cases.append(("a needle pointing off its dial", "dial",
              replaced(i, "Wesk_Oil_Pressure", 3, needle_word(3, 0, first - 20))))
# A value the callback cannot give.
v, d, _ = needle(elements(lines[i])[("Wesk_Oil_Pressure", 3)])
cases.append(("a display value past its table", "value", replaced(i, "Wesk_Oil_Pressure", 3, needle_word(3, 101, d))))
# A needle a failure holds that moves.
i = find_update("Wesk_TIT", 3, lambda w, p: needle(w)[2] and needle(p)[2])
v, d, _ = needle(elements(lines[i])[("Wesk_TIT", 3)])
cases.append(("a held needle moving", "held", replaced(i, "Wesk_TIT", 3, needle_word(3, v, d + 1, held=True))))
# The vernier turning further than ten times its rate in one update.
i = find_update("Wesk_RPM", 3, lambda w, p: True)
v, d, _ = needle(elements(lines[i])[("Wesk_RPM", 3)])
p = needle(elements(lines[i - 1])[("Wesk_RPM", 3)])[1]
cases.append(("the vernier turning 40 degrees in an update", "slew",
              replaced(i, "Wesk_RPM", 3, needle_word(3, v, p + 40))))
# The vernier, settled long since, two degrees off the units.
i = update_lines()[-1][0]
v, d, _ = needle(elements(lines[i])[("Wesk_RPM", 3)])
cases.append(("the vernier settled off its units", "settled", replaced(i, "Wesk_RPM", 3, needle_word(3, v, d + 2))))
# The first update not on the value.
i = update_lines()[0][0]
v, d, _ = needle(elements(lines[i])[("Wesk_ASI", 3)])
cases.append(("a first update not on its value", "first", replaced(i, "Wesk_ASI", 3, needle_word(3, v, d + 2))))
# An icon not showing its value.
i = find_update("Wesk_Tank_Switch", 2, lambda w, p: w.startswith("[2]2.000"))
cases.append(("an icon showing another image than its value's", "icon",
              replaced(i, "Wesk_Tank_Switch", 2, "[2]2.000#3")))
# A slider a pixel off its value.
i = find_update("Wesk_Flaps", 2, lambda w, p: not w.startswith("[2]0.000"))
m = re.match(r"\[2\](\S+)>(-?\d+),(-?\d+)", elements(lines[i])[("Wesk_Flaps", 2)])
cases.append(("a slider a pixel off its value", "slider",
              replaced(i, "Wesk_Flaps", 2, f"[2]{m[1]}>{int(m[2]) + 1},{m[3]}")))

for what, kind, doctored in cases:
    findings = fuzz.check_trace(doctored, gauges)
    expect(f"{what}: told as {kind} ({findings[0][1] if findings else 'nothing told'})",
           any(f[0][0] == kind for f in findings))

if failed:
    print(f"{len(failed)} of the checks failed")
    sys.exit(1)
