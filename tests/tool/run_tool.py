"""Runs wesk-panel (or any program) as subprocess.run(capture_output=True)
does, but with standard error through a temporary file: under the
emulator, the helper processes the first program starts inherit a pipe
given as standard error and hold it open for seconds after the program
has ended, which a pipe reader waits out on every run."""
import subprocess
import tempfile


def run(arguments, text=False, **more):
    with tempfile.TemporaryFile() as stderr:
        done = subprocess.run(arguments, stdout=subprocess.PIPE, stderr=stderr, **more)
        stderr.seek(0)
        done.stderr = stderr.read()
    if text:
        # As subprocess's text mode: universal line ends (the Win32 build's standard error is CRLF).
        done.stdout, done.stderr = (b.decode("utf-8", "replace").replace("\r\n", "\n").replace("\r", "\n")
                                    for b in (done.stdout, done.stderr))
    return done
