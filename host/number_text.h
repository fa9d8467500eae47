// Numbers as text, the same to the last digit in the native and the Win32
// build: both go through the C++ library's own conversion, not printf.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace wesk {

// With exactly `decimals` digits after the point; -0 prints as 0.
inline std::string fixed(double value, int decimals) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string text = error == std::errc{} ? std::string(buffer, end) : std::string("overflow");
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    return text;
}

// The shortest text that reads back as the same double.
inline std::string exact(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc{} ? std::string(buffer, end) : std::string("overflow");
}

// "0x" and capital hexadecimal digits, padded with zeros to `digits`:
// the one way every message of the host and the tool writes an id.
inline std::string hex(std::uint32_t value, int digits = 0) {
    char buffer[16];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
    std::string text(buffer, end);
    for (auto& c : text) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    if (static_cast<int>(text.size()) < digits) text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
    return "0x" + text;
}

}  // namespace wesk
