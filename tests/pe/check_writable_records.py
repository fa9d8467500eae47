#!/usr/bin/python3
"""Reads a .gau with Debian's pefile, not with our loader: every record the
host writes into (ImportTable, the gauge header, every element of the tree,
every calibration table) lies in a section whose flags make it writable.
Pointers are followed from the Linkage export as a host would.

    check_writable_records.py <module.gau> [read-only]

With `read-only`, the module is one with a record planted in read-only
memory, and the test holds that this reader finds it.
"""
import sys

import pefile

IMAGE_SCN_MEM_WRITE = 0x80000000
# Bytes of each element kind's record, and where its fields lie.
RECORD_SIZE = {0: 80, 1: 224, 3: 168, 4: 132}
CHILDREN, NONLINEARITY, NONLINEARITY_COUNT = 40, 112, 116
ENTRY_SIZE = 24

path = sys.argv[1]
expect_read_only = len(sys.argv) > 2 and sys.argv[2] == "read-only"
pe = pefile.PE(path)
base = pe.OPTIONAL_HEADER.ImageBase
exports = {s.name.decode(): s.address for s in pe.DIRECTORY_ENTRY_EXPORT.symbols if s.name}
found = []  # (what, where) of records the host cannot write


def word(rva):
    return pe.get_dword_at_rva(rva)


def rva_of(address):
    return address - base


def writable(what, rva, size):
    section = pe.get_section_by_rva(rva)
    end = pe.get_section_by_rva(rva + size - 1)
    if section is None or end is not section:
        found.append((what, "no single section"))
    elif not section.Characteristics & IMAGE_SCN_MEM_WRITE:
        found.append((what, section.Name.rstrip(b"\0").decode()))


writable("ImportTable", exports["ImportTable"], 16)
header = rva_of(word(exports["Linkage"] + 24))
writable("the gauge header", header, 88)
order = []


def visit(element, depth):
    if depth > 16 or len(order) > 256:
        return
    order.append(element)
    number = len(order)
    kind = word(element)
    writable(f"element {number} (kind {kind})", element, RECORD_SIZE.get(kind, 60))
    if kind == 1:
        count = word(element + NONLINEARITY_COUNT)
        writable(f"the calibration table of element {number}", rva_of(word(element + NONLINEARITY)),
                 count * ENTRY_SIZE)
    children = word(element + CHILDREN)
    while children:
        child = word(rva_of(children))
        if child == 0:
            break
        visit(rva_of(child), depth + 1)
        children += 4


visit(rva_of(word(rva_of(word(header + 8)))), 0)
if len(order) < 2:
    print(f"{path}: found only {len(order)} element(s)")
    sys.exit(1)
if expect_read_only:
    if not found:
        print(f"{path}: every record is writable, but one was planted in read-only memory")
        sys.exit(1)
    sys.exit(0)
for what, where in found:
    print(f"{path}: {what} lies in {where}, which the host cannot write")
sys.exit(1 if found else 0)
