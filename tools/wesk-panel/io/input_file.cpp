/*
 * Reads a whole regular file into memory within a size limit, and keeps the list of paths read.
 * read_input_text builds on read_input_file, which calls the system's own read_into and notes the
 * path once that has succeeded. Each read_into finds out what it has opened, checks the size, then
 * reads on to the real end, because the size told at first may no longer hold. The reasons are
 * worded without the path, which read_input_file puts in front. not_a_regular_file asks about the
 * kind alone and reads nothing.
 */
#include "tools/wesk-panel/io/input_file.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "host/file_path.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/file_kind.h"
#endif

namespace wesk::panel_tool {

namespace {

std::string too_large(std::size_t largest) {
    return "is larger than the largest file of its kind (" + std::to_string(largest) + " bytes)";
}

#if defined(_WIN32)

// unique_ptr skips the closer for null alone. INVALID_HANDLE_VALUE is not null, so whoever gets it
// from CreateFileW must release() it before the Handle goes out of scope.
struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// Takes the code as an argument, so the caller must fetch GetLastError() before another system
// call can replace it.
std::string system_message(DWORD code) {
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return "cannot open it: no such file";
    if (code == ERROR_ACCESS_DENIED) return "cannot open it: not allowed to";
    // What Wine answers for a FIFO, a device or a socket.
    if (code == ERROR_INVALID_PARAMETER) return "is a device or a pipe, not a regular file";
    if (code == ERROR_CANT_RESOLVE_FILENAME) return "cannot open it: it is a link that leads round in a circle";
    if (code == ERROR_INVALID_NAME) {
        return "cannot open it: the name is not one Windows takes (a character such as : * ? \" < > | in it, or "
               "a folder's name that is not there)";
    }
    if (code == ERROR_INVALID_HANDLE)
        return "cannot open it: the system lost the file as it opened it (invalid handle)";
    if (code == ERROR_SHARING_VIOLATION) return "cannot open it: another program holds it open";
    if (code == ERROR_FILENAME_EXCED_RANGE) return "cannot open it: its path is longer than Windows takes";
    // The rest as the system words them.
    wchar_t* words = nullptr;
    // With ALLOCATE_BUFFER the system makes the buffer and stores its address in `words`, hence
    // the cast and the LocalFree. IGNORE_INSERTS leaves placeholders such as %1 alone, as no
    // arguments are given for them. On failure the length is 0 and the message carries the number
    // alone.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
    std::wstring text(words != nullptr ? words : L"", length);
    if (words != nullptr) LocalFree(words);
    // The system's wording can end in a full stop and a line end; both go, since "; Windows error
    // N)" follows on the same line.
    while (!text.empty() &&
           (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.' || text.back() == L' '))
        text.pop_back();
    return "cannot open it (" + (text.empty() ? std::string() : utf8_text(text) + "; ") + "Windows error " +
           std::to_string(code) + ")";
}

// Nothing is opened before the path is known to be a file: opening a
// FIFO would wait for a writer.
bool read_into(const std::string& path, std::size_t largest, std::vector<std::byte>& bytes, std::string& why) {
    const DWORD attributes = GetFileAttributesW(wide_text(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        why = system_message(GetLastError());
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        why = "is a folder, not a regular file";
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        why = "is a device, not a regular file";
        return false;
    }
    // Shared for deletion too: a program that puts a new file in this one's
    // place (another install, an editor) holds it so while it renames, and
    // a reader that does not share it so is refused meanwhile.
    Handle file(CreateFileW(wide_text(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        file.release();
        why = system_message(GetLastError());
        return false;
    }
    // Asked again of the open handle: the attributes belonged to whatever the path named a moment
    // earlier, and they do not tell a pipe from a file.
    const DWORD type = GetFileType(file.get());
    if (type != FILE_TYPE_DISK) {
        why = type == FILE_TYPE_PIPE ? "is a pipe, not a regular file" : "is a device, not a regular file";
        return false;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) {
        why = "cannot read its size";
        return false;
    }
    // The cast is sound because a negative size has been turned away above.
    if (static_cast<unsigned long long>(size.QuadPart) > largest) {
        why = too_large(largest);
        return false;
    }
    // For a file of 100 bytes, the first reads fill 100, the buffer grows to 101, and the next
    // read gets 0 bytes, which ends the loop. A file of exactly `largest` bytes passes the same
    // way; it is refused once byte `largest` + 1 has really arrived.
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    std::size_t have = 0;
    for (;;) {
        // One byte more than the file said: one that grew meanwhile is seen.
        if (have == bytes.size()) {
            if (have > largest) {
                why = too_large(largest);
                return false;
            }
            bytes.resize(have + 1);
        }
        DWORD got = 0;
        // ReadFile counts in a DWORD, so what is left is asked for in pieces of at most 1 MiB.
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - have, 1 << 20));
        if (!ReadFile(file.get(), bytes.data() + have, ask, &got, nullptr)) {
            why = "cannot read it";
            return false;
        }
        if (got == 0) break;
        have += got;
    }
    // Drops the spare byte, and the unfilled tail if the file became shorter while it was read.
    bytes.resize(have);
    return true;
}

#else

// Made only after open has succeeded, so it holds a valid descriptor and closes it on each return
// that follows.
struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

bool read_into(const std::string& path, std::size_t largest, std::vector<std::byte>& bytes, std::string& why) {
    // Non-blocking, so that opening a FIFO does not wait for a writer; it is
    // refused a moment later, once its kind is known.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = errno == ENOENT   ? "cannot open it: no such file"
              : errno == EACCES ? "cannot open it: not allowed to"
                                : std::string("cannot open it (") + std::strerror(errno) + ")";
        return false;
    }
    const FdCloser closer{fd};
    struct stat status {};
    // Asks the descriptor, not the path: the file judged here is the one read below, even if
    // another has been put in its place meanwhile.
    if (::fstat(fd, &status) != 0) {
        why = std::string("cannot read what it is (") + std::strerror(errno) + ")";
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        why = host::not_regular_file_kind(status.st_mode);
        return false;
    }
    // The size is a first check that spares reading a large file; the loop below applies the limit
    // again to the bytes that arrive.
    if (status.st_size < 0 || static_cast<unsigned long long>(status.st_size) > largest) {
        why = too_large(largest);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t have = 0;
    for (;;) {
        // One byte more than the file said: one that grew meanwhile is seen.
        if (have == bytes.size()) {
            if (have > largest) {
                why = too_large(largest);
                return false;
            }
            bytes.resize(have + 1);
        }
        // A read may return less than asked, so `have` moves on by what came. One interrupted by a
        // signal before any data is simply repeated.
        const ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (got < 0) {
            if (errno == EINTR) continue;
            why = std::string("cannot read it (") + std::strerror(errno) + ")";
            return false;
        }
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    // Back to the bytes really read: the extra one goes, and so does any part a shortened file no
    // longer filled.
    bytes.resize(have);
    return true;
}

#endif

// Made at the first call, so it is ready however early a path is noted. The paths stay in the
// order they came, spelt as given, repeats included.
std::vector<std::string>& inputs() {
    static std::vector<std::string> paths;
    return paths;
}

}  // namespace

void note_input(const std::string& path) { inputs().push_back(path); }

// This is the live list, not a copy: a later note_input can move its elements, so hold no iterator
// or element reference across one.
const std::vector<std::string>& inputs_read() { return inputs(); }

std::string not_a_regular_file(const std::string& path) {
#if defined(_WIN32)
    const DWORD attributes = GetFileAttributesW(wide_text(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Nothing there is no objection, since an output may be about to be made at that path.
        // Other failures here, such as access denied, are reported.
        const DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? "" : system_message(code);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "is a folder, not a regular file";
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return "is a device, not a regular file";
    // Asking for no access at all: nothing waits for a FIFO's other end.
    Handle file(CreateFileW(wide_text(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // Of the failures to open, only the one that marks a device or pipe is an answer about its
    // kind; the rest, such as a file another program holds, leave the question open and give an
    // empty string.
    if (file.get() == INVALID_HANDLE_VALUE) {
        file.release();
        const DWORD code = GetLastError();
        return code == ERROR_INVALID_PARAMETER ? system_message(code) : "";
    }
    const DWORD type = GetFileType(file.get());
    if (type == FILE_TYPE_DISK) return "";
    return type == FILE_TYPE_PIPE ? "is a pipe, not a regular file" : "is a device, not a regular file";
#else
    struct stat status {};
    // stat follows links, so a link is judged by what it leads to. Any failure gives the empty
    // answer, not just a missing file.
    if (::stat(path.c_str(), &status) != 0) return "";
    return S_ISREG(status.st_mode) ? "" : host::not_regular_file_kind(status.st_mode);
#endif
}

// `error` is written on failure only. A file that was refused or broke off half-way is not noted
// as an input.
std::optional<std::vector<std::byte>> read_input_file(const std::string& path, std::size_t largest,
                                                      std::string& error) {
    std::vector<std::byte> bytes;
    std::string why;
    if (!read_into(path, largest, bytes, why)) {
        error = path + ": " + why;
        return std::nullopt;
    }
    note_input(path);
    return bytes;
}

std::optional<std::string> read_input_text(const std::string& path, std::size_t largest, std::string& error) {
    const auto bytes = read_input_file(path, largest, error);
    if (!bytes) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // Looks for the byte order mark in either order, FF FE or FE FF; UTF-16 without one is not
    // recognised. The path has been noted by now, even if the text is refused.
    if (text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'))) {
        error = path + ": is UTF-16 text; save it as plain 8-bit text (ANSI or UTF-8)";
        return std::nullopt;
    }
    return text;
}

}  // namespace wesk::panel_tool
