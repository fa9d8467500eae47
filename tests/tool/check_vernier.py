#!/usr/bin/env python3
"""The RPM vernier keeps up in the default scenario: within two seconds of
each time the RPM settles it shows the units of the RPM within half a unit
and stays there, it turns clockwise while the RPM rises and back while it
falls, and it never turns a twelfth of a turn or more in one update.

What the vernier should show is worked out here from the module's own
calibration table, as `inspect` prints it, read as the host reads tables:
each step clockwise however far, values past the last point at the last
step's rate. The RPM has settled at the first update of a value that then
stands for at least two seconds.

    check_vernier.py SCENARIO MODULES MODULE_SUFFIX WESK_PANEL [EMULATOR]
"""
import math
import os
import re
import subprocess
import sys
import tempfile

scenario, modules, suffix, program, *emulator = sys.argv[1:]
command = [e for e in emulator if e] + [program]

# The default scenario's settles: (seconds, percent).
EXPECTED_SETTLES = [(14.0, 52.0), (25.0, 100.0), (56.0, 95.0)]
WITHIN_SECONDS = 2.0
LONGEST_STEP = 30.0


def inspect_vernier():
    """The vernier's element number, centre and table [(value, x, y)]."""
    done = subprocess.run(command + ["inspect", os.path.join(modules, "Wesk_RPM" + suffix)],
                          capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        sys.exit(f"inspect failed with {done.returncode}:\n{done.stderr}")
    lines = done.stdout.split("\n")
    for n, line in enumerate(lines):
        needle = re.match(r"\s*needle (\d+) \(resource 0x1300\), turns about \((\d+), (\d+)\)", line)
        if not needle:
            continue
        table = []
        for follow in lines[n + 1:]:
            point = re.match(r"\s*(-?[\d.]+): \((\d+), (\d+)\)$", follow)
            if point:
                table.append((float(point[1]), int(point[2]), int(point[3])))
            elif table:
                break
        return int(needle[1]), (int(needle[2]), int(needle[3])), table
    sys.exit(f"inspect shows no vernier (resource 0x1300):\n{done.stdout}")


element, centre, table = inspect_vernier()


def direction_to(point):
    right, up = point[0] - centre[0], centre[1] - point[1]
    return math.degrees(math.atan2(right, up)) % 360.0


directions = [direction_to((x, y)) for _, x, y in table]
steps = [(directions[i + 1] - directions[i]) % 360.0 for i in range(len(table) - 1)]
degrees_per_unit = steps[-1] / (table[-1][0] - table[-2][0])


def shown(value):
    """The direction the table gives for `value`, before reducing to a turn."""
    direction = directions[0]
    for i, step in enumerate(steps):
        low, high = table[i][0], table[i + 1][0]
        if value <= high or i == len(steps) - 1:
            return direction + (value - low) * step / (high - low)
        direction += step
    return direction


with tempfile.TemporaryDirectory() as work:
    trace_path = os.path.join(work, "default.trace")
    done = subprocess.run(command + ["run", scenario, "--modules", modules, "--trace", trace_path, "--quiet"],
                          capture_output=True, text=True, timeout=1200)
    if done.returncode != 0:
        sys.exit(f"run failed with {done.returncode}:\n{done.stderr}")
    with open(trace_path, encoding="utf-8") as f:
        text = f.read()

rate = int(re.search(r"(\d+) updates per second", text)[1])
field = re.compile(r"\| Wesk_RPM \[" + str(element) + r"\](-?[\d.]+)/(-?[\d.]+)(\*?)")
updates = []  # (value, angle)
for line in text.split("\n"):
    if line and not line.startswith("#"):
        found = field.search(line)
        if not found:
            sys.exit(f"no vernier in the trace line {line[:60]!r}...")
        updates.append((float(found[1]), float(found[2])))


def off_by(update):
    """How far the vernier stands from its value's direction, in units."""
    value, angle = updates[update]
    return abs((shown(value) - angle + 180.0) % 360.0 - 180.0) / degrees_per_unit


problems = []
settles = []
print(f"the vernier: {degrees_per_unit:.2f} degrees a unit, half a unit {degrees_per_unit / 2:.1f} degrees")
print("settled at | RPM | off then | within 0.5 unit after")
for u in range(1, len(updates)):
    value = updates[u][0]
    if value == updates[u - 1][0]:
        continue
    end = u
    while end < len(updates) and updates[end][0] == value:
        end += 1
    if end - u < 2 * rate:
        continue
    within = next((k for k in range(u, end) if all(off_by(j) <= 0.5 for j in range(k, end))), None)
    seconds = None if within is None else (within - u) / rate
    settles.append((u / rate, value))
    print(f"{u / rate:8.2f} s | {value:5.1f} | {off_by(u):4.2f} | "
          + ("never" if seconds is None else f"{seconds:.2f} s"))
    if seconds is None or seconds > WITHIN_SECONDS:
        problems.append(f"after the RPM settled at {value} ({u / rate:.2f} s) the vernier showed its units "
                        + ("never" if seconds is None else f"only after {seconds:.2f} s"))
if settles != EXPECTED_SETTLES:
    problems.append(f"the RPM settled at {settles}, expected {EXPECTED_SETTLES}")

# The way it turns: with the value while the value moves, never a jump.
longest = 0.0
for u in range(1, len(updates)):
    (before, was), (value, angle) = updates[u - 1], updates[u]
    turned = (angle - was + 180.0) % 360.0 - 180.0
    longest = max(longest, abs(turned))
    if abs(turned) >= LONGEST_STEP + 0.01:
        problems.append(f"update {u}: the vernier turned {turned:.2f} degrees at once")
    if value > before and turned < -0.01 or value < before and turned > 0.01:
        problems.append(f"update {u}: the RPM went from {before} to {value}, the vernier turned {turned:.2f}")
print(f"the longest turn in one update: {longest:.2f} degrees")

for problem in problems[:10]:
    print(problem)
sys.exit(1 if problems else 0)
