#!/usr/bin/python3
"""Inspects a built .gau as a Windows file, with Debian's pefile: what the
simulator's loader and a panel tool see before any of its code runs.

    check_module.py <module.gau> [objdump]
"""
import os
import re
import struct
import subprocess
import sys

import pefile

from expected_modules import DEFAULT_DESCRIPTION, MODULES, OLDEST_KERNEL32

RT_BITMAP = 2
RT_VERSION = 16
LANG_EN_US = 0x0409
IMAGE_FILE_MACHINE_I386 = 0x14C
IMAGE_FILE_DLL = 0x2000
IMAGE_SCN_MEM_EXECUTE = 0x20000000

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def resource_entries(pe, type_id):
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id == type_id:
            for item in entry.directory.entries:
                for lang in item.directory.entries:
                    yield item.id, lang.id, lang.data.struct
            return


def check_exports(pe, name):
    exports = pe.DIRECTORY_ENTRY_EXPORT
    check(pe.get_string_at_rva(exports.struct.Name).decode() == name + ".gau",
          "the export directory names the module %s.gau" % name)
    symbols = [(s.ordinal, s.name.decode() if s.name else None) for s in exports.symbols]
    check(symbols == [(1, "ImportTable"), (2, "Linkage")],
          "exports are ImportTable @1 and Linkage @2, nothing else: %r" % symbols)
    for symbol in exports.symbols:
        section = pe.get_section_by_rva(symbol.address)
        check(section is not None and not section.Characteristics & IMAGE_SCN_MEM_EXECUTE,
              "%s is exported as data" % symbol.name)


def check_imports(pe):
    dlls = sorted(entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT)
    check(set(dlls) <= {"kernel32.dll", "msvcrt.dll"}, "needs no DLL but KERNEL32 and msvcrt: %r" % dlls)
    for entry in pe.DIRECTORY_ENTRY_IMPORT:
        if entry.dll.decode().lower() != "kernel32.dll":
            continue
        for imported in entry.imports:
            name = imported.name.decode() if imported.name else "#%d" % imported.ordinal
            check(name in OLDEST_KERNEL32,
                  "imports KERNEL32 %s, which the oldest systems the simulator runs on may lack" % name)


def check_bitmaps(pe, expected):
    found = {}
    for rid, lang, data in resource_entries(pe, RT_BITMAP):
        check(lang == LANG_EN_US, "bitmap 0x%x has language 0x0409, not 0x%x" % (rid, lang))
        found[rid] = pe.get_data(data.OffsetToData, data.Size)
    check(sorted(found) == sorted(expected),
          "bitmaps %s, expected %s" % ([hex(i) for i in sorted(found)], [hex(i) for i in sorted(expected)]))
    for rid, (width, height) in expected.items():
        dib = found.get(rid)
        if dib is None:
            continue
        (size, w, h, planes, depth, compression, image_size, _, _, used, _) = struct.unpack_from("<IiiHHIIiiII", dib)
        where = "bitmap 0x%x" % rid
        check(size == 40, where + ": a BITMAPINFOHEADER")
        check((w, abs(h)) == (width, height), where + ": %dx%d, expected %dx%d" % (w, abs(h), width, height))
        check(planes == 1 and depth == 8, where + ": 8 bits per pixel")
        check(compression == 0, where + ": uncompressed")
        check(used in (0, 256), where + ": a 256-colour palette, not %d" % used)
        palette = dib[40:40 + 1024]
        check(palette[0:3] == b"\0\0\0", where + ": palette entry 0 is pure black")
        stride = (width + 3) & ~3
        check(len(dib) >= 40 + 1024 + stride * height, where + ": holds all its pixels")


def check_version(pe, name, expected):
    versions = list(resource_entries(pe, RT_VERSION))
    check(len(versions) == 1, "one version resource")
    check(all(lang == LANG_EN_US for _, lang, _ in versions), "the version resource has language 0x0409")
    fixed = pe.VS_FIXEDFILEINFO[0]
    major, minor, patch = expected["version"]
    ms, ls = (major << 16) | minor, patch << 16
    check((fixed.FileVersionMS, fixed.FileVersionLS) == (ms, ls), "file version %d.%d.%d.0" % expected["version"])
    check((fixed.ProductVersionMS, fixed.ProductVersionLS) == (ms, ls), "product version")
    check(fixed.FileFlags == 0, "file flags 0")
    check(fixed.FileOS == 0x10004, "file OS 0x10004")
    check(fixed.FileType == 1, "file type 1 (application)")

    strings, translations = {}, []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                check(table.LangID == b"040904b0", "string table 040904b0, not %r" % table.LangID)
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
        elif info.Key == b"VarFileInfo":
            for var in info.Var:
                translations.extend(var.entry.values())
    text = "%d.%d.%d" % expected["version"]
    want = {
        "FileDescription": expected.get("description", DEFAULT_DESCRIPTION),
        "FileVersion": text,
        "ProductVersion": text,
        "ProductName": expected["product"],
    }
    for key, value in want.items():
        check(strings.get(key) == value, "%s is %r, not %r" % (key, value, strings.get(key)))
    check(set(strings) == set(want) | {"CompanyName", "LegalCopyright"},
          "strings are exactly %r" % sorted(set(want) | {"CompanyName", "LegalCopyright"}))
    check(any(t.lower() == "0x0409 0x04b0" for t in translations),
          "translation 0x0409, code page 1200: %r" % translations)


def check_code(path, objdump):
    """The i686 instruction set: no SSE or MMX register anywhere in the code."""
    listing = subprocess.run([objdump, "-d", path], check=True, capture_output=True, text=True).stdout
    vector = [line for line in listing.splitlines() if re.search(r"%x?mm[0-9]", line)]
    check(not vector, "no SSE or MMX instruction: %s" % vector[:3])


def main():
    path = sys.argv[1]
    objdump = sys.argv[2] if len(sys.argv) > 2 else "i686-w64-mingw32-objdump"
    name = os.path.splitext(os.path.basename(path))[0]
    expected = MODULES[name]
    pe = pefile.PE(path)
    check(pe.FILE_HEADER.Machine == IMAGE_FILE_MACHINE_I386, "a 32-bit x86 image")
    check(pe.OPTIONAL_HEADER.Magic == 0x10B, "PE32")
    check(pe.FILE_HEADER.Characteristics & IMAGE_FILE_DLL, "a DLL")
    check_exports(pe, name)
    check_imports(pe)
    check_bitmaps(pe, expected["bitmaps"])
    check_version(pe, name, expected)
    check_code(path, objdump)
    for failure in failures:
        print("%s: %s" % (path, failure))
    if not failures:
        print("%s: ok" % path)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
