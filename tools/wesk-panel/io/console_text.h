// The tool's words and files (this folder, io/): the messages it prints,
// the nearest known word to a mistyped one, the files it reads (input_file)
// and writes (output_file, png_output). It uses host/'s headers and nothing
// else of the tool; every other room of the tool may use it.
//
// Messages to standard output and standard error. Text is UTF-8 inside the
// program. A file, a pipe or a terminal on Linux takes those bytes as they
// are; a Windows console shows bytes in its own code page (437 or 850, not
// UTF-8), where "Jürgen" would read "JÃ¼rgen", so a console is handed the
// text in UTF-16 instead. Every message the tool prints goes through
// write_text (or print_text), which makes that choice.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#if defined(__MINGW_PRINTF_FORMAT)
#define WESK_PRINTF_FORMAT(f, a) __attribute__((format(__MINGW_PRINTF_FORMAT, f, a)))
#else
#define WESK_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#endif

namespace wesk::panel_tool {

// UTF-8 as UTF-16. A byte that begins no well-formed sequence, or the
// longest start of one that is cut short, becomes one U+FFFD: no byte is
// dropped without a trace. `out` has room for utf8.size() units (never
// more are needed); returns how many were written. Allocates nothing.
std::size_t utf16_of(std::string_view utf8, char16_t* out);
std::u16string utf16_of(std::string_view utf8);

// Writes UTF-16 text to a console; false if the console refused it.
using ConsoleWrite = bool (*)(void* console, std::u16string_view text);

// Where one of the standard streams goes: a console (its handle), or
// anything else, which takes the bytes through `file`.
struct TextTarget {
    std::FILE* file = nullptr;
    void* console = nullptr;
};

// The stream's target: on Windows a console is a handle GetConsoleMode
// accepts (NUL, which the C library counts as a terminal, has no mode).
// Elsewhere every stream takes the bytes.
TextTarget target_of(std::FILE* stream);

// The text to the target: a console through `write_console`, in UTF-16
// (the stream flushed first, so that what it holds comes before), anything
// else as the UTF-8 bytes. False if the text could not be written.
bool write_to(const TextTarget& target, std::string_view utf8, ConsoleWrite write_console);

// The system's console writer (WriteConsoleW), null where there is none.
extern const ConsoleWrite system_console_write;

// The text to a standard stream, chosen as above.
bool write_text(std::FILE* stream, std::string_view utf8);
// printf's formatting, then write_text.
bool print_text(std::FILE* stream, const char* format, ...) WESK_PRINTF_FORMAT(2, 3);

// For a line written while the process is failing (a module crashed): no
// allocation, no C library stream, straight to the standard error handle.
void write_error_line(const char* line);

}  // namespace wesk::panel_tool
