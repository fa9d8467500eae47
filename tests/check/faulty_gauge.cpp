// A gauge that crashes or hangs where it is told to, for the tests of how
// the panel tool ends a command on a module's fault. The environment
// variable WESK_PLANTED_FAULT names the fault:
//
//   hang-at-load       its start-up code (run from DllMain) never returns
//   crash-at-load      its start-up code crashes
//   WAY-from-thread    install starts a thread that ends the process by WAY
//   hang-in-update     update never returns
//   hang-in-callback   the needle's callback never returns
//   crash-in-install   install reads from an address nothing lies at
//   crash-in-update    update does
//   crash-in-update-later  the fourth update does
//   crash-in-callback  the needle's callback does
//   crash-in-draw      draw does
//   crash-in-kill      kill does
//   crash-in-deinit    module_deinit does
//   crash-in-host      update hands RefreshVariable a variable at an
//                      address nothing lies at, so the host's own code
//                      crashes on it
//   crash-at-unload    its clean-up code (run from DllMain) does
//   hang-at-unload     its clean-up code never returns
//   WAY-in-install     install ends the whole process (status 0 but for
//   WAY-in-update      abort) by WAY: exit, _exit, _Exit, quick_exit or
//   WAY-in-callback    abort; in the Win32 build also ExitProcess and
//   WAY-at-load        TerminateProcess (of itself), or ends the host's
//                      thread by ExitThread; not quick_exit (its C runtime
//                      has none)
//
// After a crash, any later call of its code (a routine, the callback, its
// clean-up code as it unloads or the process ends) says so on standard
// error: "Faulty_Gauge: called again after its crash, in kill".
//
// Without it the gauge is a plain oil pressure needle. Never shipped.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

#include "frame/gauge_module.h"

namespace wesk {
namespace {

bool planted(const char* fault) {
    const char* chosen = std::getenv("WESK_PLANTED_FAULT");
    return chosen != nullptr && std::strcmp(chosen, fault) == 0;
}

[[noreturn]] void hang() {
    volatile unsigned turns = 0;
    for (;;) turns = turns + 1u;
}

// An address no module's data lies at; not null, so that the sanitizers
// leave the crash itself to the host.
volatile bool crashed = false;

double crash() {
    crashed = true;
    volatile std::uintptr_t nowhere_address = 16;
    return *reinterpret_cast<const volatile double*>(nowhere_address);
}

void tell_if_crashed(const char* where) {
    if (crashed) std::fprintf(stderr, "Faulty_Gauge: called again after its crash, in %s\n", where);
}

// Ends the process with status 0 if the fault is "WAY-" + `where`.
// The WAY of the fault "WAY-" + `where`, or nothing.
std::string_view planted_way(const char* where) {
    const char* chosen = std::getenv("WESK_PLANTED_FAULT");
    if (chosen == nullptr) return {};
    const std::string_view fault(chosen);
    const std::string_view tail(where);
    if (fault.size() < tail.size() + 2 || !fault.ends_with(tail) || fault[fault.size() - tail.size() - 1] != '-') {
        return {};
    }
    return fault.substr(0, fault.size() - tail.size() - 1);
}

void end_process_if_planted(const char* where) {
    const std::string_view way = planted_way(where);
    if (way == "exit") std::exit(0);
    if (way == "_exit") _exit(0);
    if (way == "_Exit") std::_Exit(0);
    if (way == "abort") std::abort();
#if defined(_WIN32)
    if (way == "ExitProcess") ExitProcess(0);
    if (way == "TerminateProcess") TerminateProcess(GetCurrentProcess(), 0);
    if (way == "ExitThread") ExitThread(0);
#else
    if (way == "quick_exit") std::quick_exit(0);
#endif
}

// WAY-from-thread: install starts a thread of its own, which ends the
// process that way, and waits for it.
#if defined(_WIN32)
DWORD WINAPI ending_thread(void*) {
    end_process_if_planted("from-thread");
    return 0;
}

void end_from_a_thread_of_its_own() {
    HANDLE thread = CreateThread(nullptr, 0, ending_thread, nullptr, 0, nullptr);
    if (thread != nullptr) WaitForSingleObject(thread, INFINITE);
}
#else
void* ending_thread(void*) {
    end_process_if_planted("from-thread");
    return nullptr;
}

void end_from_a_thread_of_its_own() {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, ending_thread, nullptr) == 0) pthread_join(thread, nullptr);
}
#endif

// Runs while the library loads: from DllMain in the Win32 build, from the
// loader's start-up code natively.
// And while it unloads (DllMain again; natively the loader's clean-up).
struct AtLoad {
    AtLoad() {
        if (planted("hang-at-load")) hang();
        if (planted("crash-at-load")) crash();
        end_process_if_planted("at-load");
    }
    ~AtLoad() {
        tell_if_crashed("its clean-up code");
        if (planted("crash-at-unload")) crash();
        if (planted("hang-at-unload")) hang();
    }
} at_load;

double WESK_CALL pressure_callback(ModuleVariable* variable) {
    tell_if_crashed("the needle's callback");
    if (planted("hang-in-callback")) hang();
    end_process_if_planted("in-callback");
    if (planted("crash-in-callback")) return crash();
    return variable->value / 144.0;
}

constinit NonlinearityEntry dial[] = {
    {.x = 93, .y = 252, .value = 0.0},
    {.x = 150, .y = 34, .value = 50.0},
    {.x = 208, .y = 252, .value = 100.0},
};

constinit NeedleElement needle = {
    .header = {.kind = kind_needle,
               .resource_id = 0x1200,
               .position = {151, 151},
               .pivot = {32, 7},
               .gauge = &gauge_header,
               .image_flags = image_flags_needle},
    .variable = {.id = 418},
    .callback = pressure_callback,
    .axis_end = {128, 7},
    .nonlinearity = dial,
    .nonlinearity_count = std::size(dial),
    .max_degrees_per_tick = 6,
};

constinit ElementHeader* const background_children[] = {&needle.header, nullptr};

constinit StaticElement background = {
    .header = {.kind = kind_static,
               .resource_id = 0x1000,
               .position = {0, 0},
               .gauge = &gauge_header,
               .children = background_children,
               .image_flags = image_flags_background},
};

constinit ElementHeader* const root_list[] = {&background.header, nullptr};

constinit auto mouse_areas = mouse::help_region(0xAB4E);

// Swapped in for the frame's module_deinit, which does nothing, whenever a
// fault is planted.
void WESK_CALL watching_deinit() {
    tell_if_crashed("module_deinit");
    if (planted("crash-in-deinit")) crash();
}

struct Faulty : LifecycleWithMouseAreas<gauge_header, mouse_areas> {
    using Base = LifecycleWithMouseAreas<gauge_header, mouse_areas>;
    static void WESK_CALL install(ResourceHandle resources) {
        if (std::getenv("WESK_PLANTED_FAULT") != nullptr) ::Linkage.module_deinit = watching_deinit;
        end_process_if_planted("in-install");
        if (planted("crash-in-install")) crash();
        if (!planted_way("from-thread").empty()) end_from_a_thread_of_its_own();
        Base::install(resources);
    }
    static void WESK_CALL update() {
        tell_if_crashed("update");
        if (planted("hang-in-update")) hang();
        end_process_if_planted("in-update");
        if (planted("crash-in-update")) crash();
        static int updates = 0;
        if (planted("crash-in-update-later") && ++updates == 4) crash();
        if (planted("crash-in-host")) {
            volatile std::uintptr_t nowhere_address = 16;
            services().RefreshVariable(reinterpret_cast<ModuleVariable*>(nowhere_address));
        }
        Base::update();
    }
    static void WESK_CALL draw() {
        tell_if_crashed("draw");
        if (planted("crash-in-draw")) crash();
        Base::draw();
    }
    static void WESK_CALL kill() {
        tell_if_crashed("kill");
        if (planted("crash-in-kill")) crash();
        Base::kill();
    }
};

}  // namespace

constinit GaugeHeader gauge_header = gauge_header_of<Faulty>("Faulty_Gauge", root_list, 82);

}  // namespace wesk
