"""Outputs that cannot be written whole: the old file stays as it was, the
exit status says so, and no temporary file is left behind. The file size
limit stands in for a full disk: writes past it fail as they would there."""
from rows import Copy, Device, Fifo, Folder, Link, ReadOnly, Row

PANEL = ("[Window Titles]\nWindow00=Test\n\n[Window00]\nsize_mm=400,160\n"
         "gauge00=Wesk_Oil_Pressure!Wesk_Oil_Pressure, 0, 0, 151\n")
SCENARIO = "panel panel.cfg\nrate 10\nframes every 5\nat 0 set oil_pressure=0\nat 1s ramp oil_pressure=7200 over 2s\nat 4s end\n"
# The same panel with its module beside it (and in gauges/), and one with a
# background picture: the module files and the picture are inputs too.
MODULE = "Wesk_Oil_Pressure{suffix}"
BESIDE = {"panel.cfg": PANEL, MODULE: Copy("{modules}/" + MODULE)}
IN_GAUGES = {"panel.cfg": PANEL, "gauges/" + MODULE: Copy("{modules}/" + MODULE)}
PICTURE = {"panel.cfg": PANEL.replace("size_mm=", "file=back.bmp\nsize_mm="),
           "back.bmp": Copy("{source}/art/shared/round_gauge/0x1000.bmp")}
READS_MODULE = r"Wesk_Oil_Pressure\.(so|gau), which this command reads"
FULL = 2000  # bytes: less than any picture, trace or report here
# What the message says of it: the cause, never "Success". Wine turns a
# write past the file size limit into an invalid argument (a full disk
# there, as on Windows, is "the disk is full").
NO_ROOM = r" \((the disk is full|the file would be larger than allowed|Invalid argument)\)"
# Refused before the run begins: no progress line comes before the message.
BEFORE_THE_RUN = r"\A(?![\s\S]*update \d+ of)[\s\S]*"


def full(what, files, run, message, **more):
    return Row(what, files, run, message, file_size_limit=FULL, **more)


ROWS = [
    full("render --out on a full disk", {"panel.cfg": PANEL},
         ["render", "panel.cfg", "--modules", "{modules}", "--out", "x.png"], r"x\.png: cannot write it" + NO_ROOM),
    full("run --trace on a full disk", {"panel.cfg": PANEL, "x.scenario": SCENARIO},
         ["run", "x.scenario", "--modules", "{modules}", "--trace", "x.trace"], r"x\.trace: cannot write it" + NO_ROOM),
    full("run --animation on a full disk", {"panel.cfg": PANEL, "x.scenario": SCENARIO},
         ["run", "x.scenario", "--modules", "{modules}", "--trace", "x.trace", "--animation", "x.png"],
         r"x\.(png|trace): cannot write it" + NO_ROOM),
    # The trace is whole up to the frame that fails; it must not replace the old one.
    full("run --trace with an error found during the run (a frame that cannot be written)", {"panel.cfg": PANEL, "x.scenario": SCENARIO},
         ["run", "x.scenario", "--modules", "{modules}", "--frames", "frames", "--trace", "x.trace"],
         r"(frame-\d+\.png|x\.trace): cannot write it" + NO_ROOM),
    Row("check --report on a full disk", {},
        ["check", "{modules}/Wesk_Flaps{suffix}", "--seed", "1", "--report", "x.json"], r"x\.json: cannot write it" + NO_ROOM,
        file_size_limit=100),
    Row("render --out naming a folder", {"panel.cfg": PANEL, "x.png": Folder()},
        ["render", "panel.cfg", "--modules", "{modules}", "--out", "x.png"], r"x\.png: is a folder", outputs=[]),
    Row("render --out in a missing folder", {"panel.cfg": PANEL},
        ["render", "panel.cfg", "--modules", "{modules}", "--out", "none/x.png"], r"none/x\.png: cannot write it",
        outputs=[]),
    # Not a regular file: nothing may be written to it, nor renamed over it.
    Row("render --out naming a device node", {"panel.cfg": PANEL, "null": Device()},
        ["render", "panel.cfg", "--modules", "{modules}", "--out", "null"], r"null: is a (device|pipe)", outputs=[]),
    Row("render --out naming a FIFO", {"panel.cfg": PANEL, "fifo": Fifo()},
        ["render", "panel.cfg", "--modules", "{modules}", "--out", "fifo"], r"fifo: is a (FIFO|device|pipe)",
        outputs=[]),
    Row("render --out naming a link to a device node", {"panel.cfg": PANEL, "null": Device(), "x.png": Link("null")},
        ["render", "panel.cfg", "--modules", "{modules}", "--out", "x.png"], r"x\.png: is a (device|pipe)",
        outputs=[]),
    Row("run --trace naming a device node", {"panel.cfg": PANEL, "x.scenario": SCENARIO, "null": Device()},
        ["run", "x.scenario", "--modules", "{modules}", "--trace", "null"], r"null: is a (device|pipe)", outputs=[]),
    Row("run --animation naming a FIFO", {"panel.cfg": PANEL, "x.scenario": SCENARIO, "fifo": Fifo()},
        ["run", "x.scenario", "--modules", "{modules}", "--trace", "x.trace", "--animation", "fifo"],
        r"fifo: is a (FIFO|device|pipe)", outputs=["x.trace"]),
    # An output that is one of the command's inputs: the input stays.
    Row("render --out naming its own panel.cfg", {"panel.cfg": PANEL},
        ["render", "panel.cfg", "--modules", "{modules}", "--out", "panel.cfg"],
        r"panel\.cfg: is panel\.cfg, which this command reads", outputs=[]),
    # Written over, a link that leads round in a circle would be lost: refused, and kept.
    Row("render --out naming a link to itself", {"panel.cfg": PANEL, "x.png": Link("x.png")},
        ["render", "panel.cfg", "--modules", "{modules}", "--out", "x.png"],
        r"x\.png: (is a symbolic link|cannot open it: it is a link) that leads round in a circle; name a file to write",
        outputs=[]),
    Row("render --out naming a link to its panel.cfg", {"panel.cfg": PANEL, "x.png": Link("panel.cfg")},
        ["render", "panel.cfg", "--modules", "{modules}", "--out", "x.png"],
        r"x\.png: is panel\.cfg, which this command reads", outputs=[]),
    Row("run --trace naming the scenario", {"panel.cfg": PANEL, "x.scenario": SCENARIO},
        ["run", "x.scenario", "--modules", "{modules}", "--trace", "x.scenario"],
        r"x\.scenario: is x\.scenario, which this command reads", outputs=[]),
    Row("run --animation naming the panel.cfg", {"panel.cfg": PANEL, "x.scenario": SCENARIO},
        ["run", "x.scenario", "--modules", "{modules}", "--trace", "x.trace", "--animation", "panel.cfg"],
        r"panel\.cfg: is .*panel\.cfg, which this command reads", outputs=["x.trace"]),
    # The modules a panel loads, and its background picture, are inputs as
    # much as the panel.cfg: no command writes over one.
    Row("render --out naming a module the panel loads", BESIDE,
        ["render", "panel.cfg", "--out", MODULE], r"Wesk_Oil_Pressure\.(so|gau): is .*" + READS_MODULE, outputs=[]),
    Row("render --out naming a link to a module the panel loads", dict(IN_GAUGES, **{"x.png": Link("gauges/" + MODULE)}),
        ["render", "panel.cfg", "--modules", "gauges", "--out", "x.png"], r"x\.png: is .*" + READS_MODULE,
        outputs=[]),
    Row("render --out naming a link to the panel's background picture", dict(PICTURE, **{"x.png": Link("back.bmp")}),
        ["render", "panel.cfg", "--modules", "{modules}", "--out", "x.png"],
        r"x\.png: is .*back\.bmp, which this command reads", outputs=[]),
    Row("run --trace naming a module the panel loads", dict(IN_GAUGES, **{"x.scenario": SCENARIO}),
        ["run", "x.scenario", "--modules", "gauges", "--trace", "gauges/" + MODULE], READS_MODULE, outputs=[]),
    Row("run --animation naming a module the panel loads", dict(BESIDE, **{"x.scenario": SCENARIO}),
        ["run", "x.scenario", "--trace", "x.trace", "--animation", MODULE], READS_MODULE, outputs=["x.trace"]),
    Row("run --frames into the folder of the modules: the frames may go there, the module stays",
        dict(IN_GAUGES, **{"x.scenario": SCENARIO, "gauges/frame-000000.png": Link(MODULE)}),
        ["run", "x.scenario", "--modules", "gauges", "--frames", "gauges"], r"frame-000000\.png: is .*" + READS_MODULE,
        outputs=[]),
    Row("install --dry-run --out naming a module its preview loads", IN_GAUGES,
        ["install", "panel.cfg", "--modules", "gauges", "--dry-run", "--out", "gauges/" + MODULE], READS_MODULE,
        outputs=[]),
    Row("check --report naming the module it checks", {MODULE: Copy("{modules}/" + MODULE)},
        ["check", MODULE, "--seed", "1", "--report", MODULE], r"Wesk_Oil_Pressure\.(so|gau): is .*" + READS_MODULE,
        outputs=[]),
    # A folder for the outputs must be there, as for --out; --frames makes its own folder, not the ones above it.
    Row("run --animation in a missing folder", {"panel.cfg": PANEL, "x.scenario": SCENARIO},
        ["run", "x.scenario", "--modules", "{modules}", "--trace", "x.trace", "--animation", "none/x.png"],
        BEFORE_THE_RUN + r"none/x\.png: cannot write it \(no such folder\)", outputs=["x.trace"]),
    Row("run --sheet in a missing folder", {"panel.cfg": PANEL, "x.scenario": SCENARIO},
        ["run", "x.scenario", "--modules", "{modules}", "--trace", "x.trace", "--sheet", "none/x.png"],
        BEFORE_THE_RUN + r"none/x\.png: cannot write it \(no such folder\)", outputs=["x.trace"]),
    Row("run --frames in a missing folder", {"panel.cfg": PANEL, "x.scenario": SCENARIO},
        ["run", "x.scenario", "--modules", "{modules}", "--trace", "x.trace", "--frames", "none/frames"],
        BEFORE_THE_RUN + r"none/frames: cannot make the folder \(no such folder none\)", outputs=["x.trace"]),
    Row("run --frames naming a file", {"panel.cfg": PANEL, "x.scenario": SCENARIO, "frames": "a file\n"},
        ["run", "x.scenario", "--modules", "{modules}", "--trace", "x.trace", "--frames", "frames"],
        BEFORE_THE_RUN + r"frames: is not a folder", outputs=["x.trace"]),
    # A read-only file is the user's word that it stays: root's rights do not override it.
    Row("render --out naming a read-only file", {"panel.cfg": PANEL, "x.png": ReadOnly(b"kept\n")},
        ["render", "panel.cfg", "--modules", "{modules}", "--out", "x.png"], r"x\.png: is read-only; it is left as it is",
        outputs=[]),
    Row("run --trace naming a read-only file", {"panel.cfg": PANEL, "x.scenario": SCENARIO, "x.trace": ReadOnly(b"kept\n")},
        ["run", "x.scenario", "--modules", "{modules}", "--trace", "x.trace"],
        BEFORE_THE_RUN + r"x\.trace: is read-only", outputs=[]),
    Row("render --out naming a link to a read-only file", {"panel.cfg": PANEL, "kept.png": ReadOnly(b"kept\n"),
                                                           "x.png": Link("kept.png")},
        ["render", "panel.cfg", "--modules", "{modules}", "--out", "x.png"], r"x\.png: is read-only", outputs=[]),
    # Standard output where it cannot take the output.
    Row("run --animation - with the trace on standard output", {"panel.cfg": PANEL, "x.scenario": SCENARIO},
        ["run", "x.scenario", "--modules", "{modules}", "--animation", "-"],
        r"one output only can go to standard output \(-\), and the trace does unless --trace FILE", exit=2),
    Row("run --frames -", {"panel.cfg": PANEL, "x.scenario": SCENARIO},
        ["run", "x.scenario", "--modules", "{modules}", "--trace", "x.trace", "--frames", "-"],
        r"--frames takes a folder; - \(standard output\) takes one file", exit=2),
    Row("install --dry-run --out -", {"panel.cfg": PANEL},
        ["install", "panel.cfg", "--modules", "{modules}", "--dry-run", "--out", "-"],
        r"--out -: the diff goes to standard output; name a file for the picture", exit=2, outputs=[]),
    # More frames than a sheet 16384 pixels high holds (2112 of this panel's
    # 100 x 40 thumbnails): refused before the run, which is not begun.
    Row("run --sheet with more frames than a sheet holds",
        {"panel.cfg": PANEL, "x.scenario": "panel panel.cfg\nrate 10\nframes every 1\nat 230s end\n"},
        ["run", "x.scenario", "--modules", "{modules}", "--trace", "x.trace", "--sheet", "sheet.png"],
        r"\A(?![\s\S]*update \d+ of)[\s\S]*sheet\.png: the scenario's 2301 frames make a sheet too large to "
        r"write; ask for fewer frames \(nothing was run\)"),
]
