// What the panel needs of a loaded module: its records, its resource handle
// and its bitmaps. The core reads a module only through this, so that it
// makes no system call itself and a test can hand it records of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "frame/gauge_records.h"

namespace wesk::host {

// A part of the module's image as it is mapped: a section of the PE file, or
// a load segment of the ELF file (its part made read-only after relocation
// told apart).
struct ModulePart {
    std::string name;  // ".rdata"; "segment 2 (r--)"
    std::span<const std::byte> bytes;
    bool writable = false;
    bool executable = false;
};

struct ModuleView {
    std::string file;  // for messages: the module's path
    Linkage* linkage = nullptr;
    ImportTable* import_table = nullptr;
    ResourceHandle resources = 0;
    // The bitmap resource `id` as a packed DIB, or empty.
    std::function<std::span<const std::byte>(std::uint32_t id)> bitmap;
    // Where the module's records may lie. Every record the checks follow
    // must fit inside one of these; empty: pointers are taken on trust.
    std::vector<std::span<const std::byte>> record_ranges;
    // Where the module's routines may lie (its code); empty: not checked.
    std::vector<std::span<const std::byte>> code_ranges;
    // The image's parts with their protection, for the records the host
    // writes into; empty: their protection is not checked.
    std::vector<ModulePart> parts;
};

}  // namespace wesk::host
