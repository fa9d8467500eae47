// libFuzzer target: any bytes as a DIB and as a .bmp file.
#include <cstddef>
#include <cstdint>
#include <span>

#include "host/bmp_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    wesk::host::BmpError error;
    if (const auto bitmap = wesk::host::read_dib(bytes, error)) {
        if (bitmap->indices.size() != static_cast<std::size_t>(bitmap->width) * bitmap->height) __builtin_trap();
    }
    (void)wesk::host::read_bmp_file(bytes, error);
    return 0;
}
