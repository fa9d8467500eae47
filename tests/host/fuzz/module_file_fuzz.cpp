// libFuzzer target: a module's file checked before the system's loader sees
// it, as a 32-bit Windows library and as an ELF shared object, from the real
// modules' bytes. Any bytes end in a verdict without a read outside them
// (the sanitizers see every byte past the input), and what a whole reading
// hands the loader lies inside the image it describes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "host/module_file.h"

namespace {

using wesk::host::ModuleFileReading;
using wesk::host::ModuleFileVerdict;

void require(bool holds) {
    if (!holds) std::abort();
}

bool inside(std::uint64_t rva, std::uint64_t size, std::uint64_t image_size) { return rva + size <= image_size; }

void check(const ModuleFileReading& reading) {
    // Anything but whole says why, in a line a message can quote.
    require(reading.verdict == ModuleFileVerdict::whole || !reading.what.empty());
    require(reading.what.size() < 1000);
    if (reading.verdict != ModuleFileVerdict::whole) return;
    for (const auto& section : reading.sections) require(inside(section.rva, section.size, reading.image_size));
    for (const auto& slot : reading.imports) require(inside(slot.rva, 4, reading.image_size));
    for (const auto& record : reading.exports) require(inside(record.rva, 1, reading.image_size));
    for (const auto& resource : reading.resources) require(inside(resource.rva, resource.size, reading.image_size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::byte> file(reinterpret_cast<const std::byte*>(data), size);
    check(wesk::host::read_pe_module_file(file));
    check(wesk::host::read_elf_module_file(file));
    return 0;
}
