#!/usr/bin/env python3
"""The three builds of wesk-panel against each other on random scenarios.

Each case is a random aircraft (a panel.cfg: which of the ten gauges, where,
at what size, in which window) and a random scenario on it: sets in every
unit the tool takes, ramps, pointer moves and clicks anywhere, failures,
night, pictures. It is played by the native build (AddressSanitizer and
UndefinedBehaviorSanitizer), by the Win32 build under Wine on the real .gau
files, and by the WebAssembly build under node. A case fails on

  - a build that does not end with status 0 and nothing on standard error
    (a crash, a placeholder for a crashed gauge, a sanitizer's report);
  - a trace or a picture that is not the same from all three;
  - a needle standing where no value its table allows would put it, or
    turning faster than its rate; an icon or a slider not showing its value.

A failing case is cut down to the fewest scenario lines, then panel lines,
that still fail the same way, and written as a folder (case.scenario,
panel.cfg) under the regressions folder, which --replay plays again.

    differential_fuzz.py [--seeds 1-40 | --seconds N | --replay DIR...]
                         [--build-dir DIR] [--native DIR] [--win32 DIR] [--wasm DIR]
                         [--builds native,win32,wasm] [--jobs N] [--keep DIR] [--no-shrink]
                         [--work DIR]

Exits 77 (skipped) when a build is missing.
"""
import argparse
import concurrent.futures
import math
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

MODULES = ["Wesk_Oil_Pressure", "Wesk_Oil_Temp", "Wesk_TIT", "Wesk_Torque", "Wesk_RPM",
           "Wesk_Fuel_Qty", "Wesk_Tank_Switch", "Wesk_ASI", "Wesk_OAT", "Wesk_Flaps"]

SANITIZER_WORDS = ("AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer", "runtime error:")


# ---------------------------------------------------------------- the builds

class Build:
    def __init__(self, name, command, modules, environment=None):
        self.name = name
        self.command = command
        self.modules = modules
        self.environment = {**os.environ, **(environment or {})}

    def run(self, arguments, timeout=180):
        try:
            done = subprocess.run(self.command + arguments, capture_output=True, timeout=timeout,
                                  env=self.environment)
            # Messages end their lines as the system does (CR LF on Windows).
            return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
        except subprocess.TimeoutExpired:
            return "timeout", b"", f"no end after {timeout} s"


def find_builds(native_dir, win32_dir, wasm_dir, wanted):
    native_tool = os.path.join(native_dir, "tools", "wesk-panel", "wesk-panel")
    win32_tool = os.path.join(win32_dir, "tools", "wesk-panel", "wesk-panel.exe")
    wasm_tool = os.path.join(wasm_dir, "tools", "wesk-panel", "wesk-panel.js")
    builds = []
    for name, tool in (("native", native_tool), ("win32", win32_tool), ("wasm", wasm_tool)):
        if name not in wanted:
            continue
        if not os.path.exists(tool):
            print(f"no {name} build at {tool}: build the three presets (make) to compare them")
            sys.exit(77)
    if "native" in wanted:
        # A leak or an undefined operation is a finding, never a warning.
        builds.append(Build("native", [native_tool], os.path.join(native_dir, "modules"),
                            {"ASAN_OPTIONS": "detect_leaks=1:abort_on_error=0",
                             "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1"}))
    if "win32" in wanted:
        prefix = os.path.join(win32_dir, "wineprefix")
        subprocess.run([os.path.join(ROOT, "tools", "wine-prefix.sh"), prefix], check=True,
                       stdout=subprocess.DEVNULL)
        builds.append(Build("win32", ["wine", win32_tool], os.path.join(win32_dir, "modules"),
                            {"WINEPREFIX": prefix, "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}))
    if "wasm" in wanted:
        # The modules are linked into the program and found by name: any folder will do.
        builds.append(Build("wasm", ["node", wasm_tool], os.path.dirname(wasm_tool)))
    return builds


# ---------------------------------------------------------------- the gauges

class Needle:
    """A needle's calibration table along its dial: each entry's place, in
    degrees clockwise from the first entry's direction."""

    def __init__(self, centre, entries, rate, raw):
        self.rate = rate
        self.raw = raw  # no callback: the simulator's value as it is
        self.values = [v for v, _ in entries]
        directions = [math.degrees(math.atan2(x - centre[0], -(y - centre[1]))) % 360.0 for _, (x, y) in entries]
        self.first = directions[0]
        steps = [(b - a) % 360.0 for a, b in zip(directions, directions[1:])]
        self.places = [0.0]
        for step in steps:
            self.places.append(self.places[-1] + step)
        # A table with a step of more than half a turn counts turns (the
        # units vernier): its needle goes on round the dial past its last entry.
        self.counter = any(step > 180.0 for step in steps)
        self.sweep = self.places[-1]

    def place(self, value):
        """Where along the dial the value points, and degrees per unit there."""
        values, places = self.values, self.places
        if len(values) == 1 or value <= values[0]:
            return 0.0, 0.0
        for i in range(1, len(values)):
            if value <= values[i]:
                span = values[i] - values[i - 1]
                if span == 0:
                    return places[i], 0.0
                slope = (places[i] - places[i - 1]) / span
                return places[i - 1] + (value - values[i - 1]) * slope, slope
        span = values[-1] - values[-2]
        slope = (places[-1] - places[-2]) / span if span else 0.0
        return places[-1] + (value - values[-1]) * slope, slope


class Gauge:
    def __init__(self, module):
        self.module = module
        self.name = module
        self.size = (0, 0)
        self.needles, self.icons, self.sliders = {}, {}, {}
        self.click_zones, self.failure_keys = [], set()


def read_gauges(build, work):
    """Each module's gauge as the native build's inspect tells it, and its
    picture's size from a render of it alone."""
    gauges = {}
    for module in MODULES:
        path = os.path.join(build.modules, module + ".so")
        status, out, err = build.run(["inspect", path])
        if status != 0:
            sys.exit(f"inspect {path} failed with {status}: {err}")
        gauge = Gauge(module)
        element = None
        text = out.decode()
        gauge.name = re.search(r'^gauge "([^"]*)"', text, re.M).group(1)
        for line in text.splitlines():
            words = line.strip()
            if m := re.match(r"needle (\d+) .*turns about \((-?\d+), (-?\d+)\)", words):
                element = {"kind": "needle", "n": int(m[1]), "centre": (int(m[2]), int(m[3])), "entries": []}
            elif m := re.match(r"icon (\d+) ", words):
                element = {"kind": "icon", "n": int(m[1])}
            elif m := re.match(r"slider (\d+) ", words):
                element = {"kind": "slider", "n": int(m[1]), "scale": []}
            elif m := re.match(r"static image (\d+)", words):
                element = None
            elif element and element["kind"] == "needle" and (m := re.search(r"at most (\S+) degrees per update", words)):
                element["rate"] = float(m[1])
                element["raw"] = "no callback" in words
            elif element and element["kind"] == "needle" and (m := re.match(r"(-?[\d.e+-]+): \((-?\d+), (-?\d+)\)$", words)):
                element["entries"].append((float(m[1]), (int(m[2]), int(m[3]))))
                gauge.needles[element["n"]] = element
            elif element and element["kind"] == "icon" and (m := re.search(r"(\d+) images", words)):
                gauge.icons[element["n"]] = int(m[1])
            elif element and element["kind"] == "slider" and (m := re.search(r"(\S+) pixels per unit", words)):
                element["scale"].append(float(m[1]))
                if len(element["scale"]) == 2:
                    gauge.sliders[element["n"]] = tuple(element["scale"])
            if m := re.search(r"failures: key (\d+), action 2", words):
                gauge.failure_keys.add(int(m[1]))
            if m := re.match(r"click zone \((-?\d+), (-?\d+), (\d+) x (\d+)\)", words):
                gauge.click_zones.append(tuple(int(g) for g in m.groups()))
        gauge.needles = {n: Needle(e["centre"], e["entries"], e["rate"], e["raw"]) for n, e in gauge.needles.items()}
        picture = os.path.join(work, module + ".png")
        status, _, err = build.run(["render", path, "--updates", "1", "--out", picture])
        if status != 0:
            sys.exit(f"render {path} failed with {status}: {err}")
        with open(picture, "rb") as f:
            gauge.size = struct.unpack(">II", f.read(24)[16:24])
        gauges[module] = gauge
    return gauges


# ---------------------------------------------------------------- a random case

# What each variable takes: (name, unit words and the factor and offset from
# the word's unit to the simulator's, the dial's range in its first unit).
def rankine(c):
    return c * 1.8 + 491.67


VARIABLES = {
    "oil_pressure": ([("", 144.0), ("psi", 1.0), ("PSI", 1.0)], (0, 100)),
    "oil_temperature": ([("", None), ("C", None), ("c", None), ("F", None)], (-70, 150)),
    "turbine_inlet_temperature": ([("", None), ("C", None), ("F", None)], (0, 1100)),
    "torque": ([("", 1 / 43), ("psi", 1.0)], (0, 60)),
    "gas_generator_rpm": ([("", 1.0), ("%", 1.0)], (0, 110)),
    "fuel_centre": ([("", 1.0)], (0, 70)),
    "fuel_front": ([("", 1.0)], (0, 55)),
    "fuel_rear": ([("", 1.0)], (0, 30)),
    "fuel_selector": ([("", 1.0)], (0, 7)),
    "airspeed": ([("", 1.0), ("kt", 1.0), ("mph", 1.0), ("KT", 1.0)], (0, 220)),
    "outside_air_temperature": ([("", 1 / 256), ("C", 1.0)], (-40, 50)),
    "flaps": ([("", 1.0)], (0, 16384)),
}
VARIABLE_IDS = {"oil_pressure": 418, "oil_temperature": 416, "turbine_inlet_temperature": 631, "torque": 629,
                "gas_generator_rpm": 624, "fuel_centre": 303, "fuel_front": 304, "fuel_rear": 305,
                "fuel_selector": 307, "airspeed": 61, "outside_air_temperature": 350, "flaps": 328}
SELECTOR_WORDS = ["OFF", "FRONT", "CENTRE", "REAR", "front", "Rear", "centre"]


def number(rng, x):
    kind = rng.random()
    if kind < 0.5:
        text = f"{x:.{rng.choice([0, 1, 2, 3])}f}"
    elif kind < 0.8:
        text = repr(float(x))
    else:
        text = f"{x:.6g}"
    if text in ("-0", "-0.0") and rng.random() < 0.5:
        text = "0"
    return text


def random_value(rng, name):
    """NAME=VALUE in one of the forms the tool takes for it."""
    units, (low, high) = VARIABLES[name]
    written = rng.choice([name, name, name, str(VARIABLE_IDS[name]), hex(VARIABLE_IDS[name])])
    if name == "fuel_selector" and rng.random() < 0.5:
        return f"{written}={rng.choice(SELECTOR_WORDS)}"
    unit, factor = rng.choice(units)
    roll = rng.random()
    if roll < 0.65:
        x = rng.uniform(low, high)
    elif roll < 0.8:
        x = rng.choice([low, high, 0.0, (low + high) / 2])
    elif roll < 0.92:
        x = rng.choice([low - rng.uniform(0, high - low), high + rng.uniform(0, 3 * (high - low))])
    else:
        x = rng.choice([1e300, -1e300, 1e-300, -0.0, 1e9, -1e9, 4294967297.0, 12345678.9])
    if unit == "" and factor is None:  # a temperature given in degrees Rankine
        x = rankine(x) if abs(x) < 1e200 else x
    elif unit in ("F",) and abs(x) < 1e200:
        x = x * 1.8 + 32
    elif unit == "" and factor is not None and abs(x) < 1e200:
        x = x / factor if factor < 1 else x * factor
    return f"{written}={number(rng, x)}{unit}"


def random_time(rng, update, rate):
    if rng.random() < 0.5 or rate <= 0:
        return str(update)
    return f"{round(update / rate, 3):g}s"


class Case:
    def __init__(self, panel, scenario, seed=None):
        self.panel = panel  # panel.cfg lines
        self.scenario = scenario  # scenario lines
        self.seed = seed

    def write(self, folder):
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "panel.cfg"), "w") as f:
            f.write("\n".join(self.panel) + "\n")
        with open(os.path.join(folder, "case.scenario"), "w") as f:
            f.write("\n".join(self.scenario) + "\n")

    @staticmethod
    def read(folder):
        with open(os.path.join(folder, "panel.cfg")) as f:
            panel = f.read().splitlines()
        with open(os.path.join(folder, "case.scenario")) as f:
            scenario = f.read().splitlines()
        return Case(panel, scenario)


def random_case(seed, gauges):
    rng = random.Random(seed)
    # The aircraft: a few of the gauges or all, anywhere in a window, at
    # their own size or any other, some in a second window.
    chosen = rng.sample(MODULES, rng.choice([10, 10, 9, 7, 5, 3, 2, 1]))
    windows = 2 if rng.random() < 0.2 else 1
    shown = rng.randrange(windows)
    width, height = rng.randint(160, 1600), rng.randint(120, 900)
    panel = ["[Window Titles]"] + [f"Window0{w}=Window {w}" for w in range(windows)]
    placed = {}
    for w in range(windows):
        panel += ["", f"[Window0{w}]"]
        size = f"size_mm={width},{height}" if w == shown else f"size_mm={rng.randint(100, 900)}"
        panel += [size, f"background_color={rng.randint(0, 255)},{rng.randint(0, 255)},{rng.randint(0, 255)}"]
        here = chosen if w == shown else rng.sample(MODULES, 2)
        for number_, module in enumerate(here):
            gauge = gauges[module]
            name = module if rng.random() < 0.8 else rng.choice([module.lower(), module.upper()])
            form = rng.random()
            # module!gauge, or the bare module for its first gauge.
            line = f"{name}!{gauge.name}" if form < 0.85 else name
            x, y = rng.randint(-40, width - 10), rng.randint(-40, height - 10)
            size_words = rng.choice(["", "own", "width", "width", "both"])
            if size_words == "own":
                w_, h_ = gauge.size
                line += f", {x}, {y}, {w_}"
            elif size_words == "width":
                line += f", {x}, {y}, {rng.choice([rng.randint(8, 120), rng.randint(120, 700)])}"
            elif size_words == "both":
                line += f", {x}, {y}, {rng.randint(8, 600)}, {rng.randint(8, 600)}"
            else:
                line += f", {x}, {y}"
            panel.append(f"gauge{number_:02d}={line}")
            if w == shown:
                placed[module] = name
    rate = rng.choice([18, 18, 18, 18, 6, 30, 1, 50, 7.5, 0.5, 1000])
    last = rng.choice([rng.randint(2, 60), rng.randint(60, 600), rng.randint(300, 1500)])
    scenario = ["panel panel.cfg", f"rate {rate:g}"]
    if last < 120 and rng.random() < 0.3:
        # A period of at least one update: in seconds only where a second holds two.
        scenario.append(f"frames every {rng.choice(['1s', '0.5s', '20', '7'] if rate >= 2 else ['20', '7', '1'])}")
    if windows > 1 or rng.random() < 0.1:
        scenario.append(f"window {shown}")
    keys = sorted(set().union(*(gauges[m].failure_keys for m in placed)) if placed else set())
    steps = rng.randint(3, 60)
    times = sorted(rng.randint(0, last) for _ in range(steps))
    frames = 0
    for update in times:
        roll = rng.random()
        at = f"at {random_time(rng, update, rate)}"
        if roll < 0.3:
            values = [random_value(rng, rng.choice(list(VARIABLES))) for _ in range(rng.randint(1, 4))]
            scenario.append(f"{at} set {' '.join(values)}")
        elif roll < 0.5:
            over = rng.choice([str(rng.randint(0, 200)), f"{rng.randint(0, 20)}s", f"{rng.uniform(0, 5):.2f}s"])
            scenario.append(f"{at} ramp {random_value(rng, rng.choice(list(VARIABLES)))} over {over}")
        elif roll < 0.75 and placed:
            action = rng.choice(["pointer", "click", "click"])
            module = rng.choice(list(placed))
            gauge = gauges[module]
            if rng.random() < 0.5:
                scenario.append(f"{at} {action} {rng.randint(0, width - 1)},{rng.randint(0, height - 1)}")
            else:
                if gauge.click_zones and rng.random() < 0.6:
                    zx, zy, zw, zh = rng.choice(gauge.click_zones)
                    px, py = rng.randint(zx, zx + zw - 1), rng.randint(zy, zy + zh - 1)
                    px, py = min(px, gauge.size[0] - 1), min(py, gauge.size[1] - 1)
                else:
                    px, py = rng.randint(0, gauge.size[0] - 1), rng.randint(0, gauge.size[1] - 1)
                scenario.append(f"{at} {action} {placed[module]}:{px},{py}")
        elif roll < 0.85 and keys:
            scenario.append(f"{at} {rng.choice(['fail', 'fail', 'clear'])} {rng.choice(keys)}")
        elif roll < 0.93:
            scenario.append(f"{at} night {rng.choice(['on', 'off'])}")
        elif frames < 4:
            frames += 1
            scenario.append(f"{at} frame")
    if rng.random() < 0.5:
        scenario.append(f"at {last} end")
    return Case(panel, scenario, seed)


# ---------------------------------------------------------------- checking a trace

LARGEST_OFFSET = float(1 << 20)
ELEMENT = re.compile(r"\[(\d+)\](\S+?)(?:/(-?[\d.]+)(\*?)|#(-?\d+)|>(-?\d+),(-?\d+))$")


def parse_value(text):
    try:
        return float(text)
    except ValueError:
        return math.nan


def check_trace(trace, gauges):
    """What the trace shows that no build should: a list of (signature, text)."""
    findings = []

    def find(signature, text):
        if len(findings) < 20:
            findings.append((signature, text))

    by_name = {m.lower(): g for m, g in gauges.items()}
    state = {}
    for line in trace.splitlines():
        if not line or line.startswith("#"):
            continue
        parts = line.split(" | ")
        update = int(parts[0].split()[0])
        for part in parts[1:]:
            if part.startswith("pointer ") or part.startswith("events "):
                continue
            words = part.split(" ")
            gauge = by_name.get(words[0].lower())
            if gauge is None:
                continue
            if words[1:] == ["crashed"]:
                find(("crashed", gauge.module), f"update {update}: {part}")
                continue
            for word in words[1:]:
                m = ELEMENT.match(word)
                if not m:
                    find(("unreadable", gauge.module), f"update {update}: {word!r} in {part!r}")
                    continue
                n, value = int(m[1]), parse_value(m[2])
                key = (gauge.module, n)
                where = f"update {update}: {gauge.module} element {n} {word}"
                if m[3] is not None and n in gauge.needles:
                    check_needle(gauge.needles[n], key, update, value, float(m[3]), m[4] == "*", state, find, where)
                elif m[5] is not None and n in gauge.icons:
                    count = gauge.icons[n]
                    want = 0 if math.isnan(value) else min(max(int(value) if abs(value) < 1e18 else
                                                               (count if value > 0 else 0), 0), count - 1)
                    if int(m[5]) != want:
                        find(("icon", gauge.module, n), f"{where}: image {m[5]}, its value shows image {want}")
                elif m[6] is not None and n in gauge.sliders:
                    offsets = (int(m[6]), int(m[7]))
                    last = state.get(key)
                    for axis, scale in enumerate(gauge.sliders[n]):
                        if math.isnan(value):
                            if last and offsets[axis] != last[axis]:
                                find(("slider", gauge.module, n), f"{where}: moved on a value that is no number")
                            continue
                        # The host holds an offset within 2^20 pixels either way.
                        exact = min(max(value * scale, -LARGEST_OFFSET), LARGEST_OFFSET)
                        allowed = {math.floor(exact + 0.5)}
                        if abs(abs(exact - math.trunc(exact)) - 0.5) < 1e-3:
                            allowed |= {math.floor(exact), math.ceil(exact)}
                        if offsets[axis] not in allowed:
                            find(("slider", gauge.module, n),
                                 f"{where}: offset {offsets[axis]}, its value x {scale} is {exact:.3f}")
                    state[key] = offsets
    return findings


def check_needle(needle, key, update, value, direction, held, state, find, where):
    """A needle stands on its dial, where its value points or on its way
    there at its rate, and stands still while a failure holds it."""
    previous = state.get(key)
    rounding = 0.011  # directions are printed to two decimals
    if needle.counter:
        # A needle that counts turns goes on round past its table: only its
        # rate (a tenth of its way at most ten times its rate) and where it
        # settles are held.
        if previous is not None and not held:
            turn = abs((direction - previous["direction"] + 180.0) % 360.0 - 180.0)
            if turn > 10 * needle.rate + rounding:
                find(("slew", key[0], key[1]), f"{where}: turned {turn:.2f} degrees, at most {10 * needle.rate:g}")
        if previous is not None and held and abs((direction - previous["direction"] + 180) % 360 - 180) > rounding:
            find(("held", key[0], key[1]), f"{where}: moved while a failure holds it")
        same = previous is not None and previous["value"] == value and not held and not previous["held"]
        since = previous["since"] if same else update
        if previous is None or (update - since >= 60 and not math.isnan(value)):
            place, slope = needle.place(value)
            turns = abs(place) / 360.0
            if turns < 1e6 * 0.99 or turns > 1e6 * 1.01:
                if turns > 1e6:
                    place = needle.places[-1]
                if abs(value) < 1e6 or turns > 1e6:
                    want = (needle.first + place) % 360.0
                    off = abs((direction - want + 180.0) % 360.0 - 180.0)
                    if off > rounding + 0.0005 * slope + 1e-6:
                        find(("settled", key[0], key[1]),
                             f"{where}: stands at {direction:.2f}, its value points at {want:.2f}")
        state[key] = {"direction": direction, "value": value, "held": held, "since": since}
        return
    place = (direction - needle.first) % 360.0
    if place > 360.0 - 2 * rounding:
        place -= 360.0
    if place < -rounding or place > needle.sweep + rounding:
        find(("dial", key[0], key[1]),
             f"{where}: points off its dial, {place:.2f} degrees on from its first entry of {needle.sweep:.2f}")
    if not needle.raw and not math.isnan(value) and value > needle.values[-1] + 0.0005:
        find(("value", key[0], key[1]), f"{where}: a value past its table's last entry, {needle.values[-1]:g}")
    if math.isnan(value):
        want = None if previous is None else previous["place"]
        slope = 0.0
    else:
        want, slope = needle.place(value)
    if previous is None:
        # The first update puts the needle straight on its value's direction.
        if want is not None and abs(place - want) > rounding + 0.0005 * slope:
            find(("first", key[0], key[1]), f"{where}: first stands {place:.2f} on its dial, its value {want:.2f}")
    elif held or want is None:
        if abs(place - previous["place"]) > rounding:
            find(("held", key[0], key[1]), f"{where}: moved from {previous['place']:.2f} to {place:.2f} "
                 + ("while a failure holds it" if held else "on a value that is no number"))
    else:
        way = want - previous["place"]
        turned = place - previous["place"]
        slack = rounding + 0.0005 * slope
        if abs(turned) > needle.rate + rounding:
            find(("slew", key[0], key[1]), f"{where}: turned {abs(turned):.2f} degrees, at most {needle.rate:g}")
        elif abs(way) <= needle.rate - slack:
            if abs(place - want) > slack:
                find(("settled", key[0], key[1]), f"{where}: stands {place:.2f} on its dial, its value {want:.2f}")
        elif abs(way) >= needle.rate + slack:
            if abs(abs(turned) - needle.rate) > rounding or (turned > 0) != (way > 0):
                find(("slew", key[0], key[1]),
                     f"{where}: turned {turned:.2f} on a way of {way:.2f}, not its rate {needle.rate:g} toward it")
    state[key] = {"place": place}


# ---------------------------------------------------------------- one case, three builds

def png_content(data):
    """A PNG's chunks with its pixels uncompressed: builds may compress alike
    pixels differently."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return data
    at, pixels, others = 8, b"", []
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IDAT":
            pixels += body
        else:
            others.append((kind, body))
        at += 12 + length
    try:
        return others, zlib.decompress(pixels)
    except zlib.error:
        return data


def play(case, builds, gauges, work):
    """Plays the case on each build; a list of (signature, text), empty if it holds."""
    case.write(work)
    scenario = os.path.join(work, "case.scenario")
    results = {}

    def run(build):
        trace = os.path.join(work, build.name + ".trace")
        frames = os.path.join(work, build.name + "-frames")
        arguments = ["run", scenario, "--modules", build.modules, "--trace", trace, "--frames", frames, "--quiet"]
        status, _, err = build.run(arguments)
        if status == "timeout":
            # On a machine loaded past its cores a run can take minutes: a
            # hang is one that does not end when given five times as long.
            shutil.rmtree(frames, ignore_errors=True)
            status, _, err = build.run(arguments, timeout=900)
        text = open(trace, encoding="utf-8", errors="replace").read() if status == 0 and os.path.exists(trace) else None
        pictures = {}
        if status == 0 and os.path.isdir(frames):
            for name in sorted(os.listdir(frames)):
                with open(os.path.join(frames, name), "rb") as f:
                    pictures[name] = png_content(f.read())
        return status, err, text, pictures

    with concurrent.futures.ThreadPoolExecutor(len(builds)) as pool:
        for build, result in zip(builds, pool.map(run, builds)):
            results[build.name] = result
    findings = []
    for name, (status, err, _, _) in results.items():
        if any(word in err for word in SANITIZER_WORDS):
            findings.append((("sanitizer", name), err[-3000:]))
        elif status != 0 or err:
            findings.append((("ended", name), f"status {status}: {err[-3000:]}"))
    if findings:
        # The case's files refused with a line, alike by every build that
        # ended, is a case the generator (or a cut) should not have made,
        # not a finding.
        ended = [r for r in results.values() if r[0] != "timeout"]
        if ended and all(r[0] == 1 and r[1] == ended[0][1] for r in ended) and \
                re.search(r"(case\.scenario|panel\.cfg):\d+: ", ended[0][1]) and "warning" not in ended[0][1]:
            return [(("refused",), ended[0][1])]
        return findings
    first = builds[0].name
    trace = results[first][2]
    for build in builds[1:]:
        other = results[build.name][2]
        if other != trace:
            ours, theirs = trace.split("\n"), other.split("\n")
            n = next((i for i, (a, b) in enumerate(zip(ours, theirs)) if a != b), min(len(ours), len(theirs)))
            a = ours[n] if n < len(ours) else "(no line)"
            b = theirs[n] if n < len(theirs) else "(no line)"
            findings.append((("trace", build.name), f"line {n + 1}:\n  {first}: {a}\n  {build.name}: {b}"))
        pictures, others = results[first][3], results[build.name][3]
        if pictures.keys() != others.keys():
            findings.append((("frames", build.name), f"frames {sorted(others)} against {sorted(pictures)}"))
        else:
            unlike = [name for name in pictures if pictures[name] != others[name]]
            if unlike:
                findings.append((("frames", build.name), f"{len(unlike)} pictures differ, the first {unlike[0]}"))
    # The builds' traces are alike, or that is told already: the first's is
    # held to what a needle, an icon and a slider may show.
    findings += check_trace(trace, gauges)
    return findings


# ---------------------------------------------------------------- cutting a case down

def ddmin(items, fails):
    """The delta-debugging minimiser: a subsequence of `items` that still
    `fails`, from which no single chunk can be taken any more."""
    n = 2
    while len(items) >= 2:
        chunk = math.ceil(len(items) / n)
        subsets = [items[i:i + chunk] for i in range(0, len(items), chunk)]
        reduced = False
        for i in range(len(subsets)):
            complement = [x for j, s in enumerate(subsets) if j != i for x in s]
            if fails(complement):
                items, n, reduced = complement, max(n - 1, 2), True
                break
        if not reduced:
            for subset in subsets:
                if len(subset) < len(items) and fails(subset):
                    items, n, reduced = subset, 2, True
                    break
        if not reduced:
            if n >= len(items):
                break
            n = min(len(items), 2 * n)
    if len(items) == 1 and fails([]):
        return []
    return items


def shrink(case, signature, builds, gauges, work):
    """The case cut down to the scenario lines, then the panel's gauge lines,
    that still fail with the same signature."""
    involved = [b for b in builds if b.name in signature or b.name == builds[0].name]
    tries = [0]

    def still_fails(candidate):
        tries[0] += 1
        with tempfile.TemporaryDirectory(dir=work) as folder:
            return any(f[0] == signature for f in play(candidate, involved, gauges, folder))

    head = case.scenario[:1]  # the panel line
    steps = ddmin(case.scenario[1:], lambda lines: still_fails(Case(case.panel, head + lines)))
    case = Case(case.panel, head + steps, case.seed)
    gauge_lines = [i for i, line in enumerate(case.panel) if line.lower().startswith("gauge")]

    def panel_without(kept):
        return [line for i, line in enumerate(case.panel) if i not in gauge_lines or i in kept]

    kept = ddmin(gauge_lines, lambda kept: still_fails(Case(panel_without(kept), case.scenario)))
    case = Case(panel_without(kept), case.scenario, case.seed)
    # Fewer gauges may let more steps go.
    steps = ddmin(case.scenario[1:], lambda lines: still_fails(Case(case.panel, head + lines)))
    # And a set of several variables may need only one of them.
    for i, line in enumerate(steps):
        words = line.split()
        if len(words) > 4 and words[2] == "set":

            def with_values(values, i=i, words=words):
                return head + steps[:i] + [" ".join(words[:3] + values)] + steps[i + 1:]

            values = ddmin(words[3:], lambda values: bool(values) and still_fails(Case(case.panel, with_values(values))))
            steps = with_values(values)[1:]
    return Case(case.panel, head + steps, case.seed), tries[0]


# ---------------------------------------------------------------- the runs

def describe(signature):
    return "-".join(str(s) for s in signature)


def fuzz_one(seed, builds, gauges, work, keep, cut):
    case = random_case(seed, gauges)
    with tempfile.TemporaryDirectory(dir=work) as folder:
        findings = play(case, builds, gauges, folder)
    if not findings:
        return seed, None
    signature, text = findings[0]
    report = [f"seed {seed}: {describe(signature)}: {text}"]
    if signature == ("refused",):
        return seed, "\n".join(report + ["(a case the generator should not make)"])
    if cut:
        case, tries = shrink(case, signature, builds, gauges, work)
        report.append(f"cut down in {tries} runs to {len(case.scenario)} scenario lines:")
    report += ["  " + line for line in case.scenario]
    report += ["  panel.cfg:"] + ["    " + line for line in case.panel if line]
    if keep:
        folder = os.path.join(keep, f"seed-{seed}-{describe(signature)}")
        case.write(folder)
        report.append(f"kept in {folder}")
    return seed, "\n".join(report)


def seed_list(text):
    seeds = []
    for part in text.split(","):
        low, _, high = part.partition("-")
        seeds += range(int(low), int(high or low) + 1)
    return seeds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seeds", help="seeds to play, as 1-40 or 3,7,9")
    parser.add_argument("--seconds", type=float, help="play fresh seeds for this long")
    parser.add_argument("--replay", nargs="*", help="case folders to play again (or folders of them)")
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    parser.add_argument("--native", help="the native build (default BUILD_DIR/native)")
    parser.add_argument("--win32", help="the Win32 build (default BUILD_DIR/win32)")
    parser.add_argument("--wasm", help="the WebAssembly build (default BUILD_DIR/wasm)")
    parser.add_argument("--builds", default="native,win32,wasm", help="which builds take part")
    parser.add_argument("--jobs", type=int, default=max(1, min(4, (os.cpu_count() or 2) // 3)))
    parser.add_argument("--keep", help="where cut-down failing cases go")
    parser.add_argument("--no-shrink", action="store_true", help="report failing cases whole")
    parser.add_argument("--work", help="where cases are played (default BUILD_DIR/fuzz)")
    args = parser.parse_args()
    native = args.native or os.path.join(args.build_dir, "native")
    builds = find_builds(native, args.win32 or os.path.join(args.build_dir, "win32"),
                         args.wasm or os.path.join(args.build_dir, "wasm"), args.builds.split(","))
    parent = args.work or os.path.join(args.build_dir, "fuzz")
    os.makedirs(parent, exist_ok=True)
    work = tempfile.mkdtemp(prefix="differential-", dir=parent)
    started = time.monotonic()
    try:
        reader = next((b for b in builds if b.name == "native"), None) or \
            find_builds(native, "", "", ["native"])[0]
        gauges = read_gauges(reader, work)
        failures = []
        if args.replay is not None:
            folders = []
            for path in args.replay:
                if os.path.exists(os.path.join(path, "case.scenario")):
                    folders.append(path)
                elif os.path.isdir(path):
                    folders += sorted(os.path.join(path, f) for f in os.listdir(path)
                                      if os.path.exists(os.path.join(path, f, "case.scenario")))
            for folder in folders:
                with tempfile.TemporaryDirectory(dir=work) as run_folder:
                    findings = play(Case.read(folder), builds, gauges, run_folder)
                for signature, text in findings[:3]:
                    failures.append(f"{folder}: {describe(signature)}: {text}")
            print(f"{len(folders)} kept cases played on {', '.join(b.name for b in builds)}: "
                  f"{len(failures)} failures")
        else:
            if args.seconds:
                seeds = iter(range(int(time.time()) * 1000, 2 ** 62))
            else:
                seeds = iter(seed_list(args.seeds or "1-40"))
            played = 0
            with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
                pending = set()
                while True:
                    while len(pending) < args.jobs:
                        if args.seconds and time.monotonic() - started > args.seconds:
                            break
                        seed = next(seeds, None)
                        if seed is None:
                            break
                        pending.add(pool.submit(fuzz_one, seed, builds, gauges, work, args.keep,
                                                not args.no_shrink))
                    if not pending:
                        break
                    done, pending = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
                    for future in done:
                        seed, report = future.result()
                        played += 1
                        if report:
                            print(report, flush=True)
                            failures.append(report)
            took = time.monotonic() - started
            print(f"{played} random cases played on {', '.join(b.name for b in builds)} in {took:.0f} s "
                  f"({played / took:.2f} a second, {args.jobs} at a time): {len(failures)} failures")
        for failure in failures:
            if args.replay is not None:
                print(failure)
        sys.exit(1 if failures else 0)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
