// Reading a loaded module's records as bytes: at the platform's offsets in a
// 32-bit build, independently of the frame's record types, and at the
// native offsets elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/gauge_records.h"
#include "frame/panel_services.h"

namespace wesk::test {

inline constexpr bool platform_layout = sizeof(void*) == 4;

// The byte offset of a field: the platform's in a 32-bit build, else native.
#define AT(type, field, platform) (::wesk::test::platform_layout ? std::size_t{platform} : offsetof(wesk::type, field))
#define SIZE_OF(type, field, platform) \
    (::wesk::test::platform_layout ? std::size_t{platform} : sizeof(wesk::type::field))

template <class T>
T read(const void* record, std::size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const std::byte*>(record) + offset, sizeof value);
    return value;
}
inline std::uint32_t u32(const void* r, std::size_t offset) { return read<std::uint32_t>(r, offset); }
inline std::int32_t s32(const void* r, std::size_t offset) { return read<std::int32_t>(r, offset); }
inline double f64(const void* r, std::size_t offset) { return read<double>(r, offset); }
inline const void* ptr(const void* r, std::size_t offset) { return read<const void*>(r, offset); }

// What the host does before calling any routine: its table into ImportTable.
inline void connect_services(ImportTable* import_table, const PanelServices* table) {
    std::memcpy(reinterpret_cast<std::byte*>(import_table) + AT(ImportTable, services, 4), &table, sizeof table);
}

}  // namespace wesk::test
