#!/usr/bin/env python3
"""wesk-panel.exe opened from the desktop, in a console of its own (Wine
gives it one when it is started alone on a terminal): with no command it
says what it is and how to start, and the console stays until a key is
pressed. Started from a command prompt, which shares its console, or with
its output in a pipe, an empty command line is the usage error it always
was.

    check_desktop_start.py WESK_PANEL EMULATOR
"""
import os
import pty
import select
import subprocess
import sys

program, *emulator = sys.argv[1:]
emulator = [e for e in emulator if e]
failures = []


def read_until(fd, words, pid):
    """What the terminal shows until `words` appear or the program ends."""
    shown = b""
    while words not in shown:
        ready, _, _ = select.select([fd], [], [], 120)
        if not ready:
            break
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # the program ended and the terminal closed
            break
        if not chunk:
            break
        shown += chunk
    return shown.decode("utf-8", "replace").replace("\r", "")


def on_terminal(command):
    """Starts `command` on a terminal of its own: its pid and the terminal."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)
    return pid, fd


# Alone in its console: the words, then it waits for the key.
pid, fd = on_terminal(emulator + [program])
shown = read_until(fd, b"Press a key to close this window.", pid)
for words in ["the tool of the Wesk turbine single panel's gauges", "command prompt",
              'wesk-panel.exe install "...\\Panel\\panel.cfg" --dry-run --out preview.png', "--help lists every command",
              "INSTALL.txt", "panel.html", "Press a key to close this window."]:
    if words not in shown:
        failures.append(f"alone in its console: {words!r} not shown in {shown!r}")
# Still there a while after its last words: a program that did not wait
# would have closed the terminal by then.
still, _, _ = select.select([fd], [], [], 3)
ended = False
if still:
    try:
        ended = not os.read(fd, 4096)
    except OSError:
        ended = True
if ended:
    failures.append("alone in its console: it ended before a key was pressed, taking its words with it")
else:
    os.write(fd, b" ")
    _, status = os.waitpid(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        failures.append(f"alone in its console: exit {os.waitstatus_to_exitcode(status)} after the key, not 0")
os.close(fd)

# From a command prompt, which shares the console: the usage error, at once.
if emulator:
    pid, fd = on_terminal(emulator + ["cmd", "/c", program])
    shown = read_until(fd, b"\x00never", pid)
    _, status = os.waitpid(pid, 0)
    if "no command given" not in shown or "Press a key" in shown or os.waitstatus_to_exitcode(status) != 2:
        failures.append(f"from a command prompt: exit {os.waitstatus_to_exitcode(status)}, shown {shown!r}")
    os.close(fd)

# Its output in a pipe: the usage error.
done = subprocess.run(emulator + [program], stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
if done.returncode != 2 or b"no command given" not in done.stderr or b"Press a key" in done.stdout:
    failures.append(f"in a pipe: exit {done.returncode}, {done.stdout!r} {done.stderr!r}")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
