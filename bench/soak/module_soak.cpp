// Load and unload soak: each module loaded, installed, updated, drawn,
// killed and unloaded over and over, as a designer's host does when a panel
// is opened and closed all day. It measures what a leak or a module that
// changes the host's state would show: the process's memory and handles,
// the x87 control word the host had, and the trace of each cycle, which
// must equal the first, and that the library is really gone after each
// unload. Not a test: it prints figures (and exits 1 if a trace differs,
// the control word moves or a library stays loaded).
//
//   module_soak MODULE_DIR [cycles] [module ...]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/aircraft.h"
#include "host/module_loader.h"
#include "host/module_view_of.h"
#include "host/panel_host.h"
#include "tools/wesk-panel/check/checked_call.h"

#if defined(_WIN32)
#include <windows.h>
// psapi.h after windows.h, which it needs.
#include <psapi.h>
#else
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace {

using namespace wesk;

#if defined(_WIN32)
constexpr const char* suffix = ".gau";
#else
constexpr const char* suffix = ".so";
#endif

struct Usage {
    double memory_kib = 0;  // private bytes (Windows), resident set (Linux)
    long handles = -1;      // open handles (Windows), open file descriptors (Linux); -1: not known
};

Usage usage() {
    Usage u;
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        u.memory_kib = static_cast<double>(counters.PagefileUsage) / 1024;
    DWORD handles = 0;
    // Wine answers 0: then the count is not known.
    if (GetProcessHandleCount(GetCurrentProcess(), &handles) && handles > 0) u.handles = static_cast<long>(handles);
#else
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        long size = 0, resident = 0;
        if (std::fscanf(statm, "%ld %ld", &size, &resident) == 2)
            u.memory_kib = static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024;
        std::fclose(statm);
    }
    if (DIR* fds = opendir("/proc/self/fd")) {
        u.handles = 0;
        while (const dirent* entry = readdir(fds)) u.handles += entry->d_name[0] != '.' ? 1 : 0;
        closedir(fds);
        u.handles -= 1;  // the directory itself
    }
#endif
    return u;
}

std::uint64_t mix(std::uint64_t hash, const void* bytes, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 0x100000001B3ull;  // FNV-1a
    return hash;
}

// Whether the library is still mapped after its last handle went.
bool still_loaded(const std::string& path) {
#if defined(_WIN32)
    return GetModuleHandleA(path.c_str()) != nullptr;
#else
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library != nullptr) dlclose(library);
    return library != nullptr;
#endif
}

// One cycle; its trace as a hash of every element's state and the picture.
bool cycle(const std::string& path, std::uint64_t& trace, bool& unloaded, std::string& error) {
    auto module = host::LoadedModule::open(path, error);
    if (!module) return false;
    std::uint64_t hash = 0xCBF29CE484222325ull;
    {
        host::Aircraft aircraft;
        host::Panel panel(aircraft, {.width = 320, .height = 320});
        host::ModuleProblem problem;
        if (!panel.add(host::view_of(*module), {}, problem)) {
            error = problem.message;
            return false;
        }
        std::vector<host::ModuleProblem> problems;
        panel.install(problems);
        for (int i = 0; i < 3; ++i) {
            panel.update();
            for (const auto& e : panel.report().elements) {
                hash = mix(hash, &e.display_value, sizeof e.display_value);
                hash = mix(hash, &e.needle_angle, sizeof e.needle_angle);
                hash = mix(hash, &e.slider_x, sizeof e.slider_x);
                hash = mix(hash, &e.icon_image, sizeof e.icon_image);
            }
        }
        const host::Image& picture = panel.draw();
        hash = mix(hash, picture.pixels.data(), picture.pixels.size() * sizeof picture.pixels[0]);
    }                // kill, module_deinit
    module.reset();  // unload
    unloaded = !still_loaded(path);
    trace = hash;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: module_soak MODULE_DIR [cycles] [module ...]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const long cycles = argc > 2 ? std::atol(argv[2]) : 10000;
    std::vector<std::string> modules(argv + std::min(argc, 3), argv + argc);
    if (modules.empty()) {
        modules = {"Wesk_Oil_Pressure", "Wesk_Oil_Temp", "Wesk_RPM", "Wesk_TIT",      "Wesk_Torque",
                   "Wesk_ASI",          "Wesk_Flaps",    "Wesk_OAT", "Wesk_Fuel_Qty", "Wesk_Tank_Switch"};
    }
    // The control word a Direct3D host leaves: 24-bit precision.
    const std::uint16_t host_word = panel_tool::has_x87_control ? panel_tool::x87_precision_24 : 0;
    if (panel_tool::has_x87_control) panel_tool::set_x87_control_word(host_word);
    std::printf("%-18s %7s %12s %12s %10s %11s %11s %9s %8s %8s %9s\n", "module", "cycles", "memory@100", "memory@end",
                "growth KiB", "handles@100", "handles@end", "x87 moved", "traces≠", "not gone", "ms/cycle");
    bool sound = true;
    for (const auto& name : modules) {
        const std::string path = folder + "/" + name + suffix;
        std::uint64_t first = 0;
        long differing = 0;
        long x87_moved = 0;
        long left_loaded = 0;
        Usage warm{}, end{};
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < cycles; ++i) {
            std::uint64_t trace = 0;
            std::string error;
            bool unloaded = false;
            if (!cycle(path, trace, unloaded, error)) {
                std::fprintf(stderr, "module_soak: %s: %s\n", name.c_str(), error.c_str());
                return 1;
            }
            if (i == 0) first = trace;
            differing += trace != first ? 1 : 0;
            left_loaded += unloaded ? 0 : 1;
            if (panel_tool::has_x87_control && panel_tool::x87_control_word() != host_word) {
                ++x87_moved;
                panel_tool::set_x87_control_word(host_word);
            }
            // Memory settles once the allocator and the loader's caches have
            // their working size: growth is counted from cycle 100.
            if (i == std::min(99L, cycles - 1)) warm = usage();
        }
        end = usage();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / cycles;
        const auto count = [](long n) { return n < 0 ? std::string("n/a") : std::to_string(n); };
        std::printf("%-18s %7ld %10.0f K %10.0f K %10.0f %11s %11s %9ld %8ld %8ld %9.3f\n", name.c_str(), cycles,
                    warm.memory_kib, end.memory_kib, end.memory_kib - warm.memory_kib, count(warm.handles).c_str(),
                    count(end.handles).c_str(), x87_moved, differing, left_loaded, ms);
        std::fflush(stdout);
        sound = sound && differing == 0 && x87_moved == 0 && left_loaded == 0;
    }
    return sound ? 0 : 1;
}
