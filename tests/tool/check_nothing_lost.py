#!/usr/bin/env python3
"""Nothing a user does locks him out or leaves litter:

- an install lock left by an install that was killed (a file naming a
  process that no longer runs) is taken over with one line, and of
  several installs that find it at once exactly one takes it over;
  natively a lock another install holds is refused, naming its process;
- a run stopped by SIGINT (natively also SIGTERM and SIGHUP) removes every
  temporary file and the frames folder it made, leaves the old outputs as
  they were, and ends with 128 and the signal's number and one line (under
  Wine SIGINT reaches wesk-panel.exe as the console's Ctrl-C);
- a later run removes the temporaries of ours whose process is gone, and
  no other file;
- install tells a panel.cfg it may not write before it copies a module;
- what can be known before a run is told before it: an animation of a
  scenario that asks for no frames is refused before the first update;
- a trace is not lost to a picture that fails: the run goes on, the trace
  is kept whole, and the message says so (a file size limit stands for a
  full disk).

    check_interrupts.py MODULE_DIR SUFFIX WESK_PANEL SHIPPED_PANEL [EMULATOR]
"""
import concurrent.futures
import fcntl
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import time

from run_tool import run as run_tool

module_dir, suffix, program, shipped, *rest = sys.argv[1:]
emulator = rest[0].split(";") if rest and rest[0] else []
windows = suffix == ".gau"
failures = []
GONE = 99999999  # no process has this number
MARK = ".wesk-win-" if windows else ".wesk-"


def wesk_panel(folder, *arguments):
    return run_tool(emulator + [program, *arguments], cwd=folder, text=True, timeout=300)


def littered(folder):
    return sorted(os.path.relpath(os.path.join(d, f), folder) for d, _, files in os.walk(folder)
                  for f in files if f.endswith(".tmp") or f.endswith(".wesk-install-lock"))


with open(shipped, "rb") as f:
    panel_bytes = f.read()
# A panel of the aircraft's own, with room for the gauges.
OWN = (b"[Window Titles]\r\nWindow00=Main Panel\r\n\r\n[Window00]\r\nsize_mm=1024,768\r\n"
       b"gauge00=Cessna!Clock, 900, 700\r\n")

# ---- a stale lock
with tempfile.TemporaryDirectory() as folder:
    cfg = os.path.join(folder, "panel.cfg")
    with open(cfg, "wb") as f:
        f.write(OWN)
    with open(cfg + ".wesk-install-lock", "w") as f:
        f.write(f"{GONE}\n")
    done = wesk_panel(folder, "install", "panel.cfg")
    with open(cfg, "rb") as f:
        now = f.read()
    said = f"panel.cfg.wesk-install-lock: taken over from an install that was stopped before it ended " \
           f"(process {GONE}, gone)"
    if done.returncode != 0 or said not in done.stderr or now.count(b"Wesk_ASI!") != 1 or littered(folder):
        failures.append(f"a stale lock: exit {done.returncode}, {now.count(b'Wesk_ASI!')} ASI lines, "
                        f"left {littered(folder)}: {done.stderr[-400:]!r}")

# ---- several installs finding the same stale lock at once
with tempfile.TemporaryDirectory() as folder:
    cfg = os.path.join(folder, "panel.cfg")
    with open(cfg, "wb") as f:
        f.write(OWN)
    with open(cfg + ".wesk-install-lock", "w") as f:
        f.write(f"{GONE}\n")
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        runs = list(pool.map(lambda _: wesk_panel(folder, "install", "panel.cfg"), range(4)))
    took = sum("taken over from an install" in r.stderr for r in runs)
    added = sum("10 gauge lines added" in r.stderr for r in runs)
    others = all(r.returncode == 0 or "another install is running on it" in r.stderr
                 or "changed while install ran" in r.stderr for r in runs)
    with open(cfg, "rb") as f:
        now = f.read()
    if took != 1 or added != 1 or not others or now.count(b"Wesk_ASI!") != 1 or littered(folder):
        failures.append(f"four installs and a stale lock: {took} took it over, {added} added, "
                        f"{now.count(b'Wesk_ASI!')} ASI lines, left {littered(folder)}: "
                        f"{[r.stderr[-160:] for r in runs]}")

# ---- a lock another install holds (natively: the test holds it as install does)
if not windows:
    with tempfile.TemporaryDirectory() as folder:
        cfg = os.path.join(folder, "panel.cfg")
        with open(cfg, "wb") as f:
            f.write(OWN)
        with open(cfg + ".wesk-install-lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            lock.write(f"{os.getpid()}\n")
            lock.flush()
            done = wesk_panel(folder, "install", "panel.cfg")
            with open(cfg, "rb") as f:
                kept = f.read() == OWN
            if done.returncode != 1 or f"another install is running on it (process {os.getpid()})" \
                    not in done.stderr or not kept:
                failures.append(f"a lock held: exit {done.returncode}, kept {kept}: {done.stderr[-300:]!r}")
        os.remove(cfg + ".wesk-install-lock")  # as the holder would

# ---- interrupts
SCENARIO = "panel panel.cfg\nrate 18\nframes every 1\nat 0 set airspeed=100\nat 20000 end\n"
signals = [signal.SIGINT] if windows else [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]
for sent in signals:
    name = signal.Signals(sent).name
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "panel.cfg"), "wb") as f:
            f.write(panel_bytes)
        with open(os.path.join(folder, "x.scenario"), "w") as f:
            f.write(SCENARIO)
        old = {"x.trace": b"an old trace\n", "x.png": b"an old picture\n"}
        for file, data in old.items():
            with open(os.path.join(folder, file), "wb") as f:
                f.write(data)
        with tempfile.TemporaryFile() as err:
            process = subprocess.Popen(emulator + [program, "run", "x.scenario", "--modules", module_dir, "--trace",
                                                   "x.trace", "--animation", "x.png", "--frames", "frames", "--quiet"],
                                       cwd=folder, stdout=subprocess.DEVNULL, stderr=err)
            # Once the run is under way: its temporaries and frames are there.
            deadline = time.monotonic() + 120
            while time.monotonic() < deadline and process.poll() is None:
                if len(littered(folder)) >= 3:
                    break
                time.sleep(0.1)
            started = littered(folder)
            process.send_signal(sent)
            try:
                status = process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                process.kill()
                status = "none (it went on)"
            err.seek(0)
            said = err.read().decode("utf-8", "replace")
        kept = all(open(os.path.join(folder, f), "rb").read() == data for f, data in old.items())
        line = f"wesk-panel: interrupted ({'Ctrl-C' if windows else name}): stopped before it finished; " \
               f"its temporary files are removed"
        if status != 128 + sent or line not in said or littered(folder) or os.path.exists(
                os.path.join(folder, "frames")) or not kept or len(started) < 3:
            failures.append(f"{name}: exit {status}, temporaries when sent {started}, left {littered(folder)}, "
                            f"frames folder {os.path.exists(os.path.join(folder, 'frames'))}, old outputs kept "
                            f"{kept}: {said[-300:]!r}")

# ---- a later run removes what a stopped one left, and nothing else
with tempfile.TemporaryDirectory() as folder:
    with open(os.path.join(folder, "panel.cfg"), "wb") as f:
        f.write(panel_bytes)
    with open(os.path.join(folder, "x.scenario"), "w") as f:
        f.write("panel panel.cfg\nat 0 set airspeed=100\nat 3 end\n")
    left = [f".x.trace{MARK}{GONE}-1.tmp", f".frame-000002.png{MARK}{GONE}-7.tmp", f".x.trace.{GONE}-3.tmp"]
    others = [f".other.png.{GONE}-1.tmp", f"notes{MARK}{GONE}-1.tmp", ".x.trace.wesk-abc-1.tmp"]
    if not windows:
        others.append(f".x.trace{MARK}{os.getpid()}-1.tmp")  # a run still going
    for name in left + others:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b"half a file")
    done = wesk_panel(folder, "run", "x.scenario", "--modules", module_dir, "--trace", "x.trace", "--quiet")
    there = set(os.listdir(folder))
    if done.returncode != 0 or any(n in there for n in left) or not all(n in there for n in others) or \
            "removed 3 temporary files that a stopped run left" not in done.stderr:
        failures.append(f"a later run: exit {done.returncode}, left {sorted(n for n in there if n in left)}, "
                        f"others gone {sorted(n for n in others if n not in there)}: {done.stderr[-300:]!r}")

# ---- install finds a panel.cfg it may not write before it copies a module
with tempfile.TemporaryDirectory() as folder:
    cfg = os.path.join(folder, "panel.cfg")
    with open(cfg, "wb") as f:
        f.write(OWN)
    os.chmod(cfg, 0o444)
    source, gauges = os.path.join(folder, "source"), os.path.join(folder, "Gauges")
    os.makedirs(source)
    os.makedirs(gauges)
    for module in ("Wesk_Oil_Pressure", "Wesk_Oil_Temp", "Wesk_TIT", "Wesk_Torque", "Wesk_RPM", "Wesk_Fuel_Qty",
                   "Wesk_Tank_Switch", "Wesk_ASI", "Wesk_OAT", "Wesk_Flaps"):
        with open(os.path.join(source, module + ".gau"), "wb") as f:
            f.write(b"MZ a module's bytes")
    done = wesk_panel(folder, "install", "panel.cfg", "--modules", "source", "--gauges-dir", "Gauges")
    with open(cfg, "rb") as f:
        kept = f.read() == OWN
    if done.returncode != 1 or "panel.cfg: is read-only; " not in done.stderr or not kept or os.listdir(gauges):
        failures.append(f"install into a read-only panel.cfg: exit {done.returncode}, kept {kept}, copied "
                        f"{os.listdir(gauges)}: {done.stderr[-300:]!r}")

# ---- told before the run: an animation of no frames
with tempfile.TemporaryDirectory() as folder:
    with open(os.path.join(folder, "panel.cfg"), "wb") as f:
        f.write(panel_bytes)
    with open(os.path.join(folder, "x.scenario"), "w") as f:
        f.write("panel panel.cfg\nat 0 set airspeed=100\nat 2000 end\n")
    with open(os.path.join(folder, "x.trace"), "wb") as f:
        f.write(b"an old trace\n")
    done = wesk_panel(folder, "run", "x.scenario", "--modules", module_dir, "--trace", "x.trace",
                      "--animation", "x.png")
    with open(os.path.join(folder, "x.trace"), "rb") as f:
        kept = f.read() == b"an old trace\n"
    if done.returncode != 1 or "update 0 of" in done.stderr or not kept or \
            "x.png: the scenario asks for no frames (frames every TIME, or a frame step)" not in done.stderr:
        failures.append(f"an animation of no frames: exit {done.returncode}, old trace kept {kept}: "
                        f"{done.stderr[-300:]!r}")


# ---- a picture that fails keeps the trace
def limited(size):
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past the limit fails instead
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return apply


with tempfile.TemporaryDirectory() as folder:
    with open(os.path.join(folder, "panel.cfg"), "wb") as f:
        f.write(panel_bytes)
    with open(os.path.join(folder, "x.scenario"), "w") as f:
        f.write("panel panel.cfg\nframes every 1\nat 0 set airspeed=0\nat 0 ramp airspeed=150 over 60\nat 60 end\n")
    with open(os.path.join(folder, "x.png"), "wb") as f:
        f.write(b"an old picture\n")
    # The trace (a few hundred bytes an update) fits; the animation (a panel an update) does not.
    with tempfile.TemporaryFile() as err:
        done = subprocess.run(emulator + [program, "run", "x.scenario", "--modules", module_dir, "--trace", "x.trace",
                                          "--animation", "x.png", "--quiet"],
                              cwd=folder, stdout=subprocess.DEVNULL, stderr=err, preexec_fn=limited(400_000),
                              timeout=300)
        err.seek(0)
        said = err.read().decode("utf-8", "replace")
    trace = open(os.path.join(folder, "x.trace")).read() if os.path.exists(os.path.join(folder, "x.trace")) else ""
    with open(os.path.join(folder, "x.png"), "rb") as f:
        picture_kept = f.read() == b"an old picture\n"
    whole = trace.count("\n") == 2 + 61 and trace.splitlines()[-1].startswith("60 ")
    if done.returncode != 1 or not whole or not picture_kept or littered(folder) or \
            not re.search(r"x\.png: cannot write it \(.*\); the trace is kept, whole: x\.trace", said):
        failures.append(f"a picture that fails: exit {done.returncode}, trace whole {whole} "
                        f"({trace.count(chr(10))} lines), old picture kept {picture_kept}, left {littered(folder)}: "
                        f"{said[-300:]!r}")

for failure in failures:
    print(failure)
print(f"{len(failures)} failures ({'win32' if windows else 'native'})")
sys.exit(1 if failures else 0)
