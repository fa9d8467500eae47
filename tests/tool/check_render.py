#!/usr/bin/env python3
"""wesk-panel render as a user meets it: one module at its own size with
transparent corners, a panel whose window takes its height from its
background picture, values set by name and by number, night, and the
errors that name the file and line.

    check_render.py MODULES WESK_PANEL [EMULATOR]
"""
import os
import re
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_tool import run  # noqa: E402
from png_frames import read_png  # noqa: E402

modules, program, *emulator = sys.argv[1:]
command = [e for e in emulator if e] + [program]
extension = ".gau" if program.endswith(".exe") else ".so"
problems = []


def expect(condition, what):
    if not condition:
        problems.append(what)


def render(*arguments):
    return run(command + ["render", *arguments], text=True, timeout=300)


def pixel(picture, x, y):
    return tuple(picture[2][y][x * 4:x * 4 + 4])


def write_bmp(path, width, height, colour):
    """An 8-bit bitmap of one colour (palette entry 1)."""
    stride = (width + 3) // 4 * 4
    palette = bytes(4) + bytes((colour[2], colour[1], colour[0], 0)) + bytes(4 * 254)
    pixels = (bytes([1] * width) + bytes(stride - width)) * height
    offset = 14 + 40 + len(palette)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset))
        f.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(pixels), 2835, 2835, 256, 0))
        f.write(palette + pixels)


with tempfile.TemporaryDirectory() as work:
    # One module at its own size: 302 x 302, transparent outside the bezel.
    oil = os.path.join(work, "oil.png")
    done = render(os.path.join(modules, "Wesk_Oil_Pressure" + extension), "--set", "oil_pressure=7200", "--out", oil)
    expect(done.returncode == 0, f"render of one module: {done.stderr}")
    if done.returncode == 0:
        with open(oil, "rb") as f:
            picture = read_png(f.read())
        expect(picture[:2] == (302, 302), f"one module drawn at {picture[:2]}, not its 302 x 302")
        expect(pixel(picture, 0, 0)[3] == 0 and pixel(picture, 151, 151)[3] == 255,
               "not transparent around the gauge and opaque at its centre")
        # By number, the same picture as by name.
        by_number = os.path.join(work, "by_number.png")
        render(os.path.join(modules, "Wesk_Oil_Pressure" + extension), "--set", "418=7200", "--out", by_number)
        with open(by_number, "rb") as f:
            expect(read_png(f.read()) == picture, "--set 418=7200 draws otherwise than --set oil_pressure=7200")
        # In the gauge's own unit, the same picture as in the simulator's.
        for shown in ["50psi", "50 PSI"]:
            render(os.path.join(modules, "Wesk_Oil_Pressure" + extension), "--set", "oil_pressure=" + shown,
                   "--out", by_number)
            with open(by_number, "rb") as f:
                expect(read_png(f.read()) == picture, f"--set oil_pressure={shown} draws otherwise than 7200")
        wrong = render(os.path.join(modules, "Wesk_Oil_Pressure" + extension), "--set", "oil_pressure=50bar",
                       "--out", by_number)
        expect(wrong.returncode == 1 and "oil_pressure=50bar: takes a finite number (pounds per square foot), or a"
               " number in psi; wesk-panel variables lists them" in wrong.stderr,
               f"--set oil_pressure=50bar: exit {wrong.returncode}, {wrong.stderr!r}")
        for refused, says in (("flaps=nan", "flaps=nan: takes a finite number (0 up to 16384 full); wesk-panel"),
                              ("torque=q", "torque=q: takes a finite number (43 psi per unit), or a number in psi;")):
            done = render(os.path.join(modules, "Wesk_Oil_Pressure" + extension), "--set", refused, "--out", by_number)
            expect(done.returncode == 1 and says in done.stderr, f"--set {refused}: exit {done.returncode}, "
                   f"{done.stderr!r}")
        night = os.path.join(work, "night.png")
        render(os.path.join(modules, "Wesk_Oil_Pressure" + extension), "--set", "418=7200", "--night", "--out", night)
        with open(night, "rb") as f:
            expect(read_png(f.read()) != picture, "--night draws the same picture as day")

    # A window 400 wide whose 40 x 20 background picture gives it its height.
    write_bmp(os.path.join(work, "panel.bmp"), 40, 20, (10, 200, 30))
    with open(os.path.join(work, "panel.cfg"), "w") as f:
        f.write("[Window Titles]\nWindow00=Test\n\n[Window00]\nfile=panel.bmp\nsize_mm=400\n"
                "gauge00=Wesk_Oil_Pressure!Wesk_Oil_Pressure, 10, 10, 151\n")
    panel = os.path.join(work, "panel.png")
    done = render(os.path.join(work, "panel.cfg"), "--modules", modules, "--out", panel)
    expect(done.returncode == 0, f"render of a panel: {done.stderr}")
    if done.returncode == 0:
        with open(panel, "rb") as f:
            picture = read_png(f.read())
        expect(picture[:2] == (400, 200), f"the window is {picture[:2]}, not 400 x 200")
        expect(pixel(picture, 399, 199) == (10, 200, 30, 255), f"background {pixel(picture, 399, 199)}")
        expect(pixel(picture, 85, 85) != (10, 200, 30, 255), "no gauge drawn at its place")
        # --out through a symbolic link: the file it names gets the picture and the link stays
        # (in the Win32 build too, which sees the link as Windows shows it).
        with open(os.path.join(work, "target.png"), "wb") as f:
            f.write(b"old")
        link = os.path.join(work, "link.png")
        os.symlink("target.png", link)
        done = render(os.path.join(work, "panel.cfg"), "--modules", modules, "--out", link)
        with open(os.path.join(work, "target.png"), "rb") as f, open(panel, "rb") as g:
            written = f.read() == g.read()
        expect(done.returncode == 0 and os.path.islink(link) and os.readlink(link) == "target.png" and written,
               f"--out through a link: exit {done.returncode}, still a link {os.path.islink(link)}, "
               f"the picture in the file it names {written}: {done.stderr}")

    # At night the panel is seen in the flood light (0.6 of each channel), or in the colour
    # of its own [Color] Night= light.
    for colour_section, seen in [("", (6, 120, 18)), ("[Color]\nNight=255,128,0\n", (10, 100, 0))]:
        with open(os.path.join(work, "night.cfg"), "w") as f:
            f.write(colour_section + "[Window Titles]\nWindow00=Test\n\n[Window00]\nfile=panel.bmp\nsize_mm=400\n"
                    "gauge00=Wesk_Oil_Pressure!Wesk_Oil_Pressure, 10, 10, 151\n")
        night = os.path.join(work, "night.png")
        done = render(os.path.join(work, "night.cfg"), "--modules", modules, "--night", "--out", night)
        expect(done.returncode == 0, f"render at night: {done.stderr}")
        if done.returncode == 0:
            with open(night, "rb") as f:
                picture = read_png(f.read())
            expect(pixel(picture, 399, 199) == seen + (255,),
                   f"{colour_section!r}: the panel at night is {pixel(picture, 399, 199)}, not {seen}")

    # A module that is there but holds no gauge of the name asked for does not
    # stop the panel: a placeholder stands in its place, told once with its
    # line, and the module may still serve a line that names its gauge. A
    # name left empty after '!' is the module's first gauge, told too.
    window = "[Window Titles]\nWindow00=Test\n[Window00]\nsize_mm=400,200\nbackground_color=0,0,255\n"
    with open(os.path.join(work, "names.cfg"), "w") as f:
        f.write(window + "gauge00=Wesk_TIT!Wesk_Nothing, 0, 0, 100\ngauge01=Wesk_TIT!Wesk_TIT, 200, 0, 100\n"
                "gauge02=Wesk_OAT.Wesk_OAT, 0, 100, 100\n")
    with open(os.path.join(work, "empty_name.cfg"), "w") as f:
        f.write(window + "gauge01=Wesk_TIT!, 200, 0, 100\n")
    with open(os.path.join(work, "full_name.cfg"), "w") as f:
        f.write(window + "gauge01=Wesk_TIT!Wesk_TIT, 200, 0, 100\n")
    pictures = {}
    for name, said in [("names", [r"names.cfg:6: warning: .*Wesk_TIT\.\w+: no gauge is called \"Wesk_Nothing\"; the "
                                  r"module has \"Wesk_TIT\": drawn as a placeholder\n",
                                  r"names.cfg:8: warning: .*Wesk_OAT\.\w+: no gauge is called \"Wesk_OAT\"; the module has \"Wesk\".*"
                                  r"placeholder\n"]),
                       ("empty_name", [r"empty_name.cfg:6: warning: 'Wesk_TIT!' names no gauge after '!': the module's "
                                       r"first gauge is drawn\n"]),
                       ("full_name", [])]:
        out = os.path.join(work, name + ".png")
        done = render(os.path.join(work, name + ".cfg"), "--modules", modules, "--out", out)
        told = [line for line in done.stderr.splitlines(keepends=True) if "warning" in line]
        expect(done.returncode == 0 and len(told) == len(said) and
               all(re.search(w, line) for w, line in zip(said, told)),
               f"{name}.cfg: exit {done.returncode}, told {told}, expected {said}")
        if done.returncode == 0:
            with open(out, "rb") as f:
                pictures[name] = read_png(f.read())
        strict = render(os.path.join(work, name + ".cfg"), "--modules", modules, "--strict", "--out", out + "2")
        expect((strict.returncode == 1) == bool(said), f"{name}.cfg --strict: exit {strict.returncode}")
    if len(pictures) == 3:
        names, empty_name, full_name = pictures["names"], pictures["empty_name"], pictures["full_name"]
        expect(empty_name == full_name, "Wesk_TIT! draws otherwise than Wesk_TIT!Wesk_TIT")
        expect(pixel(names, 250, 50) == pixel(full_name, 250, 50) and pixel(names, 250, 50)[:3] != (0, 0, 255),
               "the gauge named rightly is not drawn beside the placeholder")
        expect(all(pixel(names, x, y)[:3] != (0, 0, 255) for x, y in [(50, 50), (50, 150)]),
               "no placeholder where the gauge without its name stands")

    # A panel.cfg saved in the system's code page, not UTF-8 (a French
    # aircraft's "Altimètre", "Tableau de bord été.bmp" as Windows-1252
    # bytes; Windows reads them in its code page, natively they are bytes):
    # names that are not there are told and drawn round, the rest of the
    # panel drawn; a scenario naming such a panel is told it is not there.
    with open(os.path.join(work, "code_page.cfg"), "wb") as f:
        f.write(b"[Window Titles]\r\nWindow00=Tableau de bord\r\n[Window00]\r\nfile=Tableau de bord \xe9t\xe9.bmp\r\n"
                b"size_mm=400,200\r\ngauge00=Altim\xe8tre!Altim\xe8tre, 0, 0, 100\r\n"
                b"gauge01=Wesk_TIT!Wesk_TIT, 200, 0, 100\r\n")
    out = os.path.join(work, "code_page.png")
    done = render(os.path.join(work, "code_page.cfg"), "--modules", modules, "--out", out)
    bitmap = r"code_page\.cfg:4: warning: .*Tableau de bord (\\xE9|\u00e9)t(\\xE9|\u00e9)\.bmp: not found"
    expect(done.returncode == 0 and re.search(bitmap, done.stderr)
           and re.search(r"code_page\.cfg:6: warning: Altim\\xE8tre\.\w+ is not in .*placeholder", done.stderr)
           and os.path.exists(out),
           f"a panel.cfg in Windows-1252: exit {done.returncode}, {done.stderr[-400:]!r}")
    with open(os.path.join(work, "code_page.scenario"), "wb") as f:
        f.write(b"panel Pan\xe9l/panel.cfg\r\nat 0 set airspeed=100\r\n")
    done = run(command + ["run", os.path.join(work, "code_page.scenario"), "--modules", modules, "--trace",
                          os.path.join(work, "code_page.trace")], text=True, timeout=300)
    expect(done.returncode == 1 and re.search(r"Pan\S{1,4}l.panel\.cfg: cannot open it", done.stderr),
           f"a scenario naming a panel in Windows-1252: exit {done.returncode}, {done.stderr[-400:]!r}")

    # Mistakes name the file and line, exit with 1 and write nothing.
    with open(os.path.join(work, "bad.cfg"), "w") as f:
        f.write("[Window Titles]\nWindow00=Test\n[Window00]\nsize_mm=400,200\n"
                "gauge00=Wesk_Oil_Pressure!Wesk_Oil_Pressure, 0, 0\ngauge01=Wesk_TIT!Wesk_TIT, x, 0\n")
    cases = [
        ([os.path.join(work, "bad.cfg"), "--modules", modules], "bad.cfg:6: "),
        ([os.path.join(work, "panel.cfg"), "--modules", modules, "--set", "oil_pressur=1"],
         "unknown variable 'oil_pressur' (did you mean oil_pressure?)"),
        ([os.path.join(work, "panel.cfg"), "--modules", modules, "--window", "3"], "no [Window03] section"),
        ([os.path.join(work, "missing.cfg")], "missing.cfg: cannot open it"),
    ]
    for arguments, message in cases:
        out = os.path.join(work, "not_written.png")
        done = render(*arguments, "--out", out)
        expect(done.returncode == 1 and message in done.stderr and not os.path.exists(out),
               f"{arguments[-1]}: exit {done.returncode}, {done.stderr.strip()!r}, expected {message!r}")

    # A variant's panel.cfg that only names another aircraft's panel folder
    # ([fltsim] alias=, relative to the folder of all aircraft) draws that
    # panel, found without regard to case; an alias out of that folder, to
    # nothing, or round in a circle is an error with its line.
    aircraft = os.path.join(work, "Aircraft")
    for folder in ["Trainer/panel", "Trainer Floats/panel"]:
        os.makedirs(os.path.join(aircraft, folder))
    with open(os.path.join(aircraft, "Trainer/panel/panel.cfg"), "w") as f:
        f.write(window + "gauge00=Wesk_TIT!Wesk_TIT, 0, 0, 100\n")
    variant = os.path.join(aircraft, "Trainer Floats/panel/panel.cfg")
    own = os.path.join(work, "trainer.png")
    render(os.path.join(aircraft, "Trainer/panel/panel.cfg"), "--modules", modules, "--out", own)
    for alias, exit, said in [
            ("trainer\\PANEL", 0, r"panel\.cfg:2: an alias of .*(?i:trainer.panel).panel\.cfg: that panel is drawn"),
            ("..\\..\\Trainer\\panel", 1, r"panel\.cfg:2: alias=.* leaves the folder of the aircraft"),
            ("Glider\\panel", 1, r"panel\.cfg:2: alias=Glider\\panel: no panel\.cfg in "),
            ("Trainer Floats\\panel", 1, r"panel\.cfg:2: alias=.*: the aliases go on past 8 panels"),
    ]:
        with open(variant, "w") as f:
            f.write("[fltsim]\r\nalias=" + alias + "\r\n")
        out = os.path.join(work, "variant.png")
        if os.path.exists(out):
            os.remove(out)
        done = render(variant, "--modules", modules, "--out", out)
        same = exit == 1 or (os.path.exists(out) and open(out, "rb").read() == open(own, "rb").read())
        expect(done.returncode == exit and re.search(said, done.stderr) and same and os.path.exists(out) == (exit == 0),
               f"alias={alias}: exit {done.returncode}, the aliased panel drawn {same}: {done.stderr[-300:]!r}")

    # A mistyped variable is told before the panel is opened: no word of its gauges comes first.
    done = render(os.path.join(work, "names.cfg"), "--modules", modules, "--set", "airsped=1", "--out",
                  os.path.join(work, "not_written.png"))
    expect(done.returncode == 1 and
           done.stderr.splitlines() == ["wesk-panel: unknown variable 'airsped' (did you mean airspeed?)"],
           f"--set airsped=1: exit {done.returncode}, {done.stderr!r}")

# A render that succeeds says what it wrote in one line; --quiet, nothing.
with tempfile.TemporaryDirectory() as work:
    out = os.path.join(work, "one.png")
    module = os.path.join(modules, "Wesk_ASI" + extension)
    done = render(module, "--out", out)
    expect(done.returncode == 0 and done.stderr.splitlines() == [f"wesk-panel: wrote {out} (302 x 302)"],
           f"render: exit {done.returncode}, told {done.stderr!r}")
    done = render(module, "--out", out, "--quiet")
    expect(done.returncode == 0 and done.stderr == "", f"render --quiet: exit {done.returncode}, told {done.stderr!r}")

for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
