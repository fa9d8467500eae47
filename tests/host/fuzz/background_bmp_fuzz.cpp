// libFuzzer target: any bytes as a panel's background .bmp file.
#include <cstddef>
#include <cstdint>
#include <span>

#include "host/background_bmp.h"

// An input must end in one of two ways: a bitmap with width * height pixels and no error, or no
// bitmap and a named error. A trap stops the process, which libFuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    wesk::host::BackgroundError error;
    if (const auto bitmap = wesk::host::read_background_bmp(bytes, error)) {
        if (bitmap->pixels.size() != static_cast<std::size_t>(bitmap->width) * bitmap->height) __builtin_trap();
        if (error != wesk::host::BackgroundError::none) __builtin_trap();
    } else if (error == wesk::host::BackgroundError::none) {
        __builtin_trap();
    }
    return 0;
}
