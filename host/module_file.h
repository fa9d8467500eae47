// A module's file checked before the system's loader sees it. Everything
// the loader and the host will read of the file lies within the file and
// within the image it maps: the headers, the sections or segments, the
// directories and every table they point at. A damaged file is then one
// line saying what is wrong, never a fault inside the loader, a loader that
// never returns, or a read past the image.
//
//   32-bit Windows libraries (.gau): the DOS and PE headers, the section
//   table, every data directory; the export directory and its tables; the
//   import descriptors, their libraries' names, their address and name
//   tables; the resource tree down to each resource's bytes; the base
//   relocations; the TLS directory and its callbacks; the entry point.
//   ELF shared objects (the native build's modules): the headers, the load
//   segments, the dynamic section, the string, symbol, hash and version
//   tables, every relocation and what it points at.
//
// No system call: bytes in, a verdict out. What it reads of a whole file
// (a library's sections, its import slots) it hands back, so that the
// loader need not read the mapped image's headers again once the module's
// own start-up code has run and may have written over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace wesk::host {

enum class ModuleFileVerdict {
    whole,          // nothing the loader or the host reads lies astray
    not_a_library,  // not a library of this kind at all (a text, an empty file, a program of another system)
    other_machine,  // a library for another processor or word size
    damaged,        // a library of this kind whose headers or tables are wrong: `what` says which
};

// A part of a Windows library's image, as its section table gives it.
struct ModuleFileSection {
    std::string name;    // ".rdata"
    std::uint32_t rva;   // from the image's base
    std::uint32_t size;  // bytes mapped
    bool writable;
    bool executable;
};

// A slot of a Windows library's import address table that the loader
// fills with a routine it imports by name.
struct ImportSlot {
    std::uint32_t rva;    // of the slot, from the image's base
    std::string routine;  // "ExitProcess"
};

// A record a Windows library exports by name (not forwarded elsewhere).
struct ModuleFileExport {
    std::string name;  // "Linkage"
    std::uint32_t rva;
};

// A resource of a Windows library whose type and name are numbers.
struct ModuleFileResource {
    std::uint32_t type;  // 2: a bitmap
    std::uint32_t id;
    std::uint32_t language;
    std::uint32_t rva;  // of its bytes
    std::uint32_t size;
};

struct ModuleFileReading {
    ModuleFileVerdict verdict = ModuleFileVerdict::whole;
    // Damaged: what is wrong, in words ("the export directory (0x62 bytes at
    // 0xFFFFF000) lies outside the image (0x3A000 bytes)"); not a library or
    // another machine: why.
    std::string what;
    // A whole Windows library: the size of its image, its sections, the
    // slots its imports by name are written into, its exports by name, its
    // resources of numbered type and name.
    std::uint32_t image_size = 0;
    std::vector<ModuleFileSection> sections;
    std::vector<ImportSlot> imports;
    std::vector<ModuleFileExport> exports;
    std::vector<ModuleFileResource> resources;
};

// The largest module file read: far past any gauge's (ours are 0.1 to 0.3 MB).
inline constexpr std::size_t largest_module_file = std::size_t{256} << 20;

// A 32-bit Windows library (PE32, i386).
ModuleFileReading read_pe_module_file(std::span<const std::byte> file);

// A 64-bit x86-64 ELF shared object.
ModuleFileReading read_elf_module_file(std::span<const std::byte> file);

}  // namespace wesk::host
