"""The form of the malformed-input tables beside this file: one file per
reader, each a list ROWS of Row. check_malformed_inputs.py runs every row
in a folder of its own and checks that the tool refuses it cleanly."""
import dataclasses


@dataclasses.dataclass
class Fifo:
    """A named pipe that nobody writes to."""


@dataclasses.dataclass
class Device:
    """A character device node like the system's /dev/null, made in the
    row's own folder (only root can make one; the row is skipped otherwise)."""


@dataclasses.dataclass
class Folder:
    """An empty folder where a file is expected."""


@dataclasses.dataclass
class Link:
    """A symbolic link to `target` (e.g. /dev/zero)."""
    target: str


@dataclasses.dataclass
class ReadOnly:
    """A file of these bytes with mode 0444: nobody may write it."""
    content: bytes


@dataclasses.dataclass
class Copy:
    """A copy of a file of the build or the source: "{modules}/Wesk_Flaps{suffix}",
    "{source}/art/shared/round_gauge/0x1000.bmp"."""
    source: str


@dataclasses.dataclass
class Row:
    # The input, as a reader of the table would name it.
    input: str
    # The files of the row's folder: name -> text, bytes, Fifo(), Device(),
    # Folder(), Link(target), ReadOnly(bytes) or Copy(source); a name may
    # hold "{suffix}". Each must be as it was after the run: the same bytes
    # (and mode), still a FIFO, a device, a folder or a link.
    files: dict
    # wesk-panel's arguments; "{modules}" is the build's module folder,
    # "{planted}" the folder of the modules with planted faults, "{suffix}"
    # the module files' extension, "{source}" the source tree.
    run: list
    # A regular expression that standard error must contain.
    message: str
    # 1 for an input refused, 2 for a command line refused.
    exit: int = 1
    # Files the command would write: each exists before the run with old
    # contents that must be left as they were. Taken from --out, --trace,
    # --report, --animation and --sheet when not given.
    outputs: list = None
    # A limit in bytes on the size of any file the command writes (a full
    # disk, as the command meets it), or None.
    file_size_limit: int = None
    # Variables set in the command's environment.
    environment: dict = None
    # Rows that only one build can show: "native" or "win32".
    only: str = None
