// A number stored little-endian in a file's bytes, as .bmp files and the
// modules' own records store them. The caller has checked that the bytes
// reach that far.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>

namespace wesk::host {

template <class T>
T little_endian(std::span<const std::byte> bytes, std::size_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);  // the build targets are little-endian
    return value;
}

}  // namespace wesk::host
