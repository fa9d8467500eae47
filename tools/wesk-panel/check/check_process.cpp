/*
 * Starts a second copy of the running executable and reads its standard output line by line
 * through a pipe, once for Windows and once for POSIX systems. start() makes the pipe, puts the
 * marker variable into the copy's environment and keeps the read end alone; next_line() gathers
 * bytes in pending_ and cuts lines off it until the pipe closes. It then waits for the process,
 * and ended_ gets the text how_it_ended() returns. An empty ended_ means that the process has not
 * been waited for yet, and stop() and the destructors go by that.
 */
#include "tools/wesk-panel/check/check_process.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "host/file_path.h"
#include "host/number_text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#endif

namespace wesk::panel_tool {

namespace {

using Clock = std::chrono::steady_clock;

// Takes one whole line off the front of `pending`, if there is one.
bool take_line(std::string& pending, std::string& line) {
    // Leaves both strings alone when no newline has come yet, so a half-read line stays in
    // `pending` for the next read. "a\r\nb" gives the line "a" and leaves "b"; the '\r' goes
    // because text-mode output on Windows ends its lines with both.
    const auto end = pending.find('\n');
    if (end == std::string::npos) return false;
    line = pending.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pending.erase(0, end + 1);
    return true;
}

}  // namespace

#if defined(_WIN32)

std::string exit_code_text(unsigned long code) {
    const char* name = nullptr;
    switch (code) {
        case 0xC0000005:
            name = "access violation";
            break;
        case 0xC00000FD:
            name = "stack overflow";
            break;
        case 0xC0000409:
            name = "stack buffer overrun";
            break;
        case 0xC0000374:
            name = "heap corruption";
            break;
        case 0xC000001D:
            name = "illegal instruction";
            break;
        case 0xC0000094:
            name = "integer division by zero";
            break;
        case 0x80000003:
            name = "breakpoint";
            break;
        default:
            break;
    }
    // A named code is told as an exception even below 0xC0000000, as the breakpoint's 0x80000003
    // is. Other codes count as exceptions from 0xC0000000 up, and the rest are plain exit values:
    // 1 gives "exit status 1".
    if (name != nullptr) return "exception " + hex(static_cast<std::uint32_t>(code), 8) + " (" + name + ")";
    if (code >= 0xC0000000u) return "exception " + hex(static_cast<std::uint32_t>(code), 8);
    return "exit status " + std::to_string(code);
}

void write_line(const std::string& line) {
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

namespace {

// One argument as the C runtime of the started program splits it again.
std::string quoted(const std::string& argument) {
    // An empty argument needs its quotes, or it would vanish from the command line and shift the
    // ones after it.
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only in front of a quote: there each is doubled and one more
        // escapes the quote itself; before other characters they go out as counted.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

// Makes a duplicate the new process can inherit, whatever the original's own setting. The caller
// closes the duplicate; null comes back where there is no handle to copy.
HANDLE inheritable(HANDLE handle) {
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

}  // namespace

std::unique_ptr<CheckProcess> CheckProcess::start(const std::vector<std::string>& arguments, const char* marker,
                                                  std::string& error) {
    std::wstring program(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    // GetModuleFileNameW returns the buffer's size when it had to cut the path, so a length that
    // fills the buffer counts as a failure.
    if (length == 0 || length >= program.size()) {
        error = "cannot tell where this program lies";
        return nullptr;
    }
    program.resize(length);
    std::string command = quoted(utf8_text(program));
    for (const auto& argument : arguments) command += " " + quoted(argument);

    SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &security, 0)) {
        error = "cannot make a pipe (Windows error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    // The pipe was made with both ends inheritable, and CreateProcessW below hands on every
    // inheritable handle. The new process needs the write end only.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE errors = inheritable(GetStdHandle(STD_ERROR_HANDLE));
    HANDLE input =
        CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &security, OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = write_end;
    startup.hStdError = errors;
    PROCESS_INFORMATION started{};
    // CreateProcessW may write into its command line, so it gets a buffer of its own that can be
    // changed.
    std::wstring wide_command = wide_text(command);
    // The new process copies this process's environment, since none is passed to CreateProcessW.
    // The marker is therefore set here just for that call and removed straight after, whether the
    // call worked or not.
    SetEnvironmentVariableA(marker, "1");
    const BOOL ok = CreateProcessW(program.c_str(), wide_command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                   &startup, &started);
    // Taken before the clean-up calls below, which can overwrite the last error.
    const DWORD why = GetLastError();
    SetEnvironmentVariableA(marker, nullptr);
    // This copy of the write end has to go: while it is open the pipe never counts as broken, and
    // next_line() would not notice that the process has ended.
    CloseHandle(write_end);
    if (errors != nullptr) CloseHandle(errors);
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    if (!ok) {
        CloseHandle(read_end);
        error = "cannot start a process of its own to run the checks (Windows error " + std::to_string(why) + ")";
        return nullptr;
    }
    CloseHandle(started.hThread);
    std::unique_ptr<CheckProcess> process(new CheckProcess);
    process->process_ = started.hProcess;
    process->output_ = read_end;
    return process;
}

CheckProcess::~CheckProcess() {
    if (process_ != nullptr) {
        // The process must be stopped while its handle is still open, because stop() both ends it
        // and waits on it through that handle.
        if (ended_.empty()) stop();
        CloseHandle(process_);
    }
    if (output_ != nullptr) CloseHandle(output_);
}

bool CheckProcess::wait_ended(bool block) {
    if (WaitForSingleObject(process_, block ? INFINITE : 0) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    ended_ = exit_code_text(code);
    return true;
}

void CheckProcess::stop() {
    if (!ended_.empty()) return;
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, INFINITE);
    ended_ = "stopped";
}

CheckProcess::Read CheckProcess::next_line(std::string& line, double seconds) {
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (;;) {
        if (take_line(pending_, line)) return Read::line;
        DWORD available = 0;
        if (!PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr)) {
            // The process has closed its end: it is gone, or going.
            wait_ended(true);
            // Text after the last newline, such as a line cut short by a crash, is handed out as a
            // line of its own. The next call finds the pipe still broken and pending_ empty, and
            // returns `ended`.
            if (!pending_.empty()) {
                line = pending_;
                pending_.clear();
                return Read::line;
            }
            return Read::ended;
        }
        if (available > 0) {
            char buffer[4096];
            DWORD got = 0;
            // Asking for no more than the pipe holds keeps ReadFile from blocking past the
            // deadline.
            const DWORD want = available < sizeof buffer ? available : static_cast<DWORD>(sizeof buffer);
            if (ReadFile(output_, buffer, want, &got, nullptr) && got > 0) pending_.append(buffer, got);
            continue;
        }
        if (Clock::now() >= deadline) return Read::timed_out;
        // An anonymous pipe cannot be waited on with a timeout, so the loop looks again every 2
        // ms. Waiting on the process rather than sleeping ends the pause early when it exits.
        WaitForSingleObject(process_, 2);
    }
}

#else

std::string exit_code_text(unsigned long code) { return "exit status " + std::to_string(code); }

void write_line(const std::string& line) {
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        // write() may take only part of the text, so the loop goes on from the first byte not yet
        // written.
        const ssize_t written = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

namespace {

std::string signal_text(int signal_number) {
    const char* name = signal_number == SIGSEGV   ? "segmentation fault"
                       : signal_number == SIGBUS  ? "bus error"
                       : signal_number == SIGFPE  ? "arithmetic exception"
                       : signal_number == SIGILL  ? "illegal instruction"
                       : signal_number == SIGABRT ? "aborted"
                       : signal_number == SIGKILL ? "killed"
                                                  : nullptr;
    return "signal " + std::to_string(signal_number) + (name != nullptr ? std::string(" (") + name + ")" : "");
}

}  // namespace

std::unique_ptr<CheckProcess> CheckProcess::start(const std::vector<std::string>& arguments, const char* marker,
                                                  std::string& error) {
    char program[PATH_MAX];
    // readlink() does not end the text with a zero; one byte of the buffer is kept back for the
    // one set below.
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0) {
        error = "cannot tell where this program lies";
        return nullptr;
    }
    program[length] = '\0';
    int ends[2];
    if (pipe(ends) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return nullptr;
    }
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // Text still buffered here goes out first, so that it stands before what the new process
    // writes to the standard error both share.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(ends[0]);
        close(ends[1]);
        error = std::string("cannot start a process of its own to run the checks: ") + std::strerror(errno);
        return nullptr;
    }
    if (pid == 0) {
        dup2(ends[1], STDOUT_FILENO);
        close(ends[0]);
        close(ends[1]);
        // Set after the fork, in the child alone, so the validator's own environment never holds
        // the marker.
        setenv(marker, "1", 1);
        // Where the program is built with sanitizers, a crash of the module
        // ends its process by the signal itself (or an abort), so that the
        // validator can tell it from an exit.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            const char* kept = std::getenv(name);
            // The options go after those the user already set, since the later of two settings
            // counts: "detect_leaks=0" becomes "detect_leaks=0:handle_segv=0:" and so on.
            std::string options = kept != nullptr ? std::string(kept) + ":" : "";
            options += "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:abort_on_error=1";
            setenv(name, options.c_str(), 1);
        }
        execv(program, argv.data());
        // Reached only if execv() failed. _exit() leaves without flushing the stdio buffers copied
        // from the parent, and the validator reads "exit status 127".
        _exit(127);
    }
    // With the write end still open here, read() would never report the end of the output after
    // the child has gone.
    close(ends[1]);
    std::unique_ptr<CheckProcess> process(new CheckProcess);
    process->pid_ = pid;
    process->output_ = ends[0];
    return process;
}

CheckProcess::~CheckProcess() {
    if (pid_ > 0 && ended_.empty()) stop();
    if (output_ >= 0) close(output_);
}

bool CheckProcess::wait_ended(bool block) {
    int status = 0;
    // A process can be waited for only once. When next_line() asks again after handing out an
    // unfinished last line, waitpid() fails and ended_ keeps the first answer.
    if (waitpid(pid_, &status, block ? 0 : WNOHANG) != pid_) return false;
    ended_ = WIFSIGNALED(status) ? signal_text(WTERMSIG(status)) : exit_code_text(WEXITSTATUS(status));
    return true;
}

void CheckProcess::stop() {
    // Once the process has been waited for, the system may give its number to another one, which
    // the kill below would then hit.
    if (!ended_.empty()) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    ended_ = "stopped";
}

CheckProcess::Read CheckProcess::next_line(std::string& line, double seconds) {
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (;;) {
        if (take_line(pending_, line)) return Read::line;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Read::timed_out;
        pollfd watch{output_, POLLIN, 0};
        // Each wait is at most a minute, which also keeps the milliseconds within an int. A longer
        // limit is met by going round again: 150 seconds takes waits of 60, 60 and 30.
        const int ready = poll(&watch, 1, static_cast<int>(left > 60000 ? 60000 : left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buffer[4096];
        const ssize_t got = read(output_, buffer, sizeof buffer);
        if (got > 0) {
            pending_.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        // A read of 0 bytes means that the last write end has closed, so the process is waited for
        // here and ended_ is set before the caller hears of the end.
        wait_ended(true);
        if (!pending_.empty()) {
            line = pending_;
            pending_.clear();
            return Read::line;
        }
        return Read::ended;
    }
}

#endif

}  // namespace wesk::panel_tool
