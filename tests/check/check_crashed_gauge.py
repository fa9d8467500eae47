#!/usr/bin/env python3
"""A panel.cfg's gauge whose module crashes while it runs (another maker's
module in the simulator's Gauges folder, say): the rest of the panel is
drawn as without it, the crashed gauge is a placeholder from then on, one
warning names the module, the gauge and the routine (the callback with its
value), the exit status is 0 as for every other warning, --strict makes it
an error with no output; the module's code is never called again (the
planted Faulty_Gauge says so on standard error if it is: a routine, its
callback, module_deinit, its clean-up code at unload or at the process's
end). A crash in the host's own code, on a pointer the module handed it,
still ends the command: what it left half done cannot be told.

    check_crashed_gauge.py WESK_PANEL emulator=[EMULATOR] PLANTED MODULES
"""
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tool"))
from png_frames import read_png  # noqa: E402
from run_tool import run  # noqa: E402

program, emulator, planted, modules = sys.argv[1:]
emulator = emulator.removeprefix("emulator=")
command = ([emulator] if emulator else []) + [program]
suffix = ".gau" if program.endswith(".exe") else ".so"
problems = []
CRASHED = r"crashed \((segmentation fault|access violation)\)"
CALLED_AGAIN = "called again after its crash"

# The ASI, and beside it the faulty gauge (line 6).
PANEL = ("[Window Titles]\r\nWindow00=Main\r\n[Window00]\r\nsize_mm=520,220\r\n"
         "gauge00=Wesk_ASI!Wesk_ASI, 0, 0, 200\r\n{second}")
FAULTY = "gauge01=Faulty_Gauge, 300, 0, 200\r\n"
MISSING = "gauge01=Not_There, 300, 0, 200\r\n"


def wesk_panel(arguments, fault):
    return run(command + arguments, text=True, timeout=120, env=dict(os.environ, WESK_PLANTED_FAULT=fault))


def region(rows, x, y, width, height):
    return [row[x * 4:(x + width) * 4] for row in rows[y:y + height]]


with tempfile.TemporaryDirectory() as work:
    gauges = os.path.join(work, "Gauges")
    os.makedirs(gauges)
    shutil.copy(os.path.join(modules, "Wesk_ASI" + suffix), gauges)
    shutil.copy(os.path.join(planted, "Faulty_Gauge" + suffix), gauges)

    def panel(name, second):
        path = os.path.join(work, name)
        with open(path, "w", encoding="ascii", newline="") as f:
            f.write(PANEL.format(second=second))
        return path

    faulty, missing = panel("panel.cfg", FAULTY), panel("missing.cfg", MISSING)

    def picture(cfg, fault, *more):
        out = os.path.join(work, "out.png")
        if os.path.exists(out):
            os.remove(out)
        done = wesk_panel(["render", cfg, "--modules", gauges, "--out", out, *more], fault)
        rows = None
        if os.path.exists(out):
            with open(out, "rb") as f:
                rows = read_png(f.read())[2]
        return done, rows

    # What the panel looks like with the gauge running, and with a placeholder.
    _, running = picture(faulty, "none")
    _, boxed = picture(missing, "none")

    # Each routine that may crash: where the warning says it crashed, and
    # whether the picture shows the placeholder (a crash in kill or
    # module_deinit comes once the picture is drawn).
    for fault, routine, placeholder in [
        ("crash-in-install", "install", True),
        ("crash-in-update", "update", True),
        ("crash-in-callback", r"needle 2 \(resource 0x1200\)'s callback, called with 0", True),
        ("crash-in-draw", "draw", True),
        ("crash-in-kill", "kill", False),
        ("crash-in-deinit", "module_deinit", False),
    ]:
        done, rows = picture(faulty, fault)
        told = [line for line in done.stderr.splitlines() if re.search(
            r"panel\.cfg:6: warning: .*Faulty_Gauge" + re.escape(suffix) + r": gauge Faulty_Gauge " + CRASHED +
            " in " + routine + ": ", line)]
        if done.returncode != 0 or len(told) != 1 or CALLED_AGAIN in done.stderr or rows is None:
            problems.append(f"{fault}: exit {done.returncode}, {len(told)} warnings, picture {rows is not None}: "
                            f"{done.stderr[-600:]}")
            continue
        if region(rows, 0, 0, 200, 200) != region(running, 0, 0, 200, 200):
            problems.append(f"{fault}: the ASI is not drawn as on a panel whose gauges all run")
        # The placeholder's frame and hatching, above its label ("crashed" / "not found").
        expected = boxed if placeholder else running
        if region(rows, 300, 0, 200, 50) != region(expected, 300, 0, 200, 50):
            problems.append(f"{fault}: the faulty gauge's place does not show "
                            f"{'the placeholder' if placeholder else 'the gauge as drawn'}")

        strict, rows = picture(faulty, fault, "--strict")
        if strict.returncode != 1 or rows is not None or not re.search(
                r"panel\.cfg:6: .*gauge Faulty_Gauge " + CRASHED + " in " + routine + r" \(--strict; without it " +
                ("the gauge is drawn as a placeholder" if placeholder else "a warning, the picture drawn") + r"\)",
                strict.stderr) \
                or CALLED_AGAIN in strict.stderr:
            problems.append(f"{fault} --strict: exit {strict.returncode}, picture {rows is not None}: "
                            f"{strict.stderr[-400:]}")

    # A run: the trace goes on with the ASI, and says the gauge crashed from
    # the update it did on; --strict writes no trace.
    with open(os.path.join(work, "short.scenario"), "w", encoding="ascii") as f:
        f.write("panel panel.cfg\nrate 18\nat 0 set airspeed=120\nat 6 end\n")
    for fault in ("crash-in-update", "crash-in-callback"):
        for strict in ([], ["--strict"]):
            trace = os.path.join(work, "trace.txt")
            if os.path.exists(trace):
                os.remove(trace)
            done = wesk_panel(["run", os.path.join(work, "short.scenario"), "--modules", gauges, "--trace", trace,
                               "--quiet", *strict], fault)
            lines = open(trace).read().splitlines() if os.path.exists(trace) else []
            updates = [line for line in lines if not line.startswith("#")]
            good = done.returncode == 1 and not lines if strict else \
                done.returncode == 0 and len(updates) == 7 and \
                all("| Wesk_ASI [" in line and "| Faulty_Gauge crashed" in line and "Faulty_Gauge [" not in line
                    for line in updates)
            if not good or CALLED_AGAIN in done.stderr:
                problems.append(f"run {fault} {strict}: exit {done.returncode}, trace {updates[:2]}: "
                                f"{done.stderr[-400:]}")

    # A gauge that crashes once frames have been drawn: those after show
    # the placeholder where those before showed the gauge.
    with open(os.path.join(work, "frames.scenario"), "w", encoding="ascii") as f:
        f.write("panel panel.cfg\nrate 18\nframes every 1\nat 0 set oil_pressure=7200\nat 6 end\n")
    frames = os.path.join(work, "frames")
    done = wesk_panel(["run", os.path.join(work, "frames.scenario"), "--modules", gauges, "--frames", frames,
                       "--quiet"], "crash-in-update-later")
    shown = []
    for update in range(7):
        with open(os.path.join(frames, f"frame-{update:06d}.png"), "rb") as f:
            shown.append(region(read_png(f.read())[2], 300, 0, 200, 50) == region(boxed, 300, 0, 200, 50))
    if done.returncode != 0 or shown != [False] * 3 + [True] * 4 or CALLED_AGAIN in done.stderr or \
            "gauge Faulty_Gauge" not in done.stderr:
        problems.append(f"a crash in the fourth update: exit {done.returncode}, placeholder in frames {shown}: "
                        f"{done.stderr[-400:]}")

    # install's preview: the ten gauges merged in, the faulty one a placeholder.
    preview = os.path.join(work, "preview.png")
    done = wesk_panel(["install", faulty, "--modules", gauges, "--dry-run", "--out", preview], "crash-in-update")
    if done.returncode != 0 or not os.path.exists(preview) or "gauge Faulty_Gauge" not in done.stderr:
        problems.append(f"install --dry-run --out: exit {done.returncode}: {done.stderr[-400:]}")

    # Two gauges whose callbacks overflow the stack: each is taken back (in
    # the Win32 build the stack's guard page is set again after the first,
    # else the second would run on unguarded). Alone, such a module still
    # ends the command, with its line (not a hang).
    for name in ("Planted_Stack_Overflow", "Second_Overflow"):
        shutil.copy(os.path.join(planted, "Planted_Stack_Overflow" + suffix), os.path.join(gauges, name + suffix))
    overflows = panel("overflows.cfg", "gauge01=Planted_Stack_Overflow!Planted_Gauge, 300, 0, 100\r\n"
                                       "gauge02=Second_Overflow!Planted_Gauge, 410, 0, 100\r\n")
    done, rows = picture(overflows, "none")
    told = re.findall(r"overflows\.cfg:(6|7): warning: .*: gauge Planted_Gauge crashed \((stack overflow|segmentation "
                      r"fault)\) in needle 2 \(resource 0x1200\)'s callback, called with ", done.stderr)
    if done.returncode != 0 or rows is None or sorted(line for line, _ in told) != ["6", "7"]:
        problems.append(f"two stack overflows: exit {done.returncode}: {done.stderr[-500:]}")
    alone = run(command + ["render", os.path.join(gauges, "Planted_Stack_Overflow" + suffix), "--out",
                           os.path.join(work, "alone.png")], text=True, timeout=60)
    if alone.returncode != 1 or not re.search(r"gauge Planted_Gauge crashed \((stack overflow|segmentation fault)\) "
                                              r"in needle 2", alone.stderr):
        problems.append(f"one stack overflow, the module alone: exit {alone.returncode}: {alone.stderr[-300:]}")

    # The host's own code crashing on what the module handed it: the end.
    done, rows = picture(faulty, "crash-in-host")
    if done.returncode != 1 or rows is not None or not re.search(
            r"Faulty_Gauge" + re.escape(suffix) + r": gauge Faulty_Gauge " + CRASHED + " outside its own code, in "
            r"update$", done.stderr.strip()):
        problems.append(f"crash-in-host: exit {done.returncode}, picture {rows is not None}: {done.stderr[-400:]}")

for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
