#!/usr/bin/env python3
"""install's choices and uninstall, on real panel.cfg files (real_panels/,
SOURCES.md) in the forms pilots' files come in: uninstall gives back the
original bytes after every install that only added lines (natively and
under Wine alike, whichever window the gauges went to); --only installs
some of the ten, --place puts each gauge where it says and warns of what
it covers, --new-window makes a titled pop-up; a file that is not the
simulator's panel.cfg is refused unless --any-file; each mistake told.

    check_install_options.py REAL_PANELS WESK_PANEL [EMULATOR]
"""
import glob
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_tool import run  # noqa: E402

real_panels, program, *emulator = sys.argv[1:]
command = [e for e in emulator if e] + [program]
problems = []
PANELS = sorted(os.path.basename(os.path.dirname(p)) for p in glob.glob(os.path.join(real_panels, "*", "panel.cfg")))


def wesk_panel(*arguments):
    return run(command + list(arguments), timeout=300)


def utf16_crlf(data):
    return b"\xff\xfe" + data.decode("latin-1").replace("\n", "\r\n").encode("utf-16-le")


def lone_cr(data):
    return data.replace(b"\n", b"\r")


def no_last_end(data):
    return data.rstrip(b"\n")


def text_of(data):
    return data[2:].decode("utf-16-le") if data.startswith(b"\xff\xfe") else data.decode("latin-1")


def read(path):
    with open(path, "rb") as f:
        return f.read()


with tempfile.TemporaryDirectory() as work:
    def copy_of(name, form=None, label="x"):
        folder = tempfile.mkdtemp(dir=work, prefix=label)
        cfg = os.path.join(folder, "panel.cfg")
        data = read(os.path.join(real_panels, name, "panel.cfg"))
        with open(cfg, "wb") as f:
            f.write(form(data) if form else data)
        return cfg, read(cfg)

    # uninstall after install: the original bytes, whatever the form and
    # wherever install put the gauges; again, nothing to take out.
    for name in PANELS:
        for form in [None, utf16_crlf, lone_cr, no_last_end]:
            for how in [[], ["--new-window", "Engine and fuel"], ["--only", "Wesk_ASI,Wesk_Flaps"]]:
                label = f"{name} ({form.__name__ if form else 'as it is'}) install {' '.join(how)}"
                cfg, original = copy_of(name, form)
                done = wesk_panel("install", cfg, *how)
                installed = read(cfg)
                if done.returncode != 0 or installed == original:
                    problems.append(f"{label}: exit {done.returncode}: {done.stderr.decode()[-300:]}")
                    continue
                dry = wesk_panel("uninstall", cfg, "--dry-run")
                if dry.returncode != 0 or read(cfg) != installed or not dry.stdout.startswith(b"--- a/panel.cfg\n"):
                    problems.append(f"{label}: uninstall --dry-run: exit {dry.returncode}: {dry.stderr.decode()[-300:]}")
                done = wesk_panel("uninstall", cfg)
                if done.returncode != 0 or read(cfg) != original or b"taken out" not in done.stderr:
                    problems.append(f"{label}: uninstall: exit {done.returncode}, original bytes {read(cfg) == original}:"
                                    f" {done.stderr.decode()[-300:]}")
                if read(cfg + ".wesk-backup-2") != installed:
                    problems.append(f"{label}: uninstall kept no backup of the installed file")
                again = wesk_panel("uninstall", cfg)
                if again.returncode != 0 or read(cfg) != original or b"nothing changed" not in again.stderr:
                    problems.append(f"{label}: uninstall again: exit {again.returncode}: {again.stderr.decode()[-300:]}")

    # A file the pilot has changed since: the Wesk lines go, his lines stay.
    cfg, original = copy_of("f35_sfs")
    wesk_panel("install", cfg)
    mine = read(cfg).replace(b"[Window00]\n", b"[Window00]\n// my note\n", 1)
    with open(cfg, "wb") as f:
        f.write(mine)
    done = wesk_panel("uninstall", cfg)
    if done.returncode != 0 or read(cfg) != original.replace(b"[Window00]\n", b"[Window00]\n// my note\n", 1):
        problems.append(f"uninstall of a file changed since: exit {done.returncode}: {done.stderr.decode()[-300:]}")

    # --only: some of the ten; the rest added later go in the same window.
    cfg, original = copy_of("f35_sfs")
    done = wesk_panel("install", cfg, "--only", "wesk_asi,Wesk_Flaps")
    text = text_of(read(cfg))
    named = re.findall(r"\ngauge\d+=(Wesk_\w+)!", text)
    if done.returncode != 0 or named != ["Wesk_ASI", "Wesk_Flaps"] or b"2 gauge lines added to [Window00]" \
            not in done.stderr:
        problems.append(f"--only: exit {done.returncode}, {named}: {done.stderr.decode()[-300:]}")
    again = wesk_panel("install", cfg, "--only", "Wesk_ASI,Wesk_Flaps")
    if b"nothing changed" not in again.stderr:
        problems.append(f"--only again: {again.stderr.decode()[-300:]}")
    rest = wesk_panel("install", cfg)
    if rest.returncode != 0 or len(re.findall(r"\ngauge\d+=Wesk_", text_of(read(cfg)))) != 10 or \
            b"8 gauge lines added to [Window00]" not in rest.stderr:
        problems.append(f"--only, then the rest: exit {rest.returncode}: {rest.stderr.decode()[-300:]}")

    # --place: each gauge's line as it says, numbered on; moved, its line
    # changes where it stands; over the aircraft's own, a warning names
    # them; outside the window, a warning too.
    cfg, original = copy_of("c172_main")
    done = wesk_panel("install", cfg, "--window", "00", "--place", "Wesk_ASI=400,340,130,130",
                      "--place", "Wesk_Tank_Switch=20,900,60,60")
    text = text_of(read(cfg))
    lines = re.findall(r"\n(gauge\d+=Wesk_[^\n]*)", text)
    if done.returncode != 0 or lines != ["gauge30=Wesk_ASI!Wesk_ASI, 400, 340, 130, 130",
                                         "gauge31=Wesk_Tank_Switch!Wesk_Tank_Switch, 20, 900, 60, 60"] or \
            not re.search(rb"warning: the gauges where --place puts them cover the aircraft's own gauge05 "
                          rb"172Things!Airspeed \(line 42\) in \[Window00\]: --place puts them elsewhere", done.stderr):
        problems.append(f"--place: exit {done.returncode}, {lines}: {done.stderr.decode()[-500:]}")
    moved = wesk_panel("install", cfg, "--place", "Wesk_ASI=10,320,120,120")
    lines = re.findall(r"\n(gauge\d+=Wesk_[^\n]*)", text_of(read(cfg)))
    if moved.returncode != 0 or lines[0] != "gauge30=Wesk_ASI!Wesk_ASI, 10, 320, 120, 120" or len(lines) != 2 or \
            b"1 updated" not in moved.stderr or b"warning" in moved.stderr:
        problems.append(f"--place again, moved: exit {moved.returncode}, {lines}: {moved.stderr.decode()[-300:]}")
    outside = wesk_panel("install", cfg, "--place", "Wesk_OAT=2000,0,100,100", "--dry-run")
    if outside.returncode != 0 or not re.search(rb"warning: where --place puts them the gauges Wesk_OAT lie outside "
                                                rb"\[Window00\] \(1280 wide\), where nobody sees them", outside.stderr):
        problems.append(f"--place outside the window: exit {outside.returncode}: {outside.stderr.decode()[-300:]}")

    # --new-window: a pop-up past the file's windows, titled, hidden until
    # opened; a re-run changes nothing, and --window elsewhere is refused.
    cfg, original = copy_of("b767_fsps")
    done = wesk_panel("install", cfg, "--new-window", "Engine and fuel")
    text = text_of(read(cfg))
    window = re.search(r"\n\[Window19\]\nsize_mm=1280,524\nbackground_color=\d+,\d+,\d+\nvisible=0\n"
                       r"(gauge\d\d=Wesk_[^\n]*\n){9}gauge09=Wesk_Flaps[^\n]*\n?$", text)
    if done.returncode != 0 or not window or "\nWindow19=Engine and fuel\n" not in text or \
            b"added to [Window19] (a new window)" not in done.stderr:
        problems.append(f"--new-window: exit {done.returncode}: {done.stderr.decode()[-300:]} {text[-400:]!r}")
    again = wesk_panel("install", cfg, "--new-window", "Engine and fuel")
    if again.returncode != 0 or b"nothing changed" not in again.stderr:
        problems.append(f"--new-window again: exit {again.returncode}: {again.stderr.decode()[-300:]}")
    elsewhere = wesk_panel("install", cfg, "--window", "01")
    if elsewhere.returncode != 1 or b"the gauges are in [Window19]" not in elsewhere.stderr:
        problems.append(f"--window 01 after --new-window: exit {elsewhere.returncode}: "
                        f"{elsewhere.stderr.decode()[-300:]}")

    # Files named panel.cfg that are not the simulator's: refused, each
    # with its sections named; --any-file installs all the same.
    for name, sections in [("efb_tablet", "its sections: [Window Title], [Window Size], [VCockpit], "
                                          "[VCockpit Instrument] and [Style]"),
                           ("led_wall", "it has no section at all")]:
        cfg, original = copy_of(os.path.join("not_the_simulators", name))
        done = wesk_panel("install", cfg)
        said = (f"{cfg} does not look like the simulator's panel.cfg: it has no [WindowNN] or [VCockpitNN] section "
                f"and no [Views], as the simulator's panel.cfg has ({sections}); install adds the gauges to an "
                f"aircraft's panel.cfg (--any-file adds them to this one all the same); nothing changed")
        if done.returncode != 1 or read(cfg) != original or said not in done.stderr.decode() or \
                os.listdir(os.path.dirname(cfg)) != ["panel.cfg"]:
            problems.append(f"{name}: exit {done.returncode}: {done.stderr.decode()[-400:]}")
        anyway = wesk_panel("install", cfg, "--any-file")
        if anyway.returncode != 0 or read(cfg).count(b"Wesk_") < 10:
            problems.append(f"{name} --any-file: exit {anyway.returncode}: {anyway.stderr.decode()[-300:]}")

for p in problems:
    print(p)
sys.exit(1 if problems else 0)
