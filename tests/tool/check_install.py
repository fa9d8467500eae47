#!/usr/bin/env python3
"""wesk-panel install on real aircraft panel.cfg files: the gauges' lines
added to the main window and every other byte kept (encoding, byte order
mark, line ends, comments), a backup beside, a second install changing
nothing, --dry-run changing nothing; faults (a read-only file, a full
disk at the backup and at the replace, a folder or a file the user may
not write, run as an unprivileged user) leave the original byte-identical;
a panel.cfg that is a link is changed where it points; --gauges-dir
copies the .gau files and replaces another file only with --force.

    check_install.py REAL_PANELS MODULES WESK_PANEL [EMULATOR]
"""
import concurrent.futures
import glob
import re
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_tool import run  # noqa: E402
from png_frames import read_png  # noqa: E402

real_panels, modules, program, *emulator = sys.argv[1:]
command = [e for e in emulator if e] + [program]
problems = []
WESK = ["Wesk_ASI", "Wesk_OAT", "Wesk_Torque", "Wesk_TIT", "Wesk_RPM", "Wesk_Oil_Pressure", "Wesk_Oil_Temp",
        "Wesk_Fuel_Qty", "Wesk_Tank_Switch", "Wesk_Flaps"]


def wesk_panel(*arguments, limit=None):
    def limited():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return run(command + list(arguments), timeout=300,
                          preexec_fn=limited if limit is not None else None)


def utf16_crlf(data):
    return b"\xff\xfe" + data.decode("latin-1").replace("\n", "\r\n").encode("utf-16-le")


def lone_cr(data):
    return data.replace(b"\n", b"\r")


def utf16_unmarked(data):
    """UTF-16 without a byte order mark, as some editors save it."""
    return data.decode("latin-1").encode("utf-16-le")


def old_asi(data):
    """A hand-made Wesk line already in [Window00], with a comment of its own."""
    return data.replace(b"gauge29=172Things!master,  304,833,39,55\n",
                        b"gauge29=172Things!master,  304,833,39,55\ngauge30 = wesk_asi!Wesk_ASI, 1, 1, 50  ; mine\n")


def old_oat_bare(data):
    """A hand-made Wesk line in the older panels' form: a bare module, its first gauge."""
    return data.replace(b"gauge29=172Things!master,  304,833,39,55\n",
                        b"gauge29=172Things!master,  304,833,39,55\ngauge30=wesk_oat, 1, 1, 50  ; mine\n")


def old_tit_unnamed(data):
    """A hand-made Wesk line with nothing after '!': the module's first gauge, as render draws it."""
    return data.replace(b"gauge29=172Things!master,  304,833,39,55\n",
                        b"gauge29=172Things!master,  304,833,39,55\ngauge30=Wesk_TIT!, 1, 1, 50\n")


# The old Wesk line as install rewrites it, where it stands.
UPDATED = {old_asi: r"\ngauge30 = Wesk_ASI!Wesk_ASI, \d+, \d+, \d+  ; mine\n",
           old_oat_bare: r"\ngauge30=Wesk_OAT!Wesk, \d+, \d+, \d+  ; mine\n",
           old_tit_unnamed: r"\ngauge30=Wesk_TIT!Wesk_TIT, \d+, \d+, \d+\n"}


def decoded(data):
    if data.startswith(b"\xff\xfe"):
        return data[2:].decode("utf-16-le")
    if len(data) >= 4 and data[0] and not data[1] and data[2] and not data[3]:
        return data.decode("utf-16-le", "replace")
    return data.decode("latin-1")


def unprivileged_faults(original):
    root = os.geteuid() == 0
    # As root, the cases run as nobody; otherwise as this user, who is no root.
    as_user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if root else []
    user = (65534, 65534) if root else (os.getuid(), os.getgid())
    place = tempfile.mkdtemp(prefix="wesk-install-rights-")
    try:
        os.chmod(place, 0o755)
        tool = program
        if root and subprocess.run(as_user + [program, "--version"], capture_output=True).returncode != 0:
            # The build is in a folder the other user cannot reach: a copy of the tool where it can.
            tool = os.path.join(place, os.path.basename(program))
            shutil.copy(program, tool)
            os.chmod(tool, 0o755)
        for fault, folder_mode, owner, words, done_ok in [
                ("a folder the user may not write in", 0o555, None, "cannot write in its folder", False),
                ("a panel.cfg its owner alone may write", 0o755, (0, 0), "may be written by its owner only", False),
                ("a folder the user may write in but not list", 0o333, None, "10 gauge lines added", True),
        ]:
            if owner is not None and not root:
                continue  # a file of another user's needs root to make
            folder = os.path.join(place, fault.replace(" ", "_"))
            os.makedirs(folder)
            cfg = os.path.join(folder, "panel.cfg")
            with open(cfg, "wb") as f:
                f.write(original)
            os.chown(cfg, *(owner or user))
            os.chown(folder, *user)
            os.chmod(folder, folder_mode)
            done = subprocess.run(as_user + [tool, "install", cfg], capture_output=True, timeout=300)
            os.chmod(folder, 0o755)
            with open(cfg, "rb") as f:
                now = f.read()
            stderr = done.stderr.decode()
            left = sorted(set(os.listdir(folder)) - {"panel.cfg"})
            if done_ok:
                with open(cfg + ".wesk-backup", "rb") as f:
                    backed_up = f.read() == original
                good = done.returncode == 0 and now.count(b"Wesk_") >= 10 and backed_up and \
                    left == ["panel.cfg.wesk-backup"]
            else:
                good = done.returncode == 1 and now == original and not left and \
                    "panel.cfg is unchanged" in stderr
            if not good or words not in stderr:
                problems.append(f"{fault}: exit {done.returncode}, changed {now != original}, "
                                f"left beside it {left}: {stderr[-300:]}")
    finally:
        shutil.rmtree(place, ignore_errors=True)


# file, how it is saved, the window the gauges go to, what install does.
# The light single's main window gives no height and the airliner's first
# window shown has no free room: the gauges get a pop-up window of their
# own, [Window19], past the 19 each has; where a Wesk line is there
# already, they stay in its window.
CASES = [
    ("c172_main", None, 19, "10 gauge lines added to [Window19] (a new window)"),
    ("c172_main", utf16_crlf, 19, "10 gauge lines added to [Window19] (a new window)"),
    ("c172_main", utf16_unmarked, 19, "10 gauge lines added to [Window19] (a new window)"),
    ("c172_main", old_asi, 0, "9 gauge lines added to [Window00], 1 updated"),
    ("c172_main", old_oat_bare, 0, "9 gauge lines added to [Window00], 1 updated"),
    ("c172_main", old_tit_unnamed, 0, "9 gauge lines added to [Window00], 1 updated"),
    ("b767_fsps", lone_cr, 19, "10 gauge lines added to [Window19] (a new window)"),
    ("jodel_dr1050", None, 0, "10 gauge lines added to [Window00] (a new window)"),
    ("c337_vc", None, 0, "10 gauge lines added to [Window00] (a new window)"),
]

with tempfile.TemporaryDirectory() as work:
    for n, (name, form, window, said) in enumerate(CASES):
        label = f"{name} ({form.__name__ if form else 'as it is'})"
        folder = os.path.join(work, str(n))
        os.makedirs(folder)
        with open(os.path.join(real_panels, name, "panel.cfg"), "rb") as f:
            original = f.read()
        if form:
            original = form(original)
        cfg = os.path.join(folder, "panel.cfg")
        with open(cfg, "wb") as f:
            f.write(original)

        # --dry-run: a diff on standard output, a preview, and the file as it was.
        # (The preview is drawn for the first file alone: each drawing takes seconds in the sanitizer build.)
        preview = os.path.join(folder, "preview.png")
        dry = wesk_panel("install", cfg, "--modules", modules, "--dry-run", *(["--out", preview] if n == 0 else []))
        diff = dry.stdout.decode("utf-8", "replace")
        with open(cfg, "rb") as f:
            unchanged = f.read() == original
        if dry.returncode != 0 or not unchanged or not diff.startswith("--- a/panel.cfg\n+++ b/panel.cfg\n@@ ") \
                or sum(line.startswith("+gauge") for line in diff.splitlines()) - \
                sum(line.startswith("-gauge") for line in diff.splitlines()) != int(said.split()[0]) \
                or os.path.exists(preview) != (n == 0) or glob.glob(os.path.join(folder, "*.wesk-backup*")):
            problems.append(f"{label}: --dry-run: exit {dry.returncode}, file unchanged {unchanged}:\n{diff[:500]}"
                            f"{dry.stderr.decode()[-300:]}")

        done = wesk_panel("install", cfg, "--modules", modules)
        if done.returncode != 0 or said not in done.stderr.decode():
            problems.append(f"{label}: install: exit {done.returncode}: {done.stderr.decode()[-400:]}")
            continue
        with open(cfg, "rb") as f:
            installed = f.read()
        with open(cfg + ".wesk-backup", "rb") as f:
            if f.read() != original:
                problems.append(f"{label}: the backup is not the original")
        # Every old line is there, in order, with its own line end; the new
        # ones are gauge lines (or, for a file without a window, the window).
        old_text, new_text = decoded(original), decoded(installed)
        old_lines, new_lines = old_text.splitlines(keepends=True), new_text.splitlines(keepends=True)
        if original[:2] != installed[:2] or (original.startswith(b"\xff\xfe") != installed.startswith(b"\xff\xfe")):
            problems.append(f"{label}: the encoding's mark changed")
        kept = iter(new_lines)
        missing = [line for line in old_lines if line.rstrip("\r\n") != "" and
                   not any(line == candidate or (line.rstrip("\r\n") == candidate.rstrip("\r\n") and line is
                                                 old_lines[-1]) for candidate in kept)]
        if "updated" not in said and missing:
            problems.append(f"{label}: lines lost or changed: {missing[:3]}")
        ends = {"\r\n" if "\r\n" in old_text else "\r" if "\r" in old_text else "\n"}
        added = [line for line in new_lines if line.lower().startswith("gauge") and "wesk_" in line.lower()]
        if len(added) != 10 or any(not line.endswith(tuple(ends)) and line is not new_lines[-1] for line in added):
            problems.append(f"{label}: {len(added)} Wesk lines, or with other line ends than {ends}: {added[:2]}")
        if "updated" in said and not re.search(UPDATED[form], new_text):
            problems.append(f"{label}: the old Wesk line not updated where it stands: "
                            f"{[l for l in new_lines if 'gauge30' in l.lower()]}")

        # A second install changes nothing, and makes no second backup.
        again = wesk_panel("install", cfg, "--modules", modules)
        with open(cfg, "rb") as f:
            same = f.read() == installed
        if again.returncode != 0 or not same or "nothing changed" not in again.stderr.decode() \
                or os.path.exists(cfg + ".wesk-backup-2"):
            problems.append(f"{label}: second install: exit {again.returncode}, same {same}: "
                            f"{again.stderr.decode()[-300:]}")

        # Drawn after the install: no error, every Wesk gauge on the panel (not a placeholder).
        picture = os.path.join(folder, "panel.png")
        drawn = wesk_panel("render", cfg, "--modules", modules, "--window", str(window), "--out", picture)
        stderr = drawn.stderr.decode()
        if drawn.returncode != 0 or any(w + "." in stderr for w in WESK):
            problems.append(f"{label}: render after install: exit {drawn.returncode}: {stderr[-400:]}")
        else:
            with open(picture, "rb") as f:
                width, height, rows = read_png(f.read())
            if width < 100 or height < 100:
                problems.append(f"{label}: the window drawn is {width} x {height}")

    # Once installed, the gauges are the pilot's: a moved or resized one
    # stays where it was put, and the gauges stay in the window that holds
    # them; --at lays them out anew, and --window elsewhere is refused.
    with open(os.path.join(real_panels, "c172_main", "panel.cfg"), "rb") as f:
        c172 = f.read()
    folder = os.path.join(work, "placed")
    os.makedirs(folder)
    cfg = os.path.join(folder, "panel.cfg")
    asi = re.compile(rb"\ngauge(\d+)=Wesk_ASI!Wesk_ASI, [^\n]*\n")
    # (what is done first, whether the ASI is then moved by hand, what is run
    # next, its exit, its words, and where the ASI stands after: None for
    # the file as it was before this last run)
    for label, first, moved, then, exit, words, asi_after in [
            ("a gauge moved by hand, install again", [], True, [], 0, "nothing changed", None),
            ("a gauge moved by hand, install --at", [], True, ["--at", "0,0"], 0, "1 updated", b"24, 24, 248"),
            ("installed into [Window01], install again", ["--window", "01"], False, [], 0,
             "the gauges are in [Window01] already; nothing changed", None),
            ("installed into [Window00], install --window 01", ["--window", "00"], False, ["--window", "01"], 1,
             "the gauges are in [Window00] (line ", None),
    ]:
        with open(cfg, "wb") as f:
            f.write(c172)
        for old in glob.glob(cfg + ".wesk-backup*"):
            os.remove(old)
        wesk_panel("install", cfg, *first)
        with open(cfg, "rb") as f:
            placed = f.read()
        if moved:
            placed = asi.sub(lambda m: b"\ngauge" + m.group(1) + b"=Wesk_ASI!Wesk_ASI, 700, 400, 120\n", placed)
            with open(cfg, "wb") as f:
                f.write(placed)
        done = wesk_panel("install", cfg, *then)
        with open(cfg, "rb") as f:
            now = f.read()
        line = asi.search(now)
        where = now == placed if asi_after is None else line is not None and asi_after in line.group(0)
        if done.returncode != exit or words not in done.stderr.decode() or not where or \
                now.count(b"Wesk_ASI!") != 1:
            problems.append(f"{label}: exit {done.returncode}, the ASI line {line.group(0) if line else None}, "
                            f"unchanged {now == placed}: {done.stderr.decode()[-300:]}")

    # Six installs of one file at once: one adds the gauges; each other
    # finds them there, finds the file changed under it or busy, and
    # changes nothing. None claims a change that is lost, and every backup
    # is the original.
    folder = os.path.join(work, "at_once")
    os.makedirs(folder)
    cfg = os.path.join(folder, "panel.cfg")
    with open(cfg, "wb") as f:
        f.write(c172)
    with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        runs = list(pool.map(lambda _: wesk_panel("install", cfg), range(6)))
    said = [r.stderr.decode() for r in runs]
    added = [t for t in said if "10 gauge lines added" in t]
    others_fine = all("10 gauge lines added" in t or "nothing changed" in t or "changed while install ran" in t
                      or "another install is running on it" in t or "is unchanged" in t for t in said)
    with open(cfg, "rb") as f:
        now = f.read()
    backups = sorted(os.listdir(folder))
    backed_up = all(open(os.path.join(folder, b), "rb").read() == c172 for b in backups if b != "panel.cfg")
    if len(added) != 1 or not others_fine or now.count(b"Wesk_ASI!") != 1 or "panel.cfg.wesk-backup" not in backups \
            or not all(b == "panel.cfg" or b.startswith("panel.cfg.wesk-backup") for b in backups) or not backed_up:
        problems.append(f"six installs at once: {len(added)} added, {now.count(b'Wesk_ASI!')} sets in the file, "
                        f"beside it {backups}: {[t[-120:] for t in said]}")

    # A variant's panel.cfg that is an alias of another's: install writes no
    # second panel into it, and says where the gauges go instead.
    alias = os.path.join(work, "alias.cfg")
    with open(alias, "wb") as f:
        f.write(b"[fltsim]\r\nalias=C172\\panel\r\n")
    done = wesk_panel("install", alias)
    with open(alias, "rb") as f:
        kept = f.read() == b"[fltsim]\r\nalias=C172\\panel\r\n"
    if done.returncode != 1 or not kept or "alias.cfg:2: this panel.cfg is an alias (alias=C172\\panel): the " \
            "simulator draws the panel.cfg it names, so install into that one" not in done.stderr.decode() \
            or glob.glob(alias + ".*"):
        problems.append(f"install into an alias: exit {done.returncode}, kept {kept}: {done.stderr.decode()[-300:]}")

    # A file the reader finds errors in: each told on a line of its own with
    # its line, then that nothing changed; the file is as it was.
    broken = os.path.join(work, "broken.cfg")
    text = b"[Window Titles]\r\nWindow00=Main\r\n[Window00]\r\nsize_mm=0\r\ngauge00=a!b, x, 0\r\n[Window"
    with open(broken, "wb") as f:
        f.write(text)
    done = wesk_panel("install", broken)
    with open(broken, "rb") as f:
        kept = f.read() == text
    expected = ["wesk-panel: broken.cfg:4: size_mm width '0' is not a positive whole number",
                "wesk-panel: broken.cfg:5: x 'x' is not a whole number",
                "wesk-panel: broken.cfg:6: a section header ends with ']': '[Window'",
                "wesk-panel: broken.cfg: the file has errors, told above; nothing changed"]
    told = [line.replace(work + os.sep, "") for line in done.stderr.decode().splitlines()]
    if done.returncode != 1 or not kept or told != expected or glob.glob(broken + ".*"):
        problems.append(f"install into a file with errors: exit {done.returncode}, kept {kept}: {told}")

    # Faults: the original stays byte-identical and the message says so.
    with open(os.path.join(real_panels, "c172_main", "panel.cfg"), "rb") as f:
        original = f.read()
    for fault, limit, mode, words in [
            ("a read-only file", None, 0o444, "is read-only; "),
            ("a full disk at the backup", len(original) // 2, 0o644, "is unchanged (its backup could not be written)"),
            ("a full disk at the replace", len(original) + 50, 0o644, "is unchanged; its backup is "),
    ]:
        if limit is not None and any(emulator):
            # Under the emulator a file size limit reaches its server too, which it
            # does not survive; the writing code is the native build's, tested there.
            continue
        folder = os.path.join(work, fault.replace(" ", "_"))
        os.makedirs(folder)
        cfg = os.path.join(folder, "panel.cfg")
        with open(cfg, "wb") as f:
            f.write(original)
        os.chmod(cfg, mode)
        done = wesk_panel("install", cfg, "--modules", modules, limit=limit)
        with open(cfg, "rb") as f:
            same = f.read() == original
        left = sorted(set(os.listdir(folder)) - {"panel.cfg", "panel.cfg.wesk-backup"})
        if done.returncode != 1 or not same or words not in done.stderr.decode() or left:
            problems.append(f"{fault}: exit {done.returncode}, original kept {same}, left behind {left}: "
                            f"{done.stderr.decode()[-300:]}")

    # Faults of a user's rights, as a user without root's meets them: a
    # folder the user may not write in (the backup cannot be made), a
    # panel.cfg whose mode lets its owner alone write it, each left as it
    # was with a word on what to do; a folder the user may write in but not
    # list is no fault. (Natively: the emulator runs only in a prefix of its
    # user's own; its build's writing code is the same.)
    if not any(emulator):
        unprivileged_faults(original)

    # A panel.cfg that is a link to another aircraft's: the file it names
    # is changed and backed up beside itself; the link stays as it was.
    # (Under the emulator too: it shows the Win32 build no link, but opens
    # the file it names.)
    shared = os.path.join(work, "shared")
    aircraft = os.path.join(work, "aircraft")
    os.makedirs(shared)
    os.makedirs(aircraft)
    target = os.path.join(shared, "panel.cfg")
    with open(target, "wb") as f:
        f.write(original)
    link = os.path.join(aircraft, "panel.cfg")
    os.symlink(os.path.join("..", "shared", "panel.cfg"), link)
    done = wesk_panel("install", link, "--modules", modules)
    with open(target, "rb") as f:
        changed = f.read()
    backup = os.path.join(shared, "panel.cfg.wesk-backup")
    backed_up = os.path.exists(backup) and open(backup, "rb").read() == original
    still_link = os.path.islink(link) and os.readlink(link) == os.path.join("..", "shared", "panel.cfg")
    if done.returncode != 0 or not still_link \
            or changed.count(b"Wesk_") < 10 or not backed_up or os.listdir(aircraft) != ["panel.cfg"]:
        problems.append(f"install through a link: exit {done.returncode}, still a link {still_link}, "
                        f"target changed {changed != original}, backed up beside it {backed_up}, "
                        f"beside the link {os.listdir(aircraft)}: {done.stderr.decode()[-300:]}")

    # --gauges-dir: the ten .gau files copied; another file of a name kept unless --force.
    source = os.path.join(work, "gau")
    os.makedirs(source)
    for w in WESK:
        with open(os.path.join(source, w + ".gau"), "wb") as f:
            f.write(b"MZ " + w.encode())
    gauges = os.path.join(work, "Gauges")
    os.makedirs(gauges)
    with open(os.path.join(gauges, "Wesk_TIT.gau"), "wb") as f:
        f.write(b"someone else's")
    cfg = os.path.join(work, "gauges.cfg")
    shutil.copy(os.path.join(real_panels, "c172_main", "panel.cfg"), cfg)
    refused = wesk_panel("install", cfg, "--modules", source, "--gauges-dir", gauges)
    with open(os.path.join(gauges, "Wesk_TIT.gau"), "rb") as f:
        kept = f.read() == b"someone else's"
    with open(cfg, "rb") as f:
        cfg_kept = f.read() == original
    if refused.returncode != 1 or not kept or not cfg_kept or len(os.listdir(gauges)) != 1 \
            or "--force replaces it" not in refused.stderr.decode():
        problems.append(f"--gauges-dir over another file: exit {refused.returncode}, kept {kept}, "
                        f"panel.cfg kept {cfg_kept}: {refused.stderr.decode()[-300:]}")
    forced = wesk_panel("install", cfg, "--modules", source, "--gauges-dir", gauges, "--force")
    copied = sorted(os.listdir(gauges))
    if forced.returncode != 0 or copied != sorted(w + ".gau" for w in WESK):
        problems.append(f"--gauges-dir --force: exit {forced.returncode}, {copied}: {forced.stderr.decode()[-300:]}")
    with open(os.path.join(gauges, "Wesk_TIT.gau"), "rb") as f:
        if f.read() != b"MZ Wesk_TIT":
            problems.append("--force did not replace the other Wesk_TIT.gau")

    # One folder for both: --modules names the folder of the .gau files
    # (dist/, the Win32 build's modules), which install copies from and whose
    # gauges its preview runs; the native tool, which cannot run a .gau, runs
    # its own build's in the preview.
    dist = os.path.join(work, "dist")
    os.makedirs(dist)
    for w in WESK:
        if program.endswith(".exe"):
            shutil.copy(os.path.join(modules, w + ".gau"), dist)
        else:
            with open(os.path.join(dist, w + ".gau"), "wb") as f:
                f.write(b"MZ " + w.encode())
    gauges = os.path.join(work, "Gauges one folder")
    os.makedirs(gauges)
    cfg = os.path.join(work, "one_folder.cfg")
    shutil.copy(os.path.join(real_panels, "c172_main", "panel.cfg"), cfg)
    preview = os.path.join(work, "one_folder.png")
    dry = wesk_panel("install", cfg, "--modules", dist, "--dry-run", "--out", preview)
    not_run = [w for w in WESK if re.search(w + r"\.(so|gau)\b[^\n]*placeholder", dry.stderr.decode())]
    if dry.returncode != 0 or not os.path.exists(preview) or not_run:
        problems.append(f"--modules DIR of .gau files, preview: exit {dry.returncode}, drawn {os.path.exists(preview)}, "
                        f"not run {not_run}: {dry.stderr.decode()[-400:]}")
    done = wesk_panel("install", cfg, "--modules", dist, "--gauges-dir", gauges)
    same = all(open(os.path.join(gauges, w + ".gau"), "rb").read() == open(os.path.join(dist, w + ".gau"), "rb").read()
               for w in WESK if os.path.exists(os.path.join(gauges, w + ".gau")))
    if done.returncode != 0 or sorted(os.listdir(gauges)) != sorted(w + ".gau" for w in WESK) or not same:
        problems.append(f"--modules DIR of .gau files, copy: exit {done.returncode}, {sorted(os.listdir(gauges))}, "
                        f"same bytes {same}: {done.stderr.decode()[-300:]}")

# A pop-up listed first (a radio's, visible=0) is the first window, where the
# gauges go in the first window that is shown instead, and install says so;
# says nothing of the kind when the first window is shown or --window is given.
with tempfile.TemporaryDirectory() as work:
    popup = ("[Window Titles]\r\nWindow00=GNS430\r\nWindow01=Main Panel\r\n\r\n[Window00]\r\nsize_mm=500,520\r\n"
             "visible=0\r\ngauge00=GNS!GNS430, 0, 0, 500\r\n\r\n[Window01]\r\nsize_mm=1024,600\r\nvisible=1\r\n")
    for text, arguments, told in [
        (popup, [], True),
        (popup, ["--window", "00"], False),
        (popup.replace("visible=0", "visible=1"), [], False),
    ]:
        cfg = os.path.join(work, "popup.cfg")
        with open(cfg, "w", encoding="ascii", newline="") as f:
            f.write(text)
        done = wesk_panel("install", cfg, "--modules", modules, "--dry-run", *arguments)
        said = done.stderr.decode()
        expected = ('[Window00] "GNS430" is a pop-up (visible=0), hidden until it is opened: the gauges go in '
                    '[Window01] "Main Panel", the first window that is shown (--window 00 puts them there)')
        if done.returncode != 0 or (expected in said) != told or \
                (told and not re.search(r"\n \[Window01\]\r?\n( [^\n]*\n)*\+gauge00=Wesk_ASI", done.stdout.decode())):
            problems.append(f"pop-up first {arguments}: exit {done.returncode}, told {expected in said}, "
                            f"expected {told}: {said[-300:]}")

# A panel of virtual cockpits whose [Window Titles] names a Window00 that
# has no section: the new window takes that title, and no second
# Window00= line is written.
with tempfile.TemporaryDirectory() as work:
    cfg = os.path.join(work, "titled.cfg")
    with open(cfg, "w", encoding="ascii", newline="") as f:
        f.write("[Window Titles]\r\nWindow00=Old Main\r\n\r\n[VCockpit01]\r\nsize_mm=512,512\r\ntexture=$x\r\n"
                "gauge00=a!b, 0, 0, 10, 10\r\n")
    done = wesk_panel("install", cfg, "--modules", modules)
    with open(cfg, encoding="ascii", newline="") as f:
        titles = [line for line in f.read().splitlines() if line.lower().startswith("window00=")]
    render = wesk_panel("render", cfg, "--modules", modules, "--out", os.path.join(work, "titled.png"))
    if done.returncode != 0 or titles != ["Window00=Old Main"] or b"second title" in render.stderr:
        problems.append(f"a title with no window: exit {done.returncode}, titles {titles}: "
                        f"{render.stderr.decode()[-300:]}")

# A window that ends the file, in a Wesk line without a line end: the line
# is updated where it stands and given a line end, and the lines added
# after it are lines of their own, the last without one, as the file's was.
with tempfile.TemporaryDirectory() as work:
    cfg = os.path.join(work, "last.cfg")
    with open(cfg, "wb") as f:
        f.write(b"[Window Titles]\r\nWindow00=Main\r\n\r\n[Window00]\r\nsize_mm=1280,524\r\n"
                b"gauge00=wesk_asi!Wesk_ASI, 1, 1, 50 ; mine")
    done = wesk_panel("install", cfg, "--modules", modules)
    with open(cfg, "rb") as f:
        lines = f.read().split(b"\r\n")
    again = wesk_panel("install", cfg, "--modules", modules)
    if done.returncode != 0 or lines[5] != b"gauge00=Wesk_ASI!Wesk_ASI, 1, 1, 50 ; mine" or len(lines) != 15 or \
            not all(re.fullmatch(rb"gauge0\d=Wesk_\w+!Wesk\w*, \d+, \d+, \d+", line) for line in lines[6:]) or \
            again.returncode != 0 or "nothing changed" not in again.stderr.decode():
        problems.append(f"a Wesk line without a line end ending the file: exit {done.returncode}, {lines[4:8]}: "
                        f"{done.stderr.decode()[-300:]}{again.stderr.decode()[-300:]}")

for p in problems:
    print(p)
sys.exit(1 if problems else 0)
