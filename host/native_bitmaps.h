// The bitmap of one resource id in a native module's table of .bmp files,
// without the file header (as the platform hands a BITMAP resource over):
// the native and the linked loaders read their modules' tables alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "frame/native_resources.h"

namespace wesk::host {

inline std::span<const std::byte> native_bitmap(const NativeResource* table, std::uint32_t id) {
    constexpr std::size_t bmp_file_header_size = 14;
    for (const auto* entry = table; entry != nullptr && entry->id != 0; ++entry) {
        if (entry->id != id) continue;
        const auto size = static_cast<std::size_t>(entry->end - entry->begin);
        if (size < bmp_file_header_size || std::memcmp(entry->begin, "BM", 2) != 0) return {};
        return {reinterpret_cast<const std::byte*>(entry->begin) + bmp_file_header_size, size - bmp_file_header_size};
    }
    return {};
}

}  // namespace wesk::host
