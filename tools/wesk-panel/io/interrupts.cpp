#include "tools/wesk-panel/io/interrupts.h"

#include <cstring>

#include "tools/wesk-panel/io/output_file.h"

#if defined(_WIN32)
#include <windows.h>
#elif !defined(__EMSCRIPTEN__)
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#endif

namespace wesk::panel_tool {

namespace {

#if !defined(__EMSCRIPTEN__)
// The line, put together without allocating: a handler may not.
void tell(const char* how) {
    char line[200] = "wesk-panel: interrupted (";
    std::strncat(line, how, 60);
    std::strncat(line, "): stopped before it finished; its temporary files are removed\n", 100);
#if defined(_WIN32)
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
#elif !defined(__EMSCRIPTEN__)
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line, std::strlen(line));
#endif
}
#endif

#if defined(_WIN32)

// Made before main runs, so that an InterruptsHeld needs no set-up first.
struct Held {
    CRITICAL_SECTION section;
    Held() { InitializeCriticalSection(&section); }
};
Held holding;
CRITICAL_SECTION& held = holding.section;

BOOL WINAPI on_console_event(DWORD event) {
    const char* how = event == CTRL_C_EVENT       ? "Ctrl-C"
                      : event == CTRL_BREAK_EVENT ? "Ctrl-Break"
                      : event == CTRL_CLOSE_EVENT ? "the console closed"
                                                  : nullptr;
    if (how == nullptr) return FALSE;  // logoff, shutdown: a service's, not a command's
    // Held while the main thread changes the list or puts outputs in place;
    // never let go: the process ends here.
    EnterCriticalSection(&held);
    remove_uncommitted_outputs();
    tell(how);
    TerminateProcess(GetCurrentProcess(), event == CTRL_CLOSE_EVENT ? 129 : 130);
    return TRUE;
}

#elif !defined(__EMSCRIPTEN__)

constexpr int stops[] = {SIGINT, SIGTERM, SIGHUP};

void on_signal(int signal) {
    remove_uncommitted_outputs();
    tell(signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP");
    // Straight out: this program's _exit would take it for a module's.
    syscall(SYS_exit_group, 128 + signal);
}

#endif

}  // namespace

void stop_cleanly_when_interrupted() {
#if defined(_WIN32)
    SetConsoleCtrlHandler(on_console_event, TRUE);
#elif !defined(__EMSCRIPTEN__)
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigfillset(&action.sa_mask);  // nothing else runs in between
    for (const int signal : stops) {
        struct sigaction before {};
        sigaction(signal, nullptr, &before);
        if (before.sa_handler == SIG_IGN) continue;  // ignored by whoever started it (nohup): so be it
        sigaction(signal, &action, nullptr);
    }
#endif
}

InterruptsHeld::InterruptsHeld() {
#if defined(_WIN32)
    EnterCriticalSection(&held);
#elif !defined(__EMSCRIPTEN__)
    sigset_t set;
    sigset_t before;
    sigemptyset(&set);
    for (const int signal : stops) sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, &before);
    for (unsigned i = 0; i < std::size(stops); ++i)
        if (sigismember(&before, stops[i]) == 0) released_ |= 1u << i;
#endif
}

InterruptsHeld::~InterruptsHeld() {
#if defined(_WIN32)
    LeaveCriticalSection(&held);
#elif !defined(__EMSCRIPTEN__)
    sigset_t set;
    sigemptyset(&set);
    for (unsigned i = 0; i < std::size(stops); ++i)
        if ((released_ & (1u << i)) != 0) sigaddset(&set, stops[i]);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
#endif
}

}  // namespace wesk::panel_tool
