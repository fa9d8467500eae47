/*
 * Carries UTF-8 text to a stream in the form its far end can show. print_text formats and hands
 * over to write_text, which asks target_of whether the stream ends at a console; write_to then
 * turns the text into UTF-16 for the console writer or gives the bytes to fwrite. Outside Windows
 * the console handle and the writer are both null, so the bytes go out as they are.
 * write_error_line goes round all of this and writes to the system's handle itself.
 */
#include "tools/wesk-panel/io/console_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace wesk::panel_tool {

// Room for one unit a byte is enough: sequences of one to three bytes give one unit, those of four
// give two, and a mark stands for at least one byte.
std::size_t utf16_of(std::string_view utf8, char16_t* out) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            out[count++] = lead;
            ++i;
            continue;
        }
        // How many bytes follow the lead, and the range the first of them
        // must lie in: no overlong forms, no surrogates, nothing past U+10FFFF.
        std::size_t follow = 0;
        // The narrowed range holds for the first continuation byte alone; later ones may be
        // anything from 80 to BF.
        unsigned char low = 0x80, high = 0xBF;
        char32_t code = 0;
        // A lead that fits none of the three ranges (80 to C1, F5 to FF) leaves `follow` at 0 and
        // becomes a mark by itself.
        if (lead >= 0xC2 && lead <= 0xDF) {
            follow = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            follow = 2;
            code = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            follow = 3;
            code = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        // Counts the lead and the continuation bytes accepted. In E2 82 41 it stops at 2: one mark
        // for E2 82, and 41 is then read afresh as "A".
        std::size_t taken = 1;
        for (; follow != 0 && taken <= follow && i + taken < utf8.size(); ++taken) {
            const unsigned char c = byte(i + taken);
            if (c < (taken == 1 ? low : 0x80) || c > (taken == 1 ? high : 0xBF)) break;
            code = (code << 6) | (c & 0x3F);
        }
        if (follow == 0 || taken != follow + 1) {
            // The lead and the continuation bytes that fitted it: one mark.
            out[count++] = u'\uFFFD';
            i += taken;
            continue;
        }
        // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give D83D, its lower ten,
        // 0x200, give DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out[count++] = static_cast<char16_t>(0xD800 + (code >> 10));
            out[count++] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out[count++] = static_cast<char16_t>(code);
        }
        i += taken;
    }
    return count;
}

std::u16string utf16_of(std::string_view utf8) {
    std::u16string out(utf8.size(), u'\0');
    out.resize(utf16_of(utf8, out.data()));
    return out;
}

// Without a console writer even a target with a console takes the bytes branch. An empty text
// counts as written there, though `file` may be null.
bool write_to(const TextTarget& target, std::string_view utf8, ConsoleWrite write_console) {
    if (target.console != nullptr && write_console != nullptr) {
        if (target.file != nullptr) std::fflush(target.file);
        return write_console(target.console, utf16_of(utf8));
    }
    if (utf8.empty()) return true;
    return target.file != nullptr && std::fwrite(utf8.data(), 1, utf8.size(), target.file) == utf8.size();
}

#if defined(_WIN32)

// The casts between char16_t and wchar_t below rest on this.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

namespace {

// Asking leaves the system's last error and errno as they were: a write
// that fails later without setting its own is not told as "not a console".
void* console_of(HANDLE handle) {
    const DWORD last_error = GetLastError();
    const int error_number = errno;
    DWORD mode = 0;
    const bool console = handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
    SetLastError(last_error);
    errno = error_number;
    return console ? handle : nullptr;
}

bool write_console(void* console, std::u16string_view text) {
    while (!text.empty()) {
        // In pieces: the console of an older Windows refuses one write of
        // much more than 64 KiB. A surrogate pair stays in one piece.
        std::size_t piece = std::min<std::size_t>(text.size(), 8192);
        // If unit 8191 is a high surrogate and more follows, the piece is 8191 units long and the
        // pair opens the next one. A high surrogate at the very end of the text is sent as it is.
        if (piece < text.size() && text[piece - 1] >= 0xD800 && text[piece - 1] <= 0xDBFF) --piece;
        DWORD written = 0;
        // A call that succeeds but writes nothing counts as a failure, or the loop would never
        // end.
        if (WriteConsoleW(static_cast<HANDLE>(console), reinterpret_cast<const wchar_t*>(text.data()),
                          static_cast<DWORD>(piece), &written, nullptr) == 0 ||
            written == 0) {
            return false;
        }
        text.remove_prefix(std::min<std::size_t>(written, text.size()));
    }
    return true;
}

}  // namespace

// The header's extern declaration gives this const external linkage; without it the name would be
// local to this file.
const ConsoleWrite system_console_write = write_console;

TextTarget target_of(std::FILE* stream) {
    const int error_number = errno;
    const int descriptor = _fileno(stream);
    const auto handle = descriptor < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    errno = error_number;
    return {.file = stream, .console = console_of(handle)};
}

// On a console the line is cut to its first 2048 bytes, which cannot overfill `wide`. The buffer
// is static, so its 4 KiB do not come off the stack of a failing process.
void write_error_line(const char* line) {
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    const std::string_view text(line, std::strlen(line));
    DWORD written = 0;
    if (void* console = console_of(handle)) {
        static char16_t wide[2048];
        const auto count = utf16_of(text.substr(0, std::size(wide)), wide);
        WriteConsoleW(console, reinterpret_cast<const wchar_t*>(wide), static_cast<DWORD>(count), &written, nullptr);
    } else {
        WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

#else

const ConsoleWrite system_console_write = nullptr;

TextTarget target_of(std::FILE* stream) { return {.file = stream, .console = nullptr}; }

void write_error_line(const char* line) {
    std::size_t done = 0;
    const std::size_t size = std::strlen(line);
    while (done < size) {
        // A write may take part of the line, so the rest is offered again from `done`; an error
        // ends it quietly.
        const ssize_t written = ::write(STDERR_FILENO, line + done, size - done);
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

#endif

bool write_text(std::FILE* stream, std::string_view utf8) {
    return write_to(target_of(stream), utf8, system_console_write);
}

bool print_text(std::FILE* stream, const char* format, ...) {
    char small[512];
    std::va_list arguments;
    va_start(arguments, format);
    // The first vsnprintf uses up `arguments`; a second pass needs its own copy.
    std::va_list again;
    va_copy(again, arguments);
    const int size = std::vsnprintf(small, sizeof small, format, arguments);
    va_end(arguments);
    std::string text;
    // The size leaves out the closing null: 511 characters still fit in `small`, 512 need the
    // second pass.
    if (size >= 0 && static_cast<std::size_t>(size) < sizeof small) {
        text.assign(small, static_cast<std::size_t>(size));
    } else if (size >= 0) {
        // The one byte beyond size() is the string's own terminator, where vsnprintf puts its
        // null.
        text.resize(static_cast<std::size_t>(size));
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return size >= 0 && write_text(stream, text);
}

}  // namespace wesk::panel_tool
