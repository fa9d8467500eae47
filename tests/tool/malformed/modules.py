"""Modules that crash or hang where a planted fault tells them to (the
planted Faulty_Gauge, its fault named by WESK_PLANTED_FAULT): every
command ends with one line naming the module, the gauge, the routine and,
for a callback, its value; exit 1; no output."""
from rows import Row

PANEL = ("[Window Titles]\nWindow00=Test\n\n[Window00]\nsize_mm=300,300\n"
         "gauge00=Faulty_Gauge!Faulty_Gauge, 0, 0\n")
SCENARIO = "panel panel.cfg\nrate 10\nframes every 2\nat 0 set oil_pressure=7200\nat 6 end\n"
RENDER = ["render", "{planted}/Faulty_Gauge{suffix}", "--out", "x.png"]
RUN = ["run", "x.scenario", "--modules", "{planted}", "--trace", "x.trace", "--animation", "x.png",
       "--frames", "frames", "--quiet"]
INSPECT = ["inspect", "{planted}/Faulty_Gauge{suffix}"]
CRASHED = r"crashed \((segmentation fault|access violation)\) in "
HUNG = r"did not return within \d+ s from "
GAUGE = r"Faulty_Gauge(\.so|\.gau): gauge Faulty_Gauge "


def fault(what, fault, run, message, files=None):
    return Row(what, dict(files or {}), run, message, environment={"WESK_PLANTED_FAULT": fault})


def every_command(what, planted, message, commands=("render", "run", "inspect")):
    rows = []
    if "render" in commands:
        rows.append(fault(f"render: {what}", planted, RENDER, message))
    if "run" in commands:
        rows.append(fault(f"run: {what}", planted, RUN, message, {"panel.cfg": PANEL, "x.scenario": SCENARIO}))
    if "inspect" in commands:
        rows.append(fault(f"inspect: {what}", planted, INSPECT, message))
    return rows


ROWS = (
    every_command("a callback that never returns", "hang-in-callback",
                  GAUGE + HUNG + r"needle 2 \(resource 0x1200\)'s callback, called with ",
                  commands=("render", "run"))
    + every_command("a routine that never returns", "hang-in-update", GAUGE + HUNG + r"update$",
                    commands=("render", "run"))
    + every_command("start-up code (DllMain) that never returns", "hang-at-load",
                    r"Faulty_Gauge(\.so|\.gau): " + HUNG + r"(DllMain|its start-up code), while loading")
    + every_command("a crash in a callback", "crash-in-callback",
                    GAUGE + CRASHED + r"needle 2 \(resource 0x1200\)'s callback, called with [-0-9]",
                    commands=("render", "run"))
    + every_command("a crash in update", "crash-in-update", GAUGE + CRASHED + "update", commands=("render", "run"))
    + every_command("a crash in kill", "crash-in-kill", GAUGE + CRASHED + "kill")
    + every_command("a crash in module_deinit", "crash-in-deinit", GAUGE + CRASHED + "module_deinit")
    # Exit status 0 from the module must not pass for a finished command.
    + every_command("a module that exits the process in install", "exit-in-install",
                    GAUGE + r"exited the process in install$")
)
