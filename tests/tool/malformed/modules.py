"""Modules that crash, hang or end the process where a planted fault tells
them to (the planted Faulty_Gauge, its fault named by WESK_PLANTED_FAULT):
every command ends with one line naming the module, the gauge, the routine
and, for a callback, its value; exit 1; no output, no temporary file, and
every old output as it was. A crash in a gauge's own code on a panel.cfg's
panel is a placeholder and a warning (tests/check/check_crashed_gauge.py):
here `run --strict` makes it the end."""
import re

from rows import Row

PANEL = ("[Window Titles]\nWindow00=Test\n\n[Window00]\nsize_mm=300,300\n"
         "gauge00=Faulty_Gauge!Faulty_Gauge, 0, 0\n")
SCENARIO = "panel panel.cfg\nrate 10\nframes every 2\nat 0 set oil_pressure=7200\nat 6 end\n"
RENDER = ["render", "{planted}/Faulty_Gauge{suffix}", "--out", "x.png"]
RUN = ["run", "x.scenario", "--modules", "{planted}", "--trace", "x.trace", "--animation", "x.png",
       "--frames", "frames", "--sheet", "sheet.png", "--quiet"]
RUN_STRICT = RUN + ["--strict"]
INSPECT = ["inspect", "{planted}/Faulty_Gauge{suffix}"]
# install's preview: the ten gauges' lines merged into a panel.cfg that holds
# the faulty gauge, drawn (the ten are not in the planted folder: boxes).
INSTALL = ["install", "panel.cfg", "--modules", "{planted}", "--dry-run", "--out", "x.png"]
CRASHED = r"crashed \((segmentation fault|access violation)\) in "
HUNG = r"did not return within \d+ s from "
GAUGE = r"Faulty_Gauge(\.so|\.gau): gauge Faulty_Gauge "
ALL = ("render", "run", "inspect", "install")


def fault(what, fault, run, message, files=None, only=None):
    return Row(what, dict(files or {}), run, message, environment={"WESK_PLANTED_FAULT": fault}, only=only)


def every_command(what, planted, message, commands=ALL, only=None):
    rows = []
    if "render" in commands:
        rows.append(fault(f"render: {what}", planted, RENDER, message, only=only))
    if "run" in commands:
        rows.append(fault(f"run: {what}", planted, RUN, message, {"panel.cfg": PANEL, "x.scenario": SCENARIO},
                          only=only))
    if "run --strict" in commands:
        rows.append(fault(f"run --strict: {what}", planted, RUN_STRICT, message,
                          {"panel.cfg": PANEL, "x.scenario": SCENARIO}, only=only))
    if "inspect" in commands:
        rows.append(fault(f"inspect: {what}", planted, INSPECT, message, only=only))
    if "install" in commands:
        rows.append(fault(f"install --dry-run --out: {what}", planted, INSTALL, message, {"panel.cfg": PANEL},
                          only=only))
    return rows


# The ways a module can end the process, and how the line names each: the
# Win32 C runtime's _Exit is its _exit, and it has no quick_exit; at load,
# before the module's calls are bound, its _exit is seen as the
# ExitProcess it ends in.
WAYS = {
    "native": {"exit": "exit", "_exit": "_exit", "_Exit": "_Exit", "quick_exit": "quick_exit", "abort": "abort"},
    "win32": {"exit": "exit", "_exit": "_exit", "_Exit": "_exit", "abort": "abort", "ExitProcess": "ExitProcess",
              "TerminateProcess": "TerminateProcess"},
}
AT_LOAD = {"native": "_exit()", "win32": "ExitProcess()"}


def ended(way, build):
    return r"ended the process through " + re.escape(WAYS[build][way] + "()") + " in "


# A module that ends the host's thread alone (the watchdog's thread would
# keep the process, waiting for nothing).
ENDED_THREAD = r"ended the host's thread through ExitThread\(\) in install$"


# Whatever status the module gives (0 here), the command did not finish.
ENDINGS = [row for build, ways in WAYS.items() for way in ways
           for row in every_command(f"a module that ends the process with {way}() in install", f"{way}-in-install",
                                    GAUGE + ended(way, build) + r"install$", only=build)]
ENDINGS += [row for build in WAYS for row in
            every_command("a module that ends the process with _exit() while it loads", "_exit-at-load",
                          r"Faulty_Gauge(\.so|\.gau): ended the process through " + re.escape(AT_LOAD[build]) +
                          r" in (DllMain|its start-up code), while loading$", only=build)
            + every_command("a module that ends the process with _exit() in update", "_exit-in-update",
                            GAUGE + ended("_exit", build) + r"update$", commands=("render", "run", "install"),
                            only=build)
            + every_command("a module that ends the process with _exit() in a callback", "_exit-in-callback",
                            GAUGE + ended("_exit", build) + r"needle 2 \(resource 0x1200\)'s callback, called with ",
                            commands=("render", "run", "install"), only=build)]
# From a thread of the module's own, while the host's thread waits in install.
FROM_THREAD = {"native": ("exit", "_exit", "quick_exit", "abort"),
               "win32": ("exit", "_exit", "abort", "ExitProcess", "TerminateProcess")}
ENDINGS += [row for build, ways in FROM_THREAD.items() for way in ways for row in
            every_command(f"a thread the module started that ends the process with {way}()", f"{way}-from-thread",
                          r"a thread a module started ended the process through " + re.escape(WAYS[build][way] + "()")
                          + r", while .*Faulty_Gauge(\.so|\.gau): gauge Faulty_Gauge ran install$", only=build)]
ENDINGS += every_command("a module that ends the host's thread with ExitThread() in install", "ExitThread-in-install",
                         GAUGE + ENDED_THREAD, only="win32")

# A run whose frames folder holds frames already: each stays as it was, and
# no temporary frame is left beside them.
OLD_FRAMES = {"panel.cfg": PANEL, "x.scenario": SCENARIO, "frames/frame-000000.png": b"an old frame\n",
              "frames/frame-000002.png": b"another old frame\n"}
INTO_OLD_FRAMES = [
    fault("run into a folder of old frames: " + what, planted, RUN_STRICT if "crash" in what else RUN, message,
          OLD_FRAMES)
    for what, planted, message in [
        ("a crash in kill (--strict)", "crash-in-kill", GAUGE + CRASHED + "kill"),
        ("a crash in update (--strict)", "crash-in-update", GAUGE + CRASHED + "update"),
        ("a routine that never returns", "hang-in-update", GAUGE + HUNG + r"update$"),
        ("a module that ends the process in a callback", "_exit-in-callback",
         GAUGE + r"ended the process through _exit\(\) in needle 2"),
    ]
]

ROWS = (
    every_command("a callback that never returns", "hang-in-callback",
                  GAUGE + HUNG + r"needle 2 \(resource 0x1200\)'s callback, called with ",
                  commands=("render", "run", "install"))
    + every_command("a routine that never returns", "hang-in-update", GAUGE + HUNG + r"update$",
                    commands=("render", "run", "install"))
    + every_command("start-up code (DllMain) that never returns", "hang-at-load",
                    r"Faulty_Gauge(\.so|\.gau): " + HUNG + r"(DllMain|its start-up code), while loading")
    + every_command("start-up code (DllMain) that crashes", "crash-at-load",
                    r"Faulty_Gauge(\.so|\.gau): " + CRASHED + r"(DllMain|its start-up code), while loading$",
                    commands=("render", "inspect"))
    # On a panel.cfg's panel it is a placeholder, as a crash in a routine is;
    # --strict makes it the end.
    + every_command("start-up code (DllMain) that crashes", "crash-at-load",
                    r"Faulty_Gauge(\.so|\.gau): " + CRASHED + r"(DllMain|its start-up code), while loading: "
                    r"drawn as a placeholder\r?$", commands=("run --strict",))
    + every_command("a crash in a callback", "crash-in-callback",
                    GAUGE + CRASHED + r"needle 2 \(resource 0x1200\)'s callback, called with [-0-9]",
                    commands=("render", "run --strict"))
    + every_command("a crash in update", "crash-in-update", GAUGE + CRASHED + "update",
                    commands=("render", "run --strict"))
    + every_command("a crash in kill", "crash-in-kill", GAUGE + CRASHED + "kill",
                    commands=("render", "run --strict", "inspect"))
    + every_command("a crash in module_deinit", "crash-in-deinit", GAUGE + CRASHED + "module_deinit",
                    commands=("render", "run --strict", "inspect"))
    + every_command("a crash in the host's code, on what the module handed it", "crash-in-host",
                    GAUGE + r"crashed \((segmentation fault|access violation)\) outside its own code, in update$", commands=("run", "install"))
    + every_command("a crash while the module unloads", "crash-at-unload",
                    r"Faulty_Gauge(\.so|\.gau): " + CRASHED + r"(DllMain|its clean-up code), while unloading$")
    + every_command("clean-up code that never returns", "hang-at-unload",
                    r"Faulty_Gauge(\.so|\.gau): " + HUNG + r"(DllMain|its clean-up code), while unloading$",
                    commands=("render", "run"))
    + ENDINGS
    + INTO_OLD_FRAMES
)
