#!/usr/bin/env python3
"""Where wesk-panel install lays the ten gauges out, on real panels: clear
of the aircraft's own gauges when the window has room for them (the
F-35's 1024 x 1024 screen with its HUD in the middle), else in a pop-up
window of their own (the Cessna's main window of no known height, the
Bonanza whose every window is a pop-up); asked for a window without room,
at its width with a warning that names each gauge covered and says how to
move them (the Bonanza's pop-up filled by two GPS units); --at is the
pilot's word and is warned of the same way; a re-run changes nothing, and
a gauge added later goes where the first install put the others.

The places are checked against the gauges as the host draws them: each
module's own picture (rendered alone) gives the height of a line that
gives a width only.

    check_install_layout.py REAL_PANELS MODULES WESK_PANEL [EMULATOR]
"""
import os
import re
import shutil
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_tool import run  # noqa: E402

real_panels, modules, program, *emulator = sys.argv[1:]
command = [e for e in emulator if e] + [program]
suffix = ".gau" if program.endswith(".exe") else ".so"
problems = []
WESK = ["Wesk_ASI", "Wesk_OAT", "Wesk_Torque", "Wesk_TIT", "Wesk_RPM", "Wesk_Oil_Pressure", "Wesk_Oil_Temp",
        "Wesk_Fuel_Qty", "Wesk_Tank_Switch", "Wesk_Flaps"]


def wesk_panel(*arguments):
    return run(command + list(arguments), text=True, timeout=300)


def own_lines(text, window):
    """The gauge lines of [WindowNN] as (slot, name, x, y, width, height or None, line number)."""
    out, inside = [], False
    for number, line in enumerate(text.splitlines(), 1):
        content = re.split(r"//|;", line)[0].strip()
        if content.startswith("["):
            inside = content.lower() == f"[window{window:02d}]"
            continue
        m = re.match(r"gauge(\d+)\s*=\s*([^,]+?)\s*,\s*(-?\d+)\s*,\s*(-?\d+)\s*(?:,\s*(\d+))?\s*(?:,\s*(\d+))?",
                     content, re.I)
        if inside and m:
            out.append((int(m[1]), m[2], int(m[3]), int(m[4]), int(m[5]) if m[5] else None,
                        int(m[6]) if m[6] else None, number))
    return out


with tempfile.TemporaryDirectory() as work:
    # Each module's picture, as the host draws it alone.
    shape = {}
    for module in WESK:
        picture = os.path.join(work, module + ".png")
        drawn = wesk_panel("render", os.path.join(modules, module + suffix), "--out", picture)
        with open(picture, "rb") as f:
            shape[module] = struct.unpack(">II", f.read(24)[16:24])

    def box(name, x, y, width, height):
        """Where a line stands as the host draws it: no height, its picture's shape."""
        if height is None:
            across, down = shape[name.split("!")[0]]
            height = (width * down + across // 2) // across
        return x, y, width, height

    def overlap(a, b):
        return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]

    def installed(name, *arguments, text=None):
        """A copy of a real panel.cfg (or `text`), installed into; its text before and after, and what was said."""
        folder = tempfile.mkdtemp(dir=work)
        cfg = os.path.join(folder, "panel.cfg")
        if text is None:
            shutil.copy(os.path.join(real_panels, name, "panel.cfg"), cfg)
        else:
            with open(cfg, "w", encoding="ascii", newline="") as f:
                f.write(text)
        with open(cfg, encoding="latin-1", newline="") as f:
            before = f.read()
        done = wesk_panel("install", cfg, *arguments)
        with open(cfg, encoding="latin-1", newline="") as f:
            after = f.read()
        return cfg, before, after, done

    # The shapes install reckons with are the modules' own: ten small
    # gauges of the aircraft's, each touching one of ours from below, are
    # covered by none of them; one pixel higher, each is covered.
    shipped = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "panel", "panel.cfg")
    with open(shipped, encoding="ascii") as f:
        laid = [box(g[1].split("!")[0], *g[2:6]) + (g[1].split("!")[0],) for g in own_lines(f.read(), 0)]
    for into, expected in [(0, set()), (1, {f"gauge{50 + i}" for i in range(10)})]:
        lines = "".join(f"gauge{50 + i}=Other!Under_{module}, {x + 1}, {y + h - into}, 4, 4\r\n"
                        for i, (x, y, w, h, module) in enumerate(laid))
        cfg, _, _, done = installed(None, "--at", "0,0,1280", "--dry-run",
                                    text="[Window Titles]\r\nWindow00=Main\r\n\r\n[Window00]\r\nsize_mm=1280,524\r\n" +
                                    lines)
        # (six named, the rest counted)
        told = set(re.findall(r"gauge\d+(?= Other!Under_)", done.stderr))
        more = re.search(r"and (\d+) more in \[Window00\]", done.stderr)
        if done.returncode != 0 or not told <= expected or len(told) + (int(more[1]) if more else 0) != len(expected):
            problems.append(f"gauges touching ours from below, {into} pixel in: covered {sorted(told)}, expected "
                            f"{sorted(expected)}: {done.stderr[-500:]}")

    # The F-35: its main window is the screen, its HUD in the middle. The
    # gauges go in the widest room clear of it (above it, at the left), are
    # read back clear of every gauge of the window and inside it; the
    # commented alternative HUD line stays with the HUD line.
    cfg, before, after, done = installed("f35_sfs")
    ours = [g for g in own_lines(after, 0) if g[1].split("!")[0] in WESK]
    theirs = [g for g in own_lines(after, 0) if g[1].split("!")[0] not in WESK and g[4]]
    boxes = [box(g[1].split("!")[0], *g[2:6]) for g in ours]
    lines = after.splitlines()
    first_ours = min(i for i, line in enumerate(lines) if line.startswith("gauge") and "Wesk_" in line)
    alternative = lines.index("//gauge00=F-35_HUD_VC!F-35_HUD_VC, 330, 230, 364, 647 // <--- F-35 2D HUD, "
                              "conformal at zoom 1.5, aspect ratio 16:9 and WideViewAspect=True")
    if done.returncode != 0 or len(ours) != 10 or "warning" in done.stderr or \
            "would cover its gauge00 F-35_HUD_VC!F-35_HUD_VC (line 25): they go at 0, 0, 598 wide instead" \
            not in done.stderr:
        problems.append(f"F-35: exit {done.returncode}, {len(ours)} Wesk lines: {done.stderr[-500:]}")
    for b, g in zip(boxes, ours):
        hit = [t[1] for t in theirs if overlap(b, box(t[1], *t[2:6]))]
        if hit or b[0] < 0 or b[1] < 0 or b[0] + b[2] > 1024 or b[1] + b[3] > 1024:
            problems.append(f"F-35: {g[1]} at {b} covers {hit} or leaves the 1024 x 1024 window")
    if max(b[0] + b[2] for b in boxes) - min(b[0] for b in boxes) < 1024 // 2 * 0.9:
        problems.append(f"F-35: the gauges are laid out in less than half the window's width: {boxes}")
    if first_ours < alternative:
        problems.append(f"F-35: the gauges' lines come between the HUD's line and its alternative (line {first_ours})")
    # Again: nothing changes; with one line taken out, it comes back where it was.
    again = wesk_panel("install", cfg)
    with open(cfg, encoding="latin-1", newline="") as f:
        same = f.read() == after
    tit = next(line for line in lines if "Wesk_TIT!" in line)
    with open(cfg, "w", encoding="latin-1", newline="") as f:
        f.write(after.replace(tit + "\n", ""))
    back = wesk_panel("install", cfg)
    with open(cfg, encoding="latin-1", newline="") as f:
        readded = [line for line in f.read().splitlines() if "Wesk_TIT!" in line]
    if again.returncode != 0 or not same or "nothing changed" not in again.stderr or back.returncode != 0 or \
            len(readded) != 1 or readded[0].split(",", 1)[1] != tit.split(",", 1)[1]:
        problems.append(f"F-35 again: exit {again.returncode}, unchanged {same}; the TIT added back as {readded}, "
                        f"was {tit}: {back.stderr[-300:]}")

    # A gauge line put out of use, whichever comment mark it bears, belongs
    # with the window's gauge lines: when one ends the window the gauges'
    # lines go below it. A comment of other words that ends the window is
    # the next section's heading, and the lines go above it.
    for last, below in [("//gauge01=Other!Wide, 0, 0, 200, 100", True),
                        (";gauge01=Other!Wide, 0, 0, 200, 100", True),
                        ("; gauge01 = Other!Wide, 0, 0, 200, 100 ; the wide one", True),
                        (";;gauge01=Other!Wide, 0, 0, 200, 100", True),
                        ("  // gauge01=Other!Wide, 0, 0, 200, 100", True),
                        ("// the radio stack", False),
                        ("; the radio stack", False)]:
        cfg, _, after, done = installed(None, text=(
            "[Window Titles]\r\nWindow00=Main\r\nWindow01=Radios\r\n\r\n[Window00]\r\nsize_mm=1280,524\r\n"
            "gauge00=Other!Narrow, 1200, 400, 50, 50\r\n" + last + "\r\n\r\n[Window01]\r\nsize_mm=100,100\r\n"))
        lines = after.split("\r\n")
        ours = [i for i, line in enumerate(lines) if line.startswith("gauge") and "Wesk_" in line]
        at = lines.index(last)
        expected = range(at + 1, at + 11) if below else range(at - 10, at)
        if done.returncode != 0 or ours != list(expected):
            problems.append(f"a window ending in {last!r}: the gauges' lines at {ours[:1]}..., the last line at {at}, "
                            f"expected {'below' if below else 'above'} it: {done.stderr[-300:]}")

    # --at is the pilot's word: where it puts them over the HUD, a warning
    # names the HUD; where it is clear, nothing is said.
    for at, covers in [("300,300,400", True), ("0,0,300", False), ("0,860,390", False)]:
        _, _, _, done = installed("f35_sfs", "--at", at, "--dry-run")
        said = "warning: the gauges at --at " + at + " cover the aircraft's own gauge00 F-35_HUD_VC!F-35_HUD_VC " \
            "(line 25) in [Window00]: --at X,Y,WIDTH places them elsewhere"
        if done.returncode != 0 or (said in done.stderr) != covers or (not covers and "warning" in done.stderr):
            problems.append(f"F-35 --at {at}: exit {done.returncode}, expected the HUD told {covers}: "
                            f"{done.stderr[-400:]}")

    # --at beyond the window: the lines are written, and a warning names the
    # gauges nobody would see; past the places a gauge line may give
    # (65536), nothing is written: the file would be one the tool refuses.
    cfg, before, after, done = installed("f35_sfs", "--at", "1100,0,300")
    if done.returncode != 0 or after == before or not re.search(
            r"warning: at --at 1100,0 the gauges Wesk_ASI, .* lie outside \[Window00\] \(1024 x 1024\), where nobody "
            r"sees them", done.stderr):
        problems.append(f"F-35 --at 1100,0,300: exit {done.returncode}: {done.stderr[-400:]}")
    cfg, before, after, done = installed("f35_sfs", "--at", "65536,65536,8192")
    if done.returncode != 1 or after != before or "past the largest place a gauge line may give (65536 either " \
            "side of 0); nothing changed" not in done.stderr:
        problems.append(f"F-35 --at 65536,65536,8192: exit {done.returncode}: {done.stderr[-400:]}")
    if wesk_panel("render", cfg, "--modules", modules, "--out", os.path.join(work, "f35.png")).returncode != 0:
        problems.append("F-35 after --at 65536,65536,8192: the panel no longer renders")

    # The Bonanza: every 2D window is a pop-up, the first a GPS window its
    # two units fill. The gauges get a pop-up window of their own, titled
    # in [Window Titles], rather than one hidden until opened, and a re-run
    # changes nothing.
    cfg, before, after, done = installed("a36_carenado")
    said = ('every window of the file is a pop-up (visible=0), hidden until it is opened: the gauges go in a pop-up '
            'window of their own, "Wesk turbine" (--window NN puts them in one of the file\'s)')
    # (what install appends: a blank line, then the window)
    tail = re.search(r"(?<=\n)\n\[Window07\]\n.*\Z", after, re.S)
    added = tail[0] if tail else ""
    # Nothing else of the file changed: the window and its title taken out, the file as it was.
    if after[:len(after) - len(added)].replace("\nWindow07=Wesk turbine\n", "\n", 1) != before:
        problems.append("Bonanza: lines of the file other than the new window and its title changed")
    if done.returncode != 0 or said not in done.stderr or "10 gauge lines added to [Window07] (a new window)" \
            not in done.stderr or "warning" in done.stderr or "\nWindow07=Wesk turbine\n" not in after or \
            not re.match(r"\n\[Window07\]\nsize_mm=1280,524\nbackground_color=\d+,\d+,\d+\nvisible=0\n"
                         r"(gauge0\d=Wesk_\w+!\w+, \d+, \d+, \d+\n){10}$", added):
        problems.append(f"Bonanza: exit {done.returncode}: {done.stderr[-600:]} {added!r}")
    again = wesk_panel("install", cfg)
    if "warning" in again.stderr or "nothing changed" not in again.stderr:
        problems.append(f"Bonanza again: {again.stderr[-300:]}")
    # Asked for the GPS window, they go there at its width, and the warning
    # names the two they cover (the unit and the toggle above it, not the
    # lower pair) and how to move them. The file is still written: the
    # pilot decides.
    cfg, before, after, done = installed("a36_carenado", "--window", "00")
    said = ("warning: the gauges as install lays them out cover the aircraft's own gauge00 "
            "CarenadoG430_3D_A36!GNS430_nc1 (line 25) and gauge02 BA36!Toggle_GPS (line 27) in [Window00], which has "
            "no free room half its width or wider: --at X,Y,WIDTH places them elsewhere")
    if done.returncode != 0 or said not in done.stderr or "10 gauge lines added to [Window00]" not in done.stderr:
        problems.append(f"Bonanza --window 00: exit {done.returncode}: {done.stderr[-600:]}")
    # The Cessna's main window gives its width alone (its height is its
    # picture's): install cannot look for room there, and the gauges would
    # cover its six-pack; they get a window of their own, and install says
    # why. Asked for the main window, its gauges are named, and why they
    # were not avoided.
    _, _, _, done = installed("c172_main", "--dry-run")
    if done.returncode != 0 or "warning" in done.stderr or not re.search(
            r"at \[Window00\]'s full width the gauges would cover its gauge04 172Things2!Heading Indicator \(line 41\), "
            r".*, and it has no height install can tell \(size_mm gives none\): they go in a pop-up window of their "
            r"own, \"Wesk turbine\", which the simulator's menu opens \(--window 00 puts them in \[Window00\] all the "
            r"same\)", done.stderr):
        problems.append(f"Cessna: exit {done.returncode}: {done.stderr[-500:]}")
    _, _, _, done = installed("c172_main", "--window", "00", "--dry-run")
    if done.returncode != 0 or not re.search(r"warning: the gauges as install lays them out cover the aircraft's own "
                                             r"gauge04 172Things2!Heading Indicator \(line 41\), .* in \[Window00\], "
                                             r"which has no height install can tell \(size_mm gives none\), so it looked "
                                             r"for no free room: --at X,Y,WIDTH", done.stderr):
        problems.append(f"Cessna --window 00: exit {done.returncode}: {done.stderr[-500:]}")
    # A ground-handling pop-up as its maker's read-me gives it to paste in:
    # seven buttons and displays fill it, four logic gauges stand at 0,0
    # with no size. Asked for it, the warning names both kinds and then
    # says of the window, by name, why no room was taken.
    _, _, _, done = installed(None, "--window", "00", "--dry-run", text=(
        "[Window Titles]\r\nWindow00=Groundhandling\r\n\r\n[Window00]\r\n"
        "size_mm=196,100                 // The relative window size in pixels.\r\n"
        "visible=0                       // 0: hidden when aircraft is loaded.\r\n"
        "gauge00=rcb_groundhandling!XMLSoundSwitch,             0,  0, 50, 36\r\n"
        "gauge04=rcb_groundhandling!PushbackDisplay,            0, 36, 86, 64\r\n"
        "gauge05=rcb_groundhandling!TaxispeedSim,           86, 36, 60, 64 //NOTE-1\r\n"
        "gauge07=rcb_groundhandling!PushbackStates, 0,0\r\n"
        "gauge08=rcb_groundhandling!XMLSoundServer,0,0\r\n"))
    if done.returncode != 0 or not re.search(
            r"lie over the place of gauge07 rcb_groundhandling!PushbackStates \(line 10\) and gauge08 "
            r"rcb_groundhandling!XMLSoundServer \(line 11\), whose sizes are their pictures' \(install cannot tell "
            r"whether they cover them\); \[Window00\] has no free room half its width or wider: --at", done.stderr):
        problems.append(f"ground handling: exit {done.returncode}: {done.stderr[-600:]}")
    # Its GPS window's unit gives no size (its picture's): install cannot
    # tell whether the gauges cover it, and says so.
    _, _, _, done = installed("a36_carenado", "--window", "01", "--dry-run")
    if done.returncode != 0 or "lie over the place of gauge00 simgps!gps_500 (line 41) in [Window01], whose size is " \
            "its picture's (install cannot tell whether they cover it)" not in done.stderr:
        problems.append(f"Bonanza --window 01: exit {done.returncode}: {done.stderr[-400:]}")

for p in problems:
    print(p)
sys.exit(1 if problems else 0)
