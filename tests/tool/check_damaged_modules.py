#!/usr/bin/env python3
"""Every command survives a damaged module: real modules of the build with
one part of their file damaged (a table of mutations: headers, directories,
import, export, resource and relocation tables, the native modules'
bitmaps table), each loaded by inspect, by a panel's render and by run.
inspect ends with one line naming the module and what is wrong, exit 1; a
panel draws the module as a "damaged" placeholder with one warning and
draws the rest (exit 0), and --strict makes it an error. Never a crash, a
sanitizer's report, the system loader's own message or a hang.

    check_damaged_modules.py MODULE_DIR SUFFIX WESK_PANEL [EMULATOR]
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

from run_tool import run as run_tool

module_dir, suffix, program, *rest = sys.argv[1:]
emulator = rest[0].split(";") if rest and rest[0] else []
windows = suffix == ".gau"
failures = []


# ------------------------------------------------------------------ PE

class Pe:
    def __init__(self, data):
        self.data = data
        self.lfanew = struct.unpack_from("<I", data, 0x3C)[0]
        self.optional = self.lfanew + 24
        count = struct.unpack_from("<H", data, self.lfanew + 6)[0]
        table = self.optional + struct.unpack_from("<H", data, self.lfanew + 20)[0]
        self.sections = [(table + 40 * i,) + struct.unpack_from("<IIII", data, table + 40 * i + 8)
                         for i in range(count)]  # header offset, virtual size, rva, raw size, raw offset

    def directory(self, index):
        """The file offset of directory `index`'s entry, its rva and size."""
        at = self.optional + 96 + 8 * index
        return (at,) + struct.unpack_from("<II", self.data, at)

    def offset(self, rva):
        for _, size, start, raw_size, raw in self.sections:
            if start <= rva < start + max(size, raw_size):
                return raw + rva - start
        raise ValueError(hex(rva))


def pe_import_list_end(data):
    # The empty entry that ends Wesk_Fuel_Qty.gau's import list: its name's
    # high byte 00 -> 10 (file offset 0x3237 in the build of the day it was found).
    pe = Pe(data)
    at = pe.offset(pe.directory(1)[1])
    while struct.unpack_from("<I", data, at + 12)[0] != 0:
        at += 20
    data[at + 15] = 0x10


def pe_export_far(data):
    pe = Pe(data)
    struct.pack_into("<I", data, pe.directory(0)[0], 0xFFFFF000)


def pe_import_name_outside(data):
    pe = Pe(data)
    struct.pack_into("<I", data, pe.offset(pe.directory(1)[1]) + 12, 0x7FFFFFF0)


def pe_routine_name_outside(data):
    pe = Pe(data)
    names = struct.unpack_from("<I", data, pe.offset(pe.directory(1)[1]))[0]
    struct.pack_into("<I", data, pe.offset(names), 0x7FFFFF00)


def pe_resource_outside(data):
    pe = Pe(data)
    root = pe.offset(pe.directory(2)[1])
    at = root
    for _ in range(3):  # type, name, language: the first entry of each
        target = struct.unpack_from("<I", data, at + 16 + 4)[0]
        at = root + (target & 0x7FFFFFFF)
    struct.pack_into("<I", data, at, 0xFFFFFF00)


def pe_relocation_type(data):
    pe = Pe(data)
    at = pe.offset(pe.directory(5)[1]) + 8
    value = struct.unpack_from("<H", data, at)[0]
    struct.pack_into("<H", data, at, (value & 0x0FFF) | 0xA000)


def pe_relocation_block(data):
    pe = Pe(data)
    struct.pack_into("<I", data, pe.offset(pe.directory(5)[1]) + 4, 0xFFFF0)


def pe_entry_outside(data):
    struct.pack_into("<I", data, Pe(data).optional + 16, 0xFFFFFFF0)


def pe_tls_callbacks_outside(data):
    pe = Pe(data)
    struct.pack_into("<I", data, pe.offset(pe.directory(9)[1]) + 12, 0x10)


def pe_section_past_image(data):
    pe = Pe(data)
    struct.pack_into("<I", data, pe.sections[-1][0] + 8, 0x7FFF0000)


def cut_short(data):
    del data[len(data) * 3 // 5:]


# ------------------------------------------------------------------ ELF

class Elf:
    def __init__(self, data):
        self.data = data
        shoff, = struct.unpack_from("<Q", data, 0x28)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
        headers = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + shentsize * i) for i in range(shnum)]
        names = headers[shstrndx][4]
        self.sections = {}
        for h in headers:
            name = data[names + h[0]:data.index(b"\0", names + h[0])].decode()
            self.sections[name] = {"addr": h[3], "offset": h[4], "size": h[5]}
        self.program = struct.unpack_from("<Q", data, 0x20)[0]

    def relocations(self, section=".rela.dyn"):
        s = self.sections[section]
        for at in range(s["offset"], s["offset"] + s["size"], 24):
            where, info, addend = struct.unpack_from("<QQq", self.data, at)
            yield at, where, info & 0xFFFFFFFF, info >> 32, addend

    def symbol(self, wanted):
        symbols, strings = self.sections[".dynsym"], self.sections[".dynstr"]
        for at in range(symbols["offset"], symbols["offset"] + symbols["size"], 24):
            name, = struct.unpack_from("<I", self.data, at)
            text = self.data[strings["offset"] + name:self.data.index(b"\0", strings["offset"] + name)]
            if text == wanted:
                return struct.unpack_from("<QQ", self.data, at + 8)

    def dynamic(self, tag):
        s = self.sections[".dynamic"]
        for at in range(s["offset"], s["offset"] + s["size"], 16):
            if struct.unpack_from("<q", self.data, at)[0] == tag:
                return at + 8


def table_relocations(elf):
    """The relocations that place the bitmaps table's pointers."""
    start, size = elf.symbol(b"wesk_native_resources")
    return [r for r in elf.relocations() if start <= r[1] < start + size]


def elf_bitmaps_far(data):
    # A bit flipped high in the pointers of the first two entries: past the image.
    elf = Elf(data)
    for at, *_ in table_relocations(elf)[:4]:
        addend, = struct.unpack_from("<q", data, at + 16)
        struct.pack_into("<q", data, at + 16, addend ^ (1 << 36))


def elf_bitmaps_inside(data):
    # Bits flipped low in every pointer of the table: still inside the image,
    # but at bytes that are no bitmap, or with an end before the beginning.
    elf = Elf(data)
    for n, (at, *_) in enumerate(table_relocations(elf)):
        addend, = struct.unpack_from("<q", data, at + 16)
        struct.pack_into("<q", data, at + 16, addend ^ (1 << (4 + n % 9)))


def elf_bitmaps_ids(data):
    # The table's ids themselves: bit flips in the file's own bytes.
    elf = Elf(data)
    start, size = elf.symbol(b"wesk_native_resources")
    section = next(s for s in elf.sections.values() if s["addr"] <= start < s["addr"] + s["size"])
    at = section["offset"] + start - section["addr"]
    for entry in range(0, size, 24):
        data[at + entry + 1] ^= 0x11


def elf_relocation_type(data):
    at = next(Elf(data).relocations())[0]
    struct.pack_into("<I", data, at + 8, 0x2A)


def elf_relocation_outside(data):
    at = next(Elf(data).relocations())[0]
    struct.pack_into("<Q", data, at, 0x7FFFFFFF0)


def elf_relocation_symbol(data):
    at = next(r[0] for r in Elf(data).relocations() if r[3] != 0)
    struct.pack_into("<I", data, at + 12, 0xFFFFF)


def elf_program_headers_outside(data):
    struct.pack_into("<Q", data, 0x20, len(data) + 64)


def elf_strtab_outside(data):
    struct.pack_into("<Q", data, Elf(data).dynamic(5), 0x7FFFFFFF)


def elf_version_index(data):
    s = Elf(data).sections[".gnu.version"]
    struct.pack_into("<H", data, s["offset"] + 2 * (s["size"] // 2 - 1), 0x7FF0)


DAMAGED = r"the module is damaged: "
# (what, module, mutation, what inspect's one line must say)
PE_ROWS = [
    ("the import list's end entry with a library name", "Wesk_Fuel_Qty", pe_import_list_end,
     DAMAGED + r"import 3 has a library name but no address table"),
    ("an export directory at 0xFFFFF000", "Wesk_ASI", pe_export_far,
     DAMAGED + r"the export directory \(0x[0-9A-F]+ bytes at 0xFFFFF000\) lies outside the image"),
    ("an import's library name outside the image", "Wesk_OAT", pe_import_name_outside,
     DAMAGED + r"import 1's library name \(at 0x7FFFFFF0\) is not a text"),
    ("an imported routine's name outside the image", "Wesk_TIT", pe_routine_name_outside,
     DAMAGED + r"import 1 \(.*\)'s routine 1 has its name at 0x7FFFFF00"),
    ("a resource's bytes outside the image", "Wesk_Tank_Switch", pe_resource_outside,
     DAMAGED + r"a resource's bytes \(.* at 0xFFFFFF00\) lie outside the image"),
    ("a base relocation of a type no 32-bit library uses", "Wesk_Flaps", pe_relocation_type,
     DAMAGED + r"the base relocation at 0x[0-9A-F]+ is of type 10"),
    ("a base relocation block larger than its table", "Wesk_RPM", pe_relocation_block,
     DAMAGED + r"the base relocation block at 0x[0-9A-F]+ gives a size of 1048560 bytes"),
    ("an entry point outside the code", "Wesk_Torque", pe_entry_outside,
     DAMAGED + r"its entry point \(0xFFFFFFF0\) lies outside the image's code"),
    ("TLS callbacks outside the image", "Wesk_Oil_Temp", pe_tls_callbacks_outside,
     DAMAGED + r"the TLS callbacks \(at 0x10\) run outside the image"),
    ("a section past the image's end", "Wesk_Oil_Pressure", pe_section_past_image,
     DAMAGED + r"section 11 \(\.reloc\) .* runs past the image's end"),
    ("a file cut short", "Wesk_ASI", cut_short, DAMAGED + r"section \d+ \(.*\)'s data in the file .* runs past the end"),
]
ELF_ROWS = [
    ("the bitmaps table's pointers past the image", "Wesk_Tank_Switch", elf_bitmaps_far,
     DAMAGED + r"the relocation at 0x[0-9A-F]+ points at 0x[0-9A-F]+, outside the library"),
    # Still pointers into the module: no bitmap there, which the records' check tells.
    ("the bitmaps table's pointers moved inside the image", "Wesk_Tank_Switch", elf_bitmaps_inside,
     r"the module has no bitmap 0x1000"),
    # Its end entry too: read no further than the table's symbol.
    ("the bitmaps table's ids and its end", "Wesk_Tank_Switch", elf_bitmaps_ids, r"the module has no bitmap 0x1000"),
    ("a relocation of a type the loader does not apply", "Wesk_Fuel_Qty", elf_relocation_type,
     DAMAGED + r"the relocation at 0x[0-9A-F]+ is of type 42, which the loader does not apply"),
    ("a relocation outside the writable segments", "Wesk_ASI", elf_relocation_outside,
     DAMAGED + r"the relocation of type 8 changes the 8 bytes at 0x7FFFFFFF0, which lie outside the writable load segments"),
    ("a relocation naming a symbol past the table", "Wesk_OAT", elf_relocation_symbol,
     DAMAGED + r"the relocation at 0x[0-9A-F]+ names symbol 1048575 of \d+"),
    ("program headers past the file's end", "Wesk_TIT", elf_program_headers_outside,
     DAMAGED + r"its program headers .* do not lie in the file"),
    ("a string table outside the load segments", "Wesk_Flaps", elf_strtab_outside,
     DAMAGED + r"the string table \(.* at 0x7FFFFFFF\) lies outside the file's load segments"),
    ("a symbol version the library neither needs nor defines", "Wesk_RPM", elf_version_index,
     DAMAGED + r"symbol \d+ has version 32752, which the library neither needs nor defines"),
    ("a file cut short", "Wesk_Torque", cut_short, DAMAGED + r"load segment \d .* does not lie in the file"),
]

PANEL = ("[Window Titles]\nWindow00=Test\n\n[Window00]\nsize_mm=400,200\n"
         "gauge00=Wesk_Oil_Pressure!Wesk_Oil_Pressure, 0, 0, 100\n"
         "gauge01={module}!{gauge}, 120, 0, 100\n"
         "gauge02=Wesk_ASI!Wesk_ASI, 240, 0, 100\n")
GAUGE_NAMES = {"Wesk_OAT": "Wesk"}
SCENARIO = "panel panel.cfg\nrate 10\nframes every 1\nat 0 set airspeed=100\nat 3 end\n"
TROUBLE = re.compile(r"Sanitizer|runtime error:|terminate called|wine: Unhandled|Inconsistency detected|"
                     r"crashed|did not return|error while loading|hung\)")


class Hung:
    returncode = None
    stderr = "(no answer within 120 s: hung)"


def wesk_panel(folder, *arguments):
    try:
        return run_tool(emulator + [program, *arguments], cwd=folder, text=True, timeout=120)
    except subprocess.TimeoutExpired:
        return Hung()


def check(what, done, status, pattern, lines=None):
    said = done.stderr
    problems = []
    if done.returncode != status:
        problems.append(f"exit {done.returncode}, not {status}")
    if not re.search(pattern, said, re.MULTILINE):
        problems.append(f"no line matching {pattern!r}")
    if TROUBLE.search(said):
        problems.append("a crash, hang or the loader's own report")
    if lines is not None and len(said.strip().splitlines()) != lines:
        problems.append(f"{len(said.strip().splitlines())} lines, not {lines}")
    if problems:
        failures.append(f"{what}: {'; '.join(problems)}: {said[-600:]!r}")


rows = PE_ROWS if windows else ELF_ROWS
for what, module, mutate, says in rows:
    with tempfile.TemporaryDirectory() as folder:
        for other in ("Wesk_Oil_Pressure", "Wesk_ASI"):
            if other != module:
                shutil.copy(os.path.join(module_dir, other + suffix), folder)
        with open(os.path.join(module_dir, module + suffix), "rb") as f:
            data = bytearray(f.read())
        mutate(data)
        damaged = os.path.join(folder, module + suffix)
        with open(damaged, "wb") as f:
            f.write(data)
        # inspect: the one line, naming the module.
        check(f"{what}: inspect", wesk_panel(folder, "inspect", module + suffix), 1,
              re.escape(module + suffix) + r": .*" + says, lines=1)
        # A panel: the placeholder, the rest drawn; --strict refuses.
        with open(os.path.join(folder, "panel.cfg"), "w") as f:
            f.write(PANEL.format(module=module, gauge=GAUGE_NAMES.get(module, module)))
        if module in ("Wesk_Oil_Pressure", "Wesk_ASI"):
            continue  # the panel's other gauges stand where this one would
        with open(os.path.join(folder, "x.scenario"), "w") as f:
            f.write(SCENARIO)
        placeholder = r"^wesk-panel: panel\.cfg:7: warning: .*" + re.escape(module + suffix) + r": .*" + says + \
            r".*: drawn as a placeholder$"
        done = wesk_panel(folder, "render", "panel.cfg", "--out", "panel.png")
        check(f"{what}: render", done, 0, placeholder)
        if done.returncode == 0:
            with open(os.path.join(folder, "panel.png"), "rb") as f:
                if f.read(8) != b"\x89PNG\r\n\x1a\n":
                    failures.append(f"{what}: render wrote no picture")
        check(f"{what}: render --strict", wesk_panel(folder, "render", "panel.cfg", "--strict", "--out", "s.png"), 1,
              placeholder)
        done = wesk_panel(folder, "run", "x.scenario", "--trace", "x.trace", "--quiet")
        check(f"{what}: run", done, 0, placeholder)
        if done.returncode == 0:
            with open(os.path.join(folder, "x.trace")) as f:
                trace = f.read()
            # The two gauges that load are in every update; the damaged one is in none.
            if "Wesk_Oil_Pressure [" not in trace or "Wesk_ASI [" not in trace or module + " [" in trace:
                failures.append(f"{what}: run's trace does not hold the two gauges alone: {trace[:300]!r}")

for failure in failures:
    print(failure)
print(f"{len(rows)} damaged modules, {len(failures)} failures ({'win32' if windows else 'native'})")
sys.exit(1 if failures else 0)
