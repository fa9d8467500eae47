"""panel.cfg files that cannot be drawn: each is refused with its line,
before anything is allocated from what it says or any output is written;
files that are not files are refused before a byte is read."""
from rows import Fifo, Folder, Link, Row

TITLES = "[Window Titles]\nWindow00=Main\n\n[Window00]\n"
OIL = "gauge00=Wesk_Oil_Pressure!Wesk_Oil_Pressure, 0, 0, 151\n"


def panel(what, text, message, flags=(), **more):
    """A render of a panel.cfg holding `text`; the message must name its line."""
    return Row(what, {"panel.cfg": text},
               ["render", "panel.cfg", "--modules", "{modules}", *flags, "--out", "x.png"], message, **more)


ROWS = [
    panel("size_mm=2147483647,2147483647", TITLES + "size_mm=2147483647,2147483647\n" + OIL,
          r"panel\.cfg:5: size_mm width 2147483647 is past the largest, 8192"),
    panel("size_mm=65536,65537", TITLES + "size_mm=65536,65537\n" + OIL,
          r"panel\.cfg:5: size_mm width 65536 is past the largest, 8192\r?\n.*panel\.cfg:5: size_mm height 65537"),
    panel("a gauge's width of 100000", TITLES + "size_mm=400,200\ngauge00=Wesk_OAT!Wesk, 0, 0, 100000\n",
          r"panel\.cfg:6: width 100000 is past the largest, 8192"),
    panel("a gauge's height past any int", TITLES + "size_mm=400,200\ngauge00=Wesk_OAT!Wesk, 0, 0, 1, 99999999999\n",
          r"panel\.cfg:6: height 99999999999 is past the largest, 8192"),
    panel("a gauge's x of 2147483647", TITLES + "size_mm=400,200\ngauge00=Wesk_OAT!Wesk, 2147483647, 0\n",
          r"panel\.cfg:6: x 2147483647 is past the largest, 65536 either side of 0"),
    panel("a gauge's y of -2147483648", TITLES + "size_mm=400,200\ngauge00=Wesk_OAT!Wesk, 0, -2147483648\n",
          r"panel\.cfg:6: y -2147483648 is past the largest, 65536 either side of 0"),
    panel("gauge99999999999=", TITLES + "size_mm=400,200\ngauge99999999999=Wesk_OAT!Wesk, 0, 0\n",
          r"panel\.cfg:6: gauge99999999999: gauge lines are numbered 0 to 99999"),
    panel("[Window99999999999]", "[Window99999999999]\nsize_mm=400\n",
          r"panel\.cfg:1: \[Window99999999999\]: windows are numbered 0 to 999"),
    panel("a window height from its gauges past the largest", TITLES + "size_mm=400\ngauge00=Wesk_OAT!Wesk, 0, 65000\n",
          r"panel\.cfg:4: the gauges reach down to 650\d\d, past the largest window side, 8192"),
    panel("a NUL byte in a gauge line", TITLES + "size_mm=400,200\ngauge00=Wesk_OAT!Wesk, 1\0, 2\n",
          r"panel\.cfg:6: x '1\\x00' is not a whole number"),
    panel("a Windows-1252 byte in a size", (TITLES + "size_mm=400").encode() + b"\xa9\n",
          r"panel\.cfg:5: size_mm width '400\\xA9' is not a positive whole number"),
    panel("UTF-16 with a broken last byte", ("\ufeff" + TITLES + "size_mm=0\n").encode("utf-16-le") + b"x",
          r"panel\.cfg:5: size_mm width '0' is not a positive whole number\r?\n.*panel\.cfg: warning: the UTF-16 text "
          r"is broken"),
    panel("every problem in one run, errors first",
          "stray line\n" + TITLES + "size_mm=0\ngauge00=Wesk_OAT!Wesk, x, 0\ngauge01=Wesk_OAT!, 0, 0, -1\n",
          r"panel\.cfg:6: size_mm width '0'.*\r?\n.*panel\.cfg:7: x 'x'.*\r?\n.*panel\.cfg:8: width '-1'.*\r?\n"
          r".*panel\.cfg:1: warning: 'stray line' comes before any \[section\].*\r?\n"
          r".*panel\.cfg:8: warning: 'Wesk_OAT!' names no gauge after '!'"),
    # Paths out of the panel's folders are not opened: a placeholder, the window in its colour.
    panel("--strict: a module path and a picture that climb out",
          TITLES + "file=../../Some Folder/MCDUIMG.bmp\nsize_mm=400,200\ngauge00=..\\..\\evil!Wesk, 0, 0\n"
          "gauge01=../../Some Folder/KeysSEL!LSK2L, 7, 136, 32, 16\ngauge02=/etc/passwd!x, 0, 0\n",
          r"panel\.cfg:5: warning: file=\.\./\.\./Some Folder/MCDUIMG\.bmp leaves the panel\.cfg's folder and is not "
          r"read: the window is drawn in its background colour\r?\n"
          r".*panel\.cfg:7: warning: '\.\.\\\.\.\\evil' names no module file inside the gauges folder: drawn as a "
          r"placeholder\r?\n"
          r".*panel\.cfg:8: warning: '\.\./\.\./Some Folder/KeysSEL' names no module file.*placeholder\r?\n"
          r".*panel\.cfg:9: warning: '/etc/passwd' names no module file.*placeholder\r?\n"
          r".*4 warnings \(--strict makes them errors\)", flags=["--strict"]),
    panel("--strict: the older forms module.gauge and a bare module, not there",
          TITLES + "size_mm=400,200\ngauge15=737-400.ADI, 334, 55\ngauge16=Some_Module, 10, 20\n",
          r"panel\.cfg:6: warning: 737-400.* is not in .*: drawn as a placeholder\r?\n"
          r".*panel\.cfg:7: warning: Some_Module.* is not in .*: drawn as a placeholder", flags=["--strict"]),
    panel("--strict: a NUL byte in a gauge's name", TITLES + "size_mm=400,200\ngauge00=Wesk_OAT!We\0sk, 0, 0\n",
          r"panel\.cfg:6: warning: .*no gauge is called \"We\\x00sk\"; the module has \"Wesk\"", flags=["--strict"]),
    panel("--strict: a missing module", TITLES + "size_mm=400,200\ngauge00=Nowhere!Gauge, 0, 0, 50\n",
          r"panel\.cfg:6: warning: Nowhere.* is not in .*: drawn as a placeholder\r?\n.*1 warning \(--strict makes "
          r"them errors\), told above; nothing drawn", flags=["--strict"]),
    # install would write a file the reader refuses: nothing is changed.
    Row("install into a window whose lines go up to gauge99990",
        {"panel.cfg": TITLES + "size_mm=400,200\ngauge99990=Other!Gauge, 0, 0, 50\n"}, ["install", "panel.cfg"],
        r"panel\.cfg: \[Window00\]'s gauge lines go up to gauge99990: the gauges' lines would be numbered past "
        r"gauge99999, the highest a gauge line may have; nothing changed"),
    Row("install --at past the largest place", {"panel.cfg": TITLES + "size_mm=400,200\n" + OIL},
        ["install", "panel.cfg", "--at", "65536,0"], r"panel\.cfg: --at 65536,0 puts Wesk_\w+ at 6\d+, \d+, past "
        r"the largest place a gauge line may give \(65536 either side of 0\); nothing changed"),
    # Encodings the simulator does not read are named, not read as a file of NULs.
    panel("UTF-16 big-endian without its mark", (TITLES + "size_mm=400,200\n" + OIL).encode("utf-16-be"),
          r"\A(?![\s\S]*WindowNN)[\s\S]*panel\.cfg: the file's text is UTF-16 big-endian without a byte order "
          r"mark, which the simulator does not read: save it as UTF-16 \(with its byte order mark\) or as ANSI text"),
    panel("UTF-32 with its mark", (TITLES + "size_mm=400,200\n" + OIL).encode("utf-32"),
          r"\A(?![\s\S]*WindowNN)[\s\S]*panel\.cfg: the file's text is UTF-32 little-endian \(its mark FF FE 00 00\)"),
    panel("UTF-32 big-endian without its mark", (TITLES + "size_mm=400,200\n" + OIL).encode("utf-32-be"),
          r"panel\.cfg: the file's text is UTF-32 big-endian without a byte order mark"),
    # A message quotes a short excerpt of what is wrong, and says how long it is.
    panel("a size_mm of 5 MB", TITLES + "size_mm=" + "9" * 5_000_000 + "\n" + OIL,
          r"\A(?=[\s\S]{0,700}\Z)[\s\S]*panel\.cfg:5: size_mm width '9{200}\.\.\. \(5000000 bytes in all\)' is not "
          r"a positive whole number"),
    panel("1 MB of NULs", b"\0" * 1_000_000,
          r"\A(?=[\s\S]{0,1500}\Z)[\s\S]*panel\.cfg:1: warning: '(\\x00){200}\.\.\. \(1000000 bytes in all\)' comes "
          r"before any \[section\]"),
    # The system's reasons in words, not as numbers.
    Row("a panel.cfg name Windows does not take", {}, ["render", "bad<name.cfg", "--out", "x.png"],
        r"bad<name\.cfg: cannot open it: the name is not one Windows takes", only="win32"),
    Row("panel.cfg a FIFO", {"panel.cfg": Fifo()}, ["render", "panel.cfg", "--out", "x.png"],
        r"panel\.cfg: is a (FIFO|pipe|device or a pipe)"),
    Row("panel.cfg a folder", {"panel.cfg": Folder()}, ["render", "panel.cfg", "--out", "x.png"],
        r"panel\.cfg: is a folder"),
    Row("panel.cfg a link to /dev/zero", {"panel.cfg": Link("/dev/zero")}, ["render", "panel.cfg", "--out", "x.png"],
        r"panel\.cfg: is a (character )?device", only="native"),
]
