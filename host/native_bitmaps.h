// The bitmap of one resource id in a native module's table of .bmp files,
// without the file header (as the platform hands a BITMAP resource over):
// the native and the linked loaders read their modules' tables alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "frame/native_resources.h"

namespace wesk::host {

// The table is the module's, as its file (or its own code) left it: it is
// read no further than `entries` (the size its symbol gives, where the
// loader can tell) and its end entry, and every entry, and the bytes each
// points at, must lie inside one of `ranges` (the module's image) before
// they are read; empty ranges take them on trust (a linked program, whose
// modules are its own). A table that runs out of the image, or an entry
// whose bytes do, has no bitmap there.
inline constexpr std::size_t longest_native_table = 4096;

inline std::span<const std::byte> native_bitmap(const NativeResource* table, std::size_t entries, std::uint32_t id,
                                                const std::vector<std::span<const std::byte>>& ranges) {
    constexpr std::size_t bmp_file_header_size = 14;
    const auto inside = [&](const void* p, std::size_t size) {
        if (ranges.empty()) return true;
        const auto address = reinterpret_cast<std::uintptr_t>(p);
        for (const auto& range : ranges) {
            const auto begin = reinterpret_cast<std::uintptr_t>(range.data());
            if (address >= begin && address - begin <= range.size() && range.size() - (address - begin) >= size)
                return true;
        }
        return false;
    };
    if (table == nullptr || reinterpret_cast<std::uintptr_t>(table) % alignof(NativeResource) != 0) return {};
    for (std::size_t i = 0; i < entries && inside(table + i, sizeof(NativeResource)); ++i) {
        const NativeResource& entry = table[i];
        if (entry.id == 0) return {};
        if (entry.id != id) continue;
        const auto begin = reinterpret_cast<std::uintptr_t>(entry.begin);
        const auto end = reinterpret_cast<std::uintptr_t>(entry.end);
        if (end < begin || !inside(entry.begin, end - begin)) return {};
        const auto size = static_cast<std::size_t>(end - begin);
        if (size < bmp_file_header_size || std::memcmp(entry.begin, "BM", 2) != 0) return {};
        return {reinterpret_cast<const std::byte*>(entry.begin) + bmp_file_header_size, size - bmp_file_header_size};
    }
    return {};
}

}  // namespace wesk::host
