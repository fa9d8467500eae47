// The call into a module's code that is running now, if any. The host
// notes every call it makes into a module (module_init and module_deinit,
// each lifecycle routine, each value callback) and the loader notes the
// library's own start and end, so that a program running the host can say,
// should a call crash or never return, which module, gauge and routine it
// was. The host makes no system call for it: what to do about a fault or
// a hang is the program's business (wesk-panel's module_guard).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "host/module_file.h"

namespace wesk::host {

struct ModuleCall {
    const char* module = nullptr;   // the module's file
    const char* gauge = nullptr;    // null: none yet (loading, module_init)
    const char* routine = nullptr;  // "update", "needle 2 (resource 0x1200)'s callback"
    bool has_value = false;
    double value = 0;  // a callback's variable, as the module is handed it
};

// The call now running; routine is null between calls. Written and read on
// the host's thread (and by a fault handler there).
inline ModuleCall current_module_call;
// Counts calls begun and ended, and whether one is running, for a watchdog
// on another thread: a call that has run too long is one where `running`
// is set and the count has not moved.
inline std::atomic<std::uint64_t> module_calls_begun{0};
inline std::atomic<bool> module_call_running{false};

// Called by the Win32 loader with each library it has just loaded (its
// DllMain has run, none of its gauge code yet) and the import slots its
// checked file gives, if set: a program may bind the library's imports to
// routines of its own, as a strict host would.
inline void (*module_loaded)(void* library, const std::vector<ImportSlot>& imports) = nullptr;

// What a module's code did that a program took back (module_guard): the
// call that was running, the innermost (a callback, inside its gauge's
// update), and how it failed ("crashed (segmentation fault)").
struct ModuleFault {
    ModuleCall call;
    char what[96] = "";
};
inline ModuleFault module_fault;

// Set by a program that can take a module's fault back: runs body(context),
// a call into a module whose own code lies in `code`, so that a crash in
// that code ends the call rather than the program. Returns false then, with
// what happened in module_fault; nothing of the module's call is left
// running. A fault anywhere else (in the host, or a library the module
// called) still ends the program. Null: every fault ends the program.
using ModuleCode = std::vector<std::span<const std::byte>>;
using GuardedCall = bool (*)(const ModuleCode& code, void (*body)(void*), void* context);
inline GuardedCall guarded_call = nullptr;

// What a loader hands guarded_call as the code of the system's loader
// while it loads a module whose faults are to be taken back: the whole
// address space, for a fault there (the loader's own, on a file that is
// damaged, or the module's start-up code's) is the module's doing.
inline const ModuleCode& loading_code() {
    static const ModuleCode everywhere{
        std::span<const std::byte>(reinterpret_cast<const std::byte*>(std::uintptr_t{1}), SIZE_MAX - 1)};
    return everywhere;
}

// Notes a call for as long as it lives, and what was running before.
class InModule {
public:
    InModule(const char* module, const char* gauge, const char* routine) : previous_(current_module_call) {
        current_module_call = {.module = module, .gauge = gauge, .routine = routine};
        begin();
    }
    InModule(const char* module, const char* gauge, const char* routine, double value)
        : previous_(current_module_call) {
        current_module_call = {.module = module, .gauge = gauge, .routine = routine, .has_value = true, .value = value};
        begin();
    }
    ~InModule() {
        current_module_call = previous_;
        module_call_running.store(previous_.routine != nullptr, std::memory_order_relaxed);
        count();
    }
    InModule(const InModule&) = delete;
    InModule& operator=(const InModule&) = delete;

    // The call running goes on to the same gauge's next routine, counted
    // as a call of its own: routines called one after another share a note.
    static void next(const char* routine) {
        count();
        current_module_call.routine = routine;
        current_module_call.has_value = false;
        current_module_call.value = 0;
        count();
    }

private:
    static void begin() {
        count();
        module_call_running.store(true, std::memory_order_relaxed);
    }
    // The host's thread alone counts, so a plain store will do where a
    // locked add would cost more than many a call it counts; a watchdog
    // still sees each count whole.
    static void count() {
        module_calls_begun.store(module_calls_begun.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    ModuleCall previous_;
};

}  // namespace wesk::host
