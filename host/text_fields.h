// Small helpers for the host's line-based text formats (panel.cfg and
// scenarios): lines, trimming, comments and numbers, without locale.
#pragma once

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wesk::host::text {

inline std::string_view trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// The line without what follows `marker`, trimmed.
inline std::string_view strip_comment(std::string_view line, std::string_view marker) {
    const auto at = line.find(marker);
    return trim(at == std::string_view::npos ? line : line.substr(0, at));
}

// The text split at its line ends: "\r\n", "\n", or a lone "\r" (as an
// old editor of the platform's writes them).
inline std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto end = text.find_first_of("\r\n");
        out.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1));
    }
    return out;
}

// Fields separated by `separator`, each trimmed.
inline std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> out;
    while (true) {
        const auto at = s.find(separator);
        out.push_back(trim(s.substr(0, at)));
        if (at == std::string_view::npos) return out;
        s.remove_prefix(at + 1);
    }
}

// Words separated by blanks.
inline std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    s = trim(s);
    while (!s.empty()) {
        auto end = s.find_first_of(" \t");
        out.push_back(s.substr(0, end));
        if (end == std::string_view::npos) break;
        s = trim(s.substr(end));
    }
    return out;
}

inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

inline bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equal_ignoring_case(s.substr(0, prefix.size()), prefix);
}

// A whole field as a decimal integer; a leading '+' or '-' is allowed.
template <typename Int>
std::optional<Int> parse_integer(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    Int value{};
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || error != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// A whole field as an unsigned integer, decimal or 0x-prefixed hexadecimal.
template <typename Int>
std::optional<Int> parse_unsigned(std::string_view s) {
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    Int value{};
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (s.empty() || error != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

#if defined(_LIBCPP_VERSION)
// libc++ (the WebAssembly build's) has no from_chars for doubles: the same
// grammar, checked here, then the C library's correctly rounded strtod,
// which sees nothing but plain decimal digits in the "C" locale.
inline std::optional<double> decimal_number(std::string_view s) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i - from;
    };
    if (i < s.size() && s[i] == '-') ++i;
    std::size_t mantissa = digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (digits() == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    const std::string text(s);
    errno = 0;
    const double value = std::strtod(text.c_str(), nullptr);
    if (errno == ERANGE && (value == 0 || value - value != 0)) return std::nullopt;  // out of double's range
    return value;
}
#else
inline std::optional<double> decimal_number(std::string_view s) {
    double value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (error != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}
#endif

// A whole field as a finite decimal number ("7200", "-40.5", "1e3").
inline std::optional<double> parse_number(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    const auto parsed = decimal_number(s);
    if (!parsed) return std::nullopt;
    const double value = *parsed;
    if (value != value || value - value != 0) return std::nullopt;  // NaN, infinities
    return value;
}

// Text from a file as a message may show it: printable ASCII and whole
// UTF-8 sequences as they are, every other byte (NUL, control characters,
// bytes of a broken or foreign encoding) as \xNN, so that a message is
// never cut at a NUL or garbled by what the file holds. A text longer than
// a message quotes is shown as its beginning and how long it is: a line of
// a megabyte makes a line of a few hundred bytes.
inline constexpr std::size_t longest_shown = 1000;

inline std::string shown(std::string_view s) {
    if (s.size() > longest_shown) {
        std::size_t cut = 200;
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;  // not inside a letter
        return shown(s.substr(0, cut)) + "... (" + std::to_string(s.size()) + " bytes in all)";
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto continuation = [&](std::size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = byte(i);
        std::size_t length = 0;
        if (c >= 0x20 && c < 0x7F) {
            length = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = continuation(i + 1) ? 2 : 0;
        } else if (c >= 0xE0 && c <= 0xEF) {
            // No overlong forms (E0 below A0) and no surrogates (ED above 9F).
            const bool second_ok =
                i + 1 < s.size() && (c != 0xE0 || byte(i + 1) >= 0xA0) && (c != 0xED || byte(i + 1) <= 0x9F);
            length = second_ok && continuation(i + 1) && continuation(i + 2) ? 3 : 0;
        } else if (c >= 0xF0 && c <= 0xF4) {
            const bool second_ok =
                i + 1 < s.size() && (c != 0xF0 || byte(i + 1) >= 0x90) && (c != 0xF4 || byte(i + 1) <= 0x8F);
            length = second_ok && continuation(i + 1) && continuation(i + 2) && continuation(i + 3) ? 4 : 0;
        }
        if (length == 0) {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 0xF];
            ++i;
        } else {
            out.append(s.substr(i, length));
            i += length;
        }
    }
    return out;
}

// ASCII letters in lower case; the platform's names match without regard to it.
inline std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace wesk::host::text
