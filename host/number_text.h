// Numbers as text, the same to the last digit in every build: the native
// and the Win32 build go through the C++ library's own conversion, not
// printf (the Windows runtime's rounds its own way). libc++ (the
// WebAssembly build's) has no conversion of doubles; there the C library's
// printf and strtod, which are exact, give the same digits.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#if defined(_LIBCPP_VERSION)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#endif

namespace wesk {

#if defined(_LIBCPP_VERSION)
namespace detail {

// The shortest decimal digits that read back as `value` (finite), and the
// power of ten of the first: 0.0125 gives "125", -2.
inline std::string shortest_digits(double value, int& exponent) {
    char buffer[64];
    for (int precision = 0; precision < 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*e", precision, value);
        if (std::strtod(buffer, nullptr) == value) break;
    }
    const std::string text(buffer);
    const std::size_t e = text.find('e');
    exponent = std::atoi(text.c_str() + e + 1);
    std::string digits;
    for (std::size_t i = 0; i < e; ++i) {
        if (text[i] >= '0' && text[i] <= '9') digits += text[i];
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    return digits;
}

}  // namespace detail
#endif

// With exactly `decimals` digits after the point; -0 prints as 0. Every
// finite double fits the buffer at a few decimals (the largest has 309
// digits before the point), so that 1e300 prints in full in every build.
inline std::string fixed(double value, int decimals) {
    constexpr std::size_t longest = 400;
#if defined(_LIBCPP_VERSION)
    char buffer[longest];
    const int length = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text =
        length > 0 && length < static_cast<int>(sizeof buffer) ? std::string(buffer, length) : std::string("overflow");
#else
    char buffer[longest];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string text = error == std::errc{} ? std::string(buffer, end) : std::string("overflow");
#endif
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    return text;
}

// The shortest text that reads back as the same double.
inline std::string exact(double value) {
#if defined(_LIBCPP_VERSION)
    // As to_chars does: plain digits or scientific, whichever is shorter,
    // plain when they tie.
    if (value != value) return "nan";
    if (value - value != 0) return value < 0 ? "-inf" : "inf";
    const std::string sign = std::signbit(value) ? "-" : "";
    int exponent = 0;
    const std::string digits = detail::shortest_digits(value < 0 ? -value : value, exponent);
    if (value == 0) return sign + "0";
    std::string plain;
    const int count = static_cast<int>(digits.size());
    if (exponent < 0) {
        plain = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else if (exponent + 1 >= count) {
        plain = digits + std::string(static_cast<std::size_t>(exponent + 1 - count), '0');
    } else {
        plain = digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
                digits.substr(static_cast<std::size_t>(exponent + 1));
    }
    std::string power = std::to_string(exponent < 0 ? -exponent : exponent);
    if (power.size() < 2) power.insert(0, "0");
    const std::string scientific =
        digits.substr(0, 1) + (count > 1 ? "." + digits.substr(1) : "") + "e" + (exponent < 0 ? "-" : "+") + power;
    return sign + (scientific.size() < plain.size() ? scientific : plain);
#else
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc{} ? std::string(buffer, end) : std::string("overflow");
#endif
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
