#pragma once

// Paths are UTF-8 inside the program on every system. On Windows they meet
// the system as wide strings: the command line is read wide and turned into
// UTF-8, and every call that takes a path takes its wide form, so a folder
// named "Flugsimulator ä" loads the same as any other.

#include <filesystem>
#include <string>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace wesk {

#if defined(_WIN32)

// The wide form of a path. A name read from a file may not be UTF-8: a
// panel.cfg saved in the system's code page ("Altim\xE8tre" in
// Windows-1252) is read in that code page, as the simulator's own calls
// read it, so the module or bitmap it names is found there.
inline std::wstring wide_text(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int length = static_cast<int>(utf8.size());
    UINT page = CP_UTF8;
    DWORD flags = MB_ERR_INVALID_CHARS;
    int size = MultiByteToWideChar(page, flags, utf8.data(), length, nullptr, 0);
    if (size == 0) {
        page = CP_ACP;
        flags = 0;
        size = MultiByteToWideChar(page, flags, utf8.data(), length, nullptr, 0);
    }
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(page, flags, utf8.data(), length, wide.data(), size);
    return wide;
}

#endif

// A UTF-8 path as a filesystem path (on Windows a narrow string would be
// read in the C library's code page instead, and a name that is not UTF-8
// would throw).
inline std::filesystem::path file_path(std::string_view utf8) {
#if defined(_WIN32)
    return std::filesystem::path(wide_text(utf8));
#else
    return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
#endif
}

#if defined(_WIN32)

inline std::string utf8_text(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

#endif

}  // namespace wesk
