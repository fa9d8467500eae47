#!/usr/bin/env python3
"""The scenario runner, step by step, as its trace shows it: ramps in equal
steps that end on their target, clicks whose events and results show in
the same update, points in a gauge's own pixels, failures that hold a
needle until cleared, and the pictures it writes.

    check_scenario_steps.py FIXTURES MODULES WESK_PANEL [EMULATOR]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png_frames import read_animation, read_png  # noqa: E402

fixtures, modules, program, *emulator = sys.argv[1:]
command = [e for e in emulator if e] + [os.path.abspath(program)]
problems = []


def expect(condition, what):
    if not condition:
        problems.append(what)


with tempfile.TemporaryDirectory() as work:
    trace_path = os.path.join(work, "steps.trace")
    frames = os.path.join(work, "frames")
    animation = os.path.join(work, "steps.png")
    done = subprocess.run(command + ["run", os.path.join(fixtures, "steps.scenario"), "--modules", modules,
                                     "--trace", trace_path, "--frames", frames, "--animation", animation],
                          capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        print(f"run failed with {done.returncode}:\n{done.stderr}")
        sys.exit(1)
    expect("update 20 of 20" in done.stderr, f"no progress on standard error: {done.stderr!r}")
    with open(trace_path, "rb") as f:
        trace = f.read()
    lines = [line for line in trace.decode("utf-8").split("\n") if line and not line.startswith("#")]
    expect(sorted(os.listdir(frames)) == ["frame-000000.png", "frame-000010.png", "frame-000016.png",
                                          "frame-000020.png"], f"frames: {sorted(os.listdir(frames))}")
    # The animation shows the same pictures as the frame files, each for as
    # long as it stands: one second, then 0.6 s, then 0.4 s, then the last.
    with open(animation, "rb") as f:
        shown = read_animation(f.read())
    stills = []
    for name in sorted(os.listdir(frames)):
        with open(os.path.join(frames, name), "rb") as f:
            stills.append(read_png(f.read()))
    expect([ms for _, ms in shown] == [1000, 600, 400, 1000], f"frame lengths {[ms for _, ms in shown]}")
    for n, ((rows, _), (width, height, still)) in enumerate(zip(shown, stills)):
        expect((width, height) == (400, 160) and rows == still, f"animation frame {n} differs from its PNG file")
    expect(stills[1] != stills[2], "the frames before and after the night do not differ")

# The same steps with the values in the gauges' own units and words, as
# --set takes them, play to the same trace, byte for byte.
with open(os.path.join(fixtures, "steps.scenario"), encoding="utf-8") as f:
    steps = f.read()
in_units = steps
for simulators, gauges in (("oil_pressure=0 fuel_selector=0", "oil_pressure=0psi fuel_selector=OFF"),
                           ("oil_pressure=7200 over", "oil_pressure=50PSI over"),
                           ("oil_pressure=14400", "oil_pressure=100psi")):
    expect(simulators in in_units, f"steps.scenario no longer holds {simulators!r}")
    in_units = in_units.replace(simulators, gauges)
with tempfile.TemporaryDirectory() as work:
    shutil.copy(os.path.join(fixtures, "panel.cfg"), work)
    with open(os.path.join(work, "steps.scenario"), "w", encoding="utf-8") as f:
        f.write(in_units)
    done = subprocess.run(command + ["run", "steps.scenario", "--modules", os.path.abspath(modules), "--trace",
                                     "steps.trace", "--quiet"], cwd=work, capture_output=True, text=True, timeout=600)
    expect(done.returncode == 0, f"the steps in display units: exit {done.returncode}, {done.stderr!r}")
    if done.returncode == 0:
        with open(os.path.join(work, "steps.trace"), "rb") as f:
            expect(f.read() == trace.replace(os.path.join(fixtures, "steps.scenario").encode(), b"steps.scenario"),
                   "the steps in display units give another trace than in the simulator's units")

# Frames that change nothing make one longer frame of the animation.
with tempfile.TemporaryDirectory() as work:
    still = os.path.join(work, "still.scenario")
    with open(still, "w") as f:
        f.write("rate 10\nframes every 2\nat 0 set oil_pressure=0 fuel_selector=3\nat 6 end\n")
    animation = os.path.join(work, "still.png")
    done = subprocess.run(command + ["run", still, "--panel", os.path.join(fixtures, "panel.cfg"), "--modules",
                                     modules, "--animation", animation, "--quiet"],
                          capture_output=True, text=True, timeout=300)
    expect(done.returncode == 0, f"still scenario: {done.stderr}")
    if done.returncode == 0:
        with open(animation, "rb") as f:
            shown = read_animation(f.read())
        expect([ms for _, ms in shown] == [800], f"a still panel animates as {[ms for _, ms in shown]} ms")

# What only the panel can tell is checked before the run, with the line.
with tempfile.TemporaryDirectory() as work:
    for text, message in [
        ("at 0 frame\nat 1 click Wesk_Flaps:30,90\n", "x.scenario:2: no gauge of module Wesk_Flaps on the panel"),
        ("at 0 set 999=1\n", "x.scenario:1: the aircraft keeps no variable 999"),
        ("at 0 ramp 418=1 over 5\nat 0 ramp 12345=1 over 5\n", "x.scenario:2: the aircraft keeps no variable 12345"),
    ]:
        path = os.path.join(work, "x.scenario")
        with open(path, "w") as f:
            f.write(text)
        trace_path = os.path.join(work, "x.trace")
        done = subprocess.run(command + ["run", path, "--panel", os.path.join(fixtures, "panel.cfg"), "--modules",
                                         modules, "--trace", trace_path, "--quiet"],
                              capture_output=True, text=True, timeout=300)
        expect(done.returncode == 1 and message in done.stderr, f"{text!r}: exit {done.returncode}, {done.stderr!r}")
        expect(not os.path.exists(trace_path) or os.path.getsize(trace_path) == 0, f"{text!r}: a trace was written")

expect(len(lines) == 21, f"{len(lines)} update lines, not 21 (updates 0 to 20)")
line = {int(l.split()[0]): l for l in lines}


def oil(update):
    """The oil pressure needle's display value, angle and whether it is held."""
    m = re.search(r"\| Wesk_Oil_Pressure \[3\]([-\d.]+)/([-\d.]+)(\*?)", line[update])
    return (float(m.group(1)), float(m.group(2)), m.group(3) == "*") if m else None


def selector(update):
    m = re.search(r"\| Wesk_Tank_Switch \[2\][-\d.]+#(\d)", line[update])
    return int(m.group(1)) if m else None


# The ramp: 720 psf an update is 5 psi, and it ends exactly on 7200 (50 psi).
for update in (0, 1, 5, 10, 11):
    expect(oil(update) is not None and oil(update)[0] == 5.0 * min(update, 10),
           f"update {update}: oil pressure {oil(update)}, expected {5.0 * min(update, 10)}")
# Before the first click the selector is OFF and sends OFF from its code.
expect(selector(1) == 0 and "Wesk_Tank_Switch code 0x101A3" in line[1], f"update 1: {line[1]}")
# The click on FRONT: its event and the new position in the same update.
expect("Wesk_Tank_Switch click 0x101A5" in line[2] and selector(2) == 1, f"update 2: {line[2]}")
expect("events -" in line[3] and selector(3) == 1, f"update 3: {line[3]}")
# The pointer on the oil pressure gauge, in its own pixels at half size.
expect("pointer 75,75 help \"" in line[3] and "help \"\"" not in line[3], f"update 3: no help: {line[3]}")
# The click in panel pixels on OFF.
expect("Wesk_Tank_Switch click 0x101A3" in line[5] and "pointer 270,130" in line[5] and selector(5) == 0,
       f"update 5: {line[5]}")
# A failure holds the needle where it stands while its callback goes on.
held = oil(11)
for update in (12, 13, 14):
    expect(oil(update) is not None and oil(update)[2] and oil(update)[0] == 100.0 and oil(update)[1] == held[1],
           f"update {update}: {oil(update)} while the failure holds it at {held}")
expect(oil(15) is not None and not oil(15)[2] and oil(15)[1] != held[1], f"update 15: {oil(15)} after clearing")

for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
