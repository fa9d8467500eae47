#!/usr/bin/env python3
"""The shipped demonstrations fly the engine as a pilot would: in the
default scenario's trace no engine instrument ever shows a value in its
red, and at cruise every one stands inside its green; the cruise picture's
values (the Makefile's CRUISE) are inside every green too.

The arcs and limit lines are the faces' own (wesk_artgen --bands). A red
line with the arcs above it is a lower limit, which holds once the engine
runs (from the first update the gas generator shows its green); one with
the arcs below it an upper limit, which holds throughout. Cruise is the
steady end of the flight: the updates at the end over which no engine
value changes, at least three seconds of them.

    check_engine_limits.py SCENARIO MAKEFILE ARTGEN MODULES WESK_PANEL PANEL_CFG

Every scenario is flown on PANEL_CFG (the shipped panel).
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

scenario, makefile, artgen, modules, program, panel = sys.argv[1:]

ENGINE = ["Wesk_Oil_Pressure", "Wesk_Oil_Temp", "Wesk_TIT", "Wesk_Torque", "Wesk_RPM"]
GAS_GENERATOR = "Wesk_RPM"
STEADY_SECONDS = 3.0


def bands():
    """{(module, element): {"green": [(from, to)], "yellow": [...], "red": [value]}} for the engine."""
    done = subprocess.run([artgen, f"--modules={modules}", "--bands"], capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        sys.exit(f"wesk_artgen --bands failed with {done.returncode}:\n{done.stderr}")
    out = {}
    for line in done.stdout.splitlines():
        module, element, colour, *values = line.split()
        if module not in ENGINE:
            continue
        entry = out.setdefault((module, int(element)), {"green": [], "yellow": [], "red": []})
        if colour == "red" and len(values) == 1:
            entry["red"].append(float(values[0]))
        elif colour in ("green", "yellow") and len(values) == 2:
            entry[colour].append((float(values[0]), float(values[1])))
    for module in ENGINE:
        if not any(m == module and b["green"] and b["red"] for (m, _), b in out.items()):
            sys.exit(f"{module}: the face gives no green arc and red line")
    return out


def limits(entry):
    """The lower and upper red lines of a needle's face: (lowest allowed or None, highest allowed or None)."""
    arcs = entry["green"] + entry["yellow"]
    bottom = min(a for a, _ in arcs)
    lower = [v for v in entry["red"] if v <= bottom]
    upper = [v for v in entry["red"] if v > bottom]
    return (max(lower) if lower else None), (min(upper) if upper else None)


def trace_of(scenario_path):
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "run.trace")
        done = subprocess.run([program, "run", scenario_path, "--panel", panel, "--modules", modules, "--trace", out,
                               "--quiet"],
                              capture_output=True, text=True, timeout=1200)
        if done.returncode != 0:
            sys.exit(f"wesk-panel run {scenario_path} failed with {done.returncode}:\n{done.stderr}")
        with open(out, encoding="utf-8") as f:
            lines = [line for line in f.read().splitlines() if line and not line.startswith("#")]
    updates = []
    for line in lines:
        fields = line.split(" | ")
        seconds = float(fields[0].split()[1].rstrip("s"))
        values = {}
        for field in fields[1:]:
            name, _, elements = field.partition(" ")
            for number, value in re.findall(r"\[(\d+)\](-?[0-9.]+|nan|-?inf)", elements):
                values[(name, int(number))] = float(value)
        updates.append((seconds, values))
    return updates


def in_green(value, entry):
    return any(a <= value <= b for a, b in entry["green"])


faces = bands()
failures = []

# The default scenario, update by update.
updates = trace_of(scenario)
if not updates:
    sys.exit("the trace holds no updates")
gas_generator = next(key for key in faces if key[0] == GAS_GENERATOR)
green_from = min(a for a, _ in faces[gas_generator]["green"])
running = False
for seconds, values in updates:
    running = running or values.get(gas_generator, 0) >= green_from
    for key, entry in faces.items():
        if key not in values:
            failures.append(f"{seconds:.3f}s: {key[0]} [{key[1]}] is not in the trace")
            continue
        lower, upper = limits(entry)
        v = values[key]
        if upper is not None and v >= upper:
            failures.append(f"{seconds:.3f}s: {key[0]} shows {v:g}, at or past its red line at {upper:g}")
        if running and lower is not None and v < lower:
            failures.append(f"{seconds:.3f}s: {key[0]} shows {v:g} with the engine running, under its red line "
                            f"at {lower:g}")

# Cruise: the steady end.
last = updates[-1][1]
steady_from = len(updates) - 1
while steady_from > 0 and all(updates[steady_from - 1][1].get(k) == last.get(k) for k in faces):
    steady_from -= 1
steady = updates[-1][0] - updates[steady_from][0]
if steady < STEADY_SECONDS:
    failures.append(f"the flight ends without a steady cruise: the engine values stand still for {steady:.2f} s only")
for key, entry in faces.items():
    if key in last and not in_green(last[key], entry):
        failures.append(f"at cruise (from {updates[steady_from][0]:.3f}s) {key[0]} shows {last[key]:g}, outside its "
                        f"green {entry['green']}")

# The cruise picture: the Makefile's CRUISE values, flown as a scenario of
# their own from the shipped panel.
with open(makefile, encoding="utf-8") as f:
    text = f.read().replace("\\\n", " ")
cruise = re.search(r"^CRUISE\s*:=\s*(.*)$", text, re.M)
if not cruise:
    sys.exit(f"{makefile}: no CRUISE values")
words = shlex.split(cruise.group(1))
settings = [words[i + 1] for i, w in enumerate(words) if w == "--set" and i + 1 < len(words)]
if not settings:
    sys.exit(f"{makefile}: CRUISE sets nothing")
with tempfile.TemporaryDirectory() as work:
    picture = os.path.join(work, "cruise.scenario")
    with open(picture, "w", encoding="utf-8") as f:
        f.write(f"rate 18\nat 0 set {' '.join(settings)}\nat 10s end\n")
    cruise_values = trace_of(picture)[-1][1]
for key, entry in faces.items():
    if key in cruise_values and not in_green(cruise_values[key], entry):
        failures.append(f"the cruise picture shows {key[0]} at {cruise_values[key]:g}, outside its green "
                        f"{entry['green']}")

for line in failures[:20]:
    print(line)
if failures:
    print(f"{len(failures)} faults")
    sys.exit(1)
print(f"{len(updates)} updates in the red nowhere; cruise for {steady:.1f} s and the cruise picture inside every green")
