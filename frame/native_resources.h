// The native build's stand-in for a module's bitmap resources: a table,
// exported as `wesk_native_resources`, of each bitmap's resource id and its
// .bmp file's bytes, ended by an entry with id 0. The cross build has no
// such table; its bitmaps are resources of the .gau file.
#pragma once

#include <cstdint>

#include "frame/module_exports.h"

namespace wesk {

struct NativeResource {
    std::uint32_t id;
    const unsigned char* begin;  // a whole .bmp file
    const unsigned char* end;
};

inline constexpr const char* native_resources_symbol = "wesk_native_resources";

}  // namespace wesk
