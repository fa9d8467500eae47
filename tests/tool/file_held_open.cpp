// Runs a program while another Windows process has a file open, as a
// pilot's machine does now and then: a program renaming a new file into
// its place (it holds the file for deletion meanwhile), or one reading it.
//
//   file_held_open PATH renaming|reading [--until-there OTHER] -- PROGRAM ARGUMENTS...
//
// The file is held until the program ends or, with --until-there, until
// OTHER exists and a moment more: long enough for the program to meet the
// file held, short enough for it to be let go while the program waits.
// Ends with the program's exit status; 125 if the file cannot be held or
// the program cannot start.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// One argument as the C runtime's command line parser reads it back.
std::wstring quoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 5) {
        std::fputs("usage: file_held_open PATH renaming|reading [--until-there OTHER] -- PROGRAM ARGUMENTS...\n",
                   stderr);
        return 125;
    }
    const std::wstring path = argv[1];
    const std::wstring how = argv[2];
    int next = 3;
    std::wstring until_there;
    if (std::wstring(argv[next]) == L"--until-there" && next + 1 < argc) {
        until_there = argv[next + 1];
        next += 2;
    }
    if (next >= argc || std::wstring(argv[next]) != L"--") return 125;
    ++next;
    // As a rename holds its file: for deletion, everything shared. As a
    // careful reader does: for reading, everything shared.
    const DWORD access = how == L"renaming" ? DELETE | SYNCHRONIZE : GENERIC_READ;
    HANDLE held = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "file_held_open: cannot hold the file (system error %lu)\n", GetLastError());
        return 125;
    }
    std::wstring command;
    for (int i = next; i < argc; ++i) command += (command.empty() ? L"" : L" ") + quoted(argv[i]);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process)) {
        std::fprintf(stderr, "file_held_open: cannot start the program (system error %lu)\n", GetLastError());
        return 125;
    }
    if (!until_there.empty()) {
        while (GetFileAttributesW(until_there.c_str()) == INVALID_FILE_ATTRIBUTES &&
               WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT) {
        }
        Sleep(300);
        CloseHandle(held);
        held = INVALID_HANDLE_VALUE;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 125;
    GetExitCodeProcess(process.hProcess, &status);
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    return static_cast<int>(status);
}
