#include "tools/wesk-panel/run/module_guard.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "host/module_call.h"
#include "tools/wesk-panel/io/console_text.h"
#include "tools/wesk-panel/io/interrupts.h"
#include "tools/wesk-panel/io/output_file.h"

#if defined(_WIN32)
#include <malloc.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <csetjmp>
#include <csignal>
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace wesk::panel_tool {

#if !defined(__EMSCRIPTEN__)
namespace {

// The line is formatted into a fixed buffer: nothing is allocated once
// a module has failed.
char line[1024];

void format(const char* what) {
    const host::ModuleCall& call = host::current_module_call;
    char value[64] = "";
    if (call.has_value) std::snprintf(value, sizeof value, ", called with %.17g", call.value);
    char gauge[160] = "";
    if (call.gauge != nullptr) std::snprintf(gauge, sizeof gauge, "gauge %s ", call.gauge);
    std::snprintf(line, sizeof line, "wesk-panel: %s: %s%s %s%s\n", call.module != nullptr ? call.module : "?", gauge,
                  what, call.routine, value);
}

// A call into a module that a fault in the module's own code may end
// (host::guarded_call): where to go back to, and what to set right there.
struct Recovery {
#if defined(_WIN32)
    void* jump[5];        // __builtin_setjmp's
    void* exceptions;     // the thread's list of exception handlers when the call began
    char* landing_stack;  // below the guarded call's frame: free once the call is abandoned
#else
    sigjmp_buf jump;
#endif
    const host::ModuleCode* code;
    unsigned short fpu_control;
    unsigned int sse_control;
    std::uintptr_t fault_stack;  // the stack pointer when the module crashed
    bool stack_spent;            // Win32: a stack overflow, whose guard page is to be set again
};
Recovery* recovery = nullptr;

bool in_code(const host::ModuleCode& code, std::uintptr_t address) {
    for (const auto& range : code) {
        const auto begin = reinterpret_cast<std::uintptr_t>(range.data());
        if (address >= begin && address - begin < range.size()) return true;
    }
    return false;
}

// The floating-point unit as the host had it: a module that faults mid-way
// may leave values on the x87 stack, another rounding or precision, or a
// changed SSE control word.
void save_fpu(Recovery& r) {
#if defined(__i386__) || defined(__x86_64__)
    asm volatile("fnstcw %0" : "=m"(r.fpu_control));
    asm volatile("stmxcsr %0" : "=m"(r.sse_control));
#else
    (void)r;
#endif
}
void restore_fpu(const Recovery& r) {
#if defined(__i386__) || defined(__x86_64__)
    asm volatile("fninit");
    asm volatile("fldcw %0" : : "m"(r.fpu_control));
    asm volatile("ldmxcsr %0" : : "m"(r.sse_control));
#else
    (void)r;
#endif
}

// Notes the fault for the host, as the line would tell it.
void note_fault(const char* how) {
    host::module_fault.call = host::current_module_call;
    std::snprintf(host::module_fault.what, sizeof host::module_fault.what, "%s", how);
}

#if !defined(_WIN32)
// The C library's _exit (or the sanitizers' wrapper of it), which this
// program's own _exit below hands every ending on to. Looked up before any
// module loads, so that a fault handler need not.
using EndProcess = void (*)(int);
EndProcess next_exit = nullptr;

void find_next_exit() {
    if (next_exit == nullptr) next_exit = reinterpret_cast<EndProcess>(dlsym(RTLD_NEXT, "_exit"));
}

[[noreturn]] void end_process(int status) {
    if (next_exit != nullptr) next_exit(status);
    syscall(SYS_exit_group, status);
    __builtin_unreachable();
}
#endif

// The line out, the outputs gone, the process ended: no destructor, no
// handler of the C library and, on Windows, no DllMain of a module that
// may be the one stuck, is run.
[[noreturn]] void end_command() {
    remove_uncommitted_outputs();
    write_error_line(line);
#if defined(_WIN32)
    TerminateProcess(GetCurrentProcess(), 1);
    _exit(1);
#else
    end_process(1);
#endif
}

// Set once guard_module_calls has run: before that (and in check's own
// child processes, which report a module's ending themselves) a module
// that ends the process is left to end it.
bool guarding = false;

// The thread that calls into modules: the one that set up the guard.
#if defined(_WIN32)
DWORD host_thread = 0;
void note_host_thread() { host_thread = GetCurrentThreadId(); }
bool on_host_thread() { return GetCurrentThreadId() == host_thread; }
#else
pthread_t host_thread{};
void note_host_thread() { host_thread = pthread_self(); }
bool on_host_thread() { return pthread_equal(pthread_self(), host_thread) != 0; }
#endif

std::atomic<bool> watching{false};

void watch(int time_limit_seconds) {
    watching.store(true);
    using clock = std::chrono::steady_clock;
    std::uint64_t seen = host::module_calls_begun.load();
    auto since = clock::now();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::uint64_t now_begun = host::module_calls_begun.load();
        const auto now = clock::now();
        if (now_begun != seen || !host::module_call_running.load()) {
            seen = now_begun;
            since = now;
            continue;
        }
        if (now - since < std::chrono::seconds(time_limit_seconds)) continue;
        char what[64];
        std::snprintf(what, sizeof what, "did not return within %d s from", time_limit_seconds);
        format(what);
        end_command();
    }
}

// A module that ends the whole process while its code runs: the command
// did not finish, so it must not end as if it had, whatever status the
// module gave. Each way out reaches one of these: exit() the handlers of
// atexit, quick_exit() those of at_quick_exit; natively _exit() and
// _Exit() are this program's own (below), which the module's calls find
// before the C library's; abort() raises SIGABRT, one of the fault
// signals. On Windows ExitProcess(), however it is reached (the C
// runtime's _exit and abort call it too), runs the fiber-local storage
// callbacks of the thread that calls it, as ExitThread() does; a module's
// TerminateProcess is bound to a routine of this program's.
void ended_by(const char* how, const char* ended = "the process") {
    if (!guarding) return;
    if (!on_host_thread()) {
        // The host calls modules on its one thread; this program starts no
        // other that ends the process: a module's own thread did.
        const host::ModuleCall& call = host::current_module_call;
        char during[256] = "";
        if (call.routine != nullptr) {
            std::snprintf(during, sizeof during, ", while %s%s%s ran %s", call.module != nullptr ? call.module : "?",
                          call.gauge != nullptr ? ": gauge " : "", call.gauge != nullptr ? call.gauge : "",
                          call.routine);
        }
        std::snprintf(line, sizeof line, "wesk-panel: a thread a module started ended %s through %s%s\n", ended, how,
                      during);
        end_command();
    }
    if (host::current_module_call.routine == nullptr) return;
    char what[96];
    std::snprintf(what, sizeof what, "ended %s through %s in", ended, how);
    format(what);
    end_command();
}

void on_exit_while_in_module() { ended_by("exit()"); }
#if !defined(_WIN32)
void on_quick_exit_while_in_module() { ended_by("quick_exit()"); }
#endif

#if defined(_WIN32)

// Where a call taken back resumes: on a stack below the abandoned call's
// frame, the exception handlers of the time put back, then to the point the
// call began at.
// The head of the thread's list of exception handlers, at fs:[0].
void* exception_list() {
    void* head;
    asm volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

[[noreturn]] __attribute__((force_align_arg_pointer)) void land() {
    asm volatile("movl %0, %%fs:0" : : "r"(recovery->exceptions) : "memory");
    __builtin_longjmp(recovery->jump, 1);
}

// After a stack overflow the handler runs on what is left of the stack,
// too little for formatting the line: the line is made on a stack of its own.
alignas(16) char spare_stack[64 * 1024];

[[noreturn]] __attribute__((force_align_arg_pointer)) void end_after_stack_overflow() {
    format("crashed (stack overflow) in");
    end_command();
}

LONG WINAPI on_exception(EXCEPTION_POINTERS* exception) {
    if (host::current_module_call.routine == nullptr) return EXCEPTION_CONTINUE_SEARCH;
    const DWORD code = exception->ExceptionRecord->ExceptionCode;
    if (code == EXCEPTION_STACK_OVERFLOW) {
        // Nothing that needs much stack here: on to a stack with room.
        CONTEXT& context = *exception->ContextRecord;
        const auto address = reinterpret_cast<std::uintptr_t>(exception->ExceptionRecord->ExceptionAddress);
        context.EFlags &= ~0x400u;
        if (recovery != nullptr && in_code(*recovery->code, address)) {
            host::module_fault.call = host::current_module_call;
            const char what[] = "crashed (stack overflow)";
            for (std::size_t i = 0; i < sizeof what; ++i) host::module_fault.what[i] = what[i];
            recovery->stack_spent = true;
            context.Esp = reinterpret_cast<DWORD>(recovery->landing_stack);
            context.Eip = reinterpret_cast<DWORD>(&land);
        } else {
            context.Esp = reinterpret_cast<DWORD>(spare_stack + sizeof spare_stack - 16 - 4);
            context.Eip = reinterpret_cast<DWORD>(&end_after_stack_overflow);
        }
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    char how[96];
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
            std::snprintf(how, sizeof how, "crashed (access violation)");
            break;
        case EXCEPTION_STACK_OVERFLOW:
            std::snprintf(how, sizeof how, "crashed (stack overflow)");
            break;
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
            std::snprintf(how, sizeof how, "crashed (division by zero)");
            break;
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_PRIV_INSTRUCTION:
            std::snprintf(how, sizeof how, "crashed (illegal instruction)");
            break;
        default:
            std::snprintf(how, sizeof how, "crashed (exception 0x%08lX)", static_cast<unsigned long>(code));
    }
    // A crash in the module's own code is taken back, not one elsewhere.
    const auto address = reinterpret_cast<std::uintptr_t>(exception->ExceptionRecord->ExceptionAddress);
    if (recovery != nullptr && in_code(*recovery->code, address)) {
        note_fault(how);
        CONTEXT& context = *exception->ContextRecord;
        context.Esp = reinterpret_cast<DWORD>(recovery->landing_stack);
        context.Eip = reinterpret_cast<DWORD>(&land);
        context.EFlags &= ~0x400u;  // the direction flag, as calls expect it
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    std::strncat(how, recovery != nullptr ? " outside its own code, in" : " in", sizeof how - std::strlen(how) - 1);
    format(how);
    end_command();
}

// The loader runs a library's DllMain inside a handler of its own, which
// hides a crash there (at unload, the library just goes; at load,
// LoadLibrary fails with no word of why). While DllMain runs, a crash is
// therefore caught as it happens, before any handler sees it; exceptions
// that are no crash (a C++ throw, a debugger's message) are left to run
// their course.
LONG WINAPI on_exception_in_dllmain(EXCEPTION_POINTERS* exception) {
    const host::ModuleCall& call = host::current_module_call;
    if (call.routine == nullptr || call.gauge != nullptr || std::strncmp(call.routine, "DllMain", 7) != 0) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    switch (exception->ExceptionRecord->ExceptionCode) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_STACK_OVERFLOW:
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_PRIV_INSTRUCTION:
        case EXCEPTION_IN_PAGE_ERROR:
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
            return on_exception(exception);
        default:
            return EXCEPTION_CONTINUE_SEARCH;
    }
}

void install_fault_handlers() {
    SetUnhandledExceptionFilter(on_exception);
    AddVectoredExceptionHandler(1, on_exception_in_dllmain);
}

// Whether the process is ending (rather than the thread alone).
BOOLEAN(NTAPI* shutting_down)() = nullptr;

// The host's thread ends: with the process (ExitProcess), or alone
// (ExitThread), which would leave the command waiting for nothing.
void NTAPI on_thread_end(void*) {
    if (shutting_down == nullptr || shutting_down()) {
        ended_by("ExitProcess()");
    } else {
        ended_by("ExitThread()", "the host's thread");
    }
}

// TerminateProcess runs nothing of the process it ends, and ExitProcess
// called from a module's own thread (directly, or by the C runtime's _exit
// or abort) runs the callbacks of that thread alone: a module's calls of
// them are bound to these instead (bind_imports), which end the command as
// above (when the process named is this one).
VOID WINAPI exit_process_for_module(UINT code) {
    ended_by("ExitProcess()");
    ExitProcess(code);
}

void __cdecl c_exit_for_module(int status) {
    ended_by("_exit()");
    _exit(status);
}

void __cdecl abort_for_module() {
    ended_by("abort()");
    std::abort();
}

BOOL WINAPI terminate_process_for_module(HANDLE process, UINT code) {
    if (process == GetCurrentProcess() || GetProcessId(process) == GetCurrentProcessId()) {
        ended_by("TerminateProcess()");
    }
    return TerminateProcess(process, code);
}

// The calls bound, by the name the module imports them by (from kernel32
// or the C runtime, or an API set that forwards to either).
const std::pair<const char*, std::uintptr_t> bound_calls[] = {
    {"ExitProcess", reinterpret_cast<std::uintptr_t>(&exit_process_for_module)},
    {"TerminateProcess", reinterpret_cast<std::uintptr_t>(&terminate_process_for_module)},
    {"_exit", reinterpret_cast<std::uintptr_t>(&c_exit_for_module)},
    {"_Exit", reinterpret_cast<std::uintptr_t>(&c_exit_for_module)},
    {"abort", reinterpret_cast<std::uintptr_t>(&abort_for_module)},
};

// Points each slot of the library's import address table that the loader
// filled with one of the calls above at the routine that stands for it.
// The slots are those its checked file gives (host/module_file.h), not
// read from the mapped headers, which the module's start-up code has run
// over by now.
void bind_imports(void* library, const std::vector<host::ImportSlot>& imports) {
    auto* base = static_cast<BYTE*>(library);
    for (const auto& import : imports) {
        std::uintptr_t to = 0;
        for (const auto& [name, routine] : bound_calls) {
            if (import.routine == name) to = routine;
        }
        if (to == 0) continue;
        auto* slot = reinterpret_cast<std::uintptr_t*>(base + import.rva);
        DWORD was = 0;
        if (VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &was) == 0) continue;
        *slot = to;
        VirtualProtect(slot, sizeof *slot, was, &was);
    }
}

// The callback runs for the threads whose value is set: this one, the
// host's, which alone calls into modules.
void watch_process_end() {
    static int marker = 0;
    shutting_down = reinterpret_cast<BOOLEAN(NTAPI*)()>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlDllShutdownInProgress")));
    const DWORD slot = FlsAlloc(on_thread_end);
    if (slot != FLS_OUT_OF_INDEXES) FlsSetValue(slot, &marker);
}

#else

// SIGABRT: a module's abort(), which on Windows ends in ExitProcess.
constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previous[sizeof fault_signals / sizeof fault_signals[0]];

void on_fault(int signal_number, siginfo_t* info, void* context) {
    // An abort is the module's own only if this process raised it.
    const bool sent = signal_number == SIGABRT && info != nullptr && info->si_pid != getpid();
    // ended_by returns only when no module's code raised it (on the host's
    // thread, or on one a module started).
    if (signal_number == SIGABRT && !sent) ended_by("abort()");
    if (host::current_module_call.routine == nullptr || signal_number == SIGABRT) {
        // Not a module's fault: as if this handler were not there.
        for (std::size_t i = 0; i < std::size(fault_signals); ++i) {
            if (fault_signals[i] != signal_number) continue;
            const struct sigaction& before = previous[i];
            if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
                before.sa_sigaction(signal_number, info, context);
                return;
            }
            if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
                before.sa_handler(signal_number);
                return;
            }
        }
        signal(signal_number, SIG_DFL);                // the fault comes again and ends the process the usual way
        if (signal_number == SIGABRT) raise(SIGABRT);  // a signal sent, not a fault: it would not come again
        return;
    }
    const char* how = signal_number == SIGSEGV ? "crashed (segmentation fault)"
                      : signal_number == SIGBUS ? "crashed (bus error)"
                      : signal_number == SIGFPE ? "crashed (arithmetic exception)"
                                                : "crashed (illegal instruction)";
    // A crash in the module's own code is taken back; one elsewhere (in
    // the host, or a library the module called) may have left what it was
    // changing half done, and ends the command.
    std::uintptr_t address = 0;
    std::uintptr_t stack = 0;
#if defined(__x86_64__)
    address = static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
    stack = static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RSP]);
#elif defined(__i386__)
    address = static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EIP]);
    stack = static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_ESP]);
#endif
    if (recovery != nullptr && address != 0 && in_code(*recovery->code, address)) {
        note_fault(how);
        recovery->fault_stack = stack;
        siglongjmp(recovery->jump, 1);
    }
    char what[96];
    std::snprintf(what, sizeof what, "%s%s", how, recovery != nullptr ? " outside its own code, in" : " in");
    format(what);
    end_command();
}

void install_fault_handlers() {
    // Its own stack, so that a module that overflows its stack is caught too.
    static char alternate_stack[256 * 1024];
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(fault_signals); ++i) sigaction(fault_signals[i], &action, &previous[i]);
}

#endif

// host::guarded_call: the call with a recovery point.
bool call_taking_faults_back(const host::ModuleCode& code, void (*body)(void*), void* context) {
    Recovery here{};
    here.code = &code;
    save_fpu(here);
    Recovery* const outer = recovery;
#if defined(_WIN32)
    here.exceptions = exception_list();
    // Free stack below this frame, where the call's own frames will be.
    const auto mark = reinterpret_cast<std::uintptr_t>(__builtin_alloca(16));
    here.landing_stack = reinterpret_cast<char*>(((mark - 256) & ~std::uintptr_t{15}) - 4);
    if (__builtin_setjmp(here.jump) != 0) {
#else
    // The signal mask is not saved (a system call on every call into a
    // module): the fault handler runs with its signal unblocked (SA_NODEFER),
    // so the mask is the same when it jumps back.
    if (sigsetjmp(here.jump, 0) != 0) {
#endif
        recovery = outer;
        restore_fpu(here);
#if defined(_WIN32)
        // The stack's guard page, spent by the overflow, is set again, so
        // that another overflow is caught as this one was.
        if (here.stack_spent) _resetstkoflw();
#endif
#if defined(__SANITIZE_ADDRESS__)
        // The abandoned frames' guard zones, which no return cleared.
        char top;
        if (here.fault_stack != 0 && here.fault_stack < reinterpret_cast<std::uintptr_t>(&top)) {
            __asan_unpoison_memory_region(reinterpret_cast<void*>(here.fault_stack),
                                          reinterpret_cast<std::uintptr_t>(&top) - here.fault_stack);
        }
#endif
        return false;
    }
    recovery = &here;
    body(context);
    recovery = outer;
    return true;
}

}  // namespace
#endif

void guard_module_calls(int time_limit_seconds) {
#if defined(__EMSCRIPTEN__)
    // WebAssembly has neither signals nor threads: a trap in a module ends
    // the program with the runtime's own message, and no watchdog runs.
    (void)time_limit_seconds;
#else
    install_fault_handlers();
    std::atexit(on_exit_while_in_module);
#if defined(_WIN32)
    watch_process_end();
    host::module_loaded = bind_imports;
#else
    std::at_quick_exit(on_quick_exit_while_in_module);
    find_next_exit();
#endif
    note_host_thread();
    guarding = true;
    host::guarded_call = call_taking_faults_back;
    {
        // The watchdog leaves interrupts to the host's thread (io/interrupts.h).
        const InterruptsHeld held;
        std::thread(watch, time_limit_seconds).detach();
    }
    // Not a module is loaded before the watchdog runs: on Windows a new
    // thread starts only once every loaded library has been told of it, and
    // a module stuck in DllMain would keep it from starting at all.
    while (!watching.load()) std::this_thread::yield();
#endif
}

}  // namespace wesk::panel_tool

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
// This program's own _exit and _Exit, exported from it (see its build), so
// that a module's call of either comes here first: while a module's code
// runs it is reported as above; else the process ends as the C library
// would end it.
extern "C" {
[[noreturn]] void _exit(int status) {
    wesk::panel_tool::ended_by("_exit()");
    wesk::panel_tool::find_next_exit();
    wesk::panel_tool::end_process(status);
}
[[noreturn]] void _Exit(int status) noexcept {
    wesk::panel_tool::ended_by("_Exit()");
    wesk::panel_tool::find_next_exit();
    wesk::panel_tool::end_process(status);
}
}
#endif
