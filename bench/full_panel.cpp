/*
 * Builds the benchmark's scene in passes: load each module, measure its background to find its
 * place, then create the panel and add the gauges. The panel's height is known only once the rows
 * are laid out, which is why adding waits for a second pass. The constructor reports failure
 * through `error` and may return before `panel` exists, so callers must check `error` before using
 * it. After that, drive() alone changes the aircraft's values, as a pure function of the frame
 * number.
 */
#include "bench/full_panel.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "host/module_view_of.h"

namespace wesk::bench {

namespace {

constexpr int panel_width = 1600;

struct Sweep {
    const char* variable;
    double low;
    double high;
};

// Each gauge's whole printed range, in the aircraft's units.
constexpr Sweep sweeps[] = {
    {"oil_pressure", 0.0, 14400.0},
    {"oil_temperature", 365.67, 761.67},
    {"turbine_inlet_temperature", 491.67, 2471.67},
    {"torque", 0.0, 1.4},
    {"gas_generator_rpm", 0.0, 103.0},
    {"fuel_centre", 0.0, 67.0},
    {"fuel_front", 0.0, 52.0},
    {"fuel_rear", 0.0, 24.0},
    {"airspeed", 0.0, 191.0},
    {"outside_air_temperature", -0.156, 0.195},
    {"flaps", 0.0, 16384.0},
};

constexpr double selections[] = {0, 2, 3, 6};

}  // namespace

// Splits the build's comma-separated list, dropping empty pieces: "a,,b" gives a and b.
std::vector<std::string> declared_modules() {
    std::vector<std::string> names;
    std::stringstream stream(WESK_DECLARED_MODULES);
    for (std::string name; std::getline(stream, name, ',');)
        if (!name.empty()) names.push_back(name);
    return names;
}

FullPanel::FullPanel(const std::string& module_dir, const std::string& suffix, std::string& error, Layout layout) {
    struct Placed {
        std::size_t module;
        host::PanelRect place;
    };
    std::vector<Placed> placed;
    int x = 0;
    int y = 0;
    int row_height = 0;
    const int width = std::max(1, static_cast<int>(std::lround(panel_width * layout.scale)));
    // Lay the gauges out in rows, then make the panel as large as they need.
    for (int copy = 0; copy < layout.copies; ++copy) {
        // A module file loads once however often it is opened: each further
        // copy of the panel opens copies of the files, removed once loaded.
        std::filesystem::path folder = module_dir;
        if (copy > 0) {
            // The process id keeps benchmarks running at the same time out of each other's
            // folders.
            folder = std::filesystem::temp_directory_path() /
                     ("wesk-bench-" + std::to_string(::getpid()) + "-" + std::to_string(copy));
            std::filesystem::create_directories(folder);
        }
        for (const auto& name : declared_modules()) {
            const auto file = name + suffix;
            if (copy > 0)
                std::filesystem::copy_file(std::filesystem::path(module_dir) / file, folder / file,
                                           std::filesystem::copy_options::overwrite_existing);
            auto module = host::LoadedModule::open((folder / file).string(), error);
            if (module == nullptr) return;
            modules.push_back(std::move(module));
        }
        if (copy > 0) std::filesystem::remove_all(folder);
    }
    for (const auto& module : modules) {
        host::ModuleProblem problem;
        const auto view = host::view_of(*module);
        // Its background's size, from a check of its own, to place it.
        const auto checked = host::check_module(view, {}, problem);
        if (!checked) {
            error = problem.message;
            return;
        }
        const auto& background = checked->elements.front().images.front();
        const int w = std::max(1, static_cast<int>(std::lround(background.width * layout.scale)));
        const int h = std::max(1, static_cast<int>(std::lround(background.height * layout.scale)));
        // A gauge that would pass the right edge starts a new row below the tallest of this one:
        // at width 1600, one 500 wide at x 1200 moves down.
        if (x + w > width) {
            x = 0;
            y += row_height;
            row_height = 0;
        }
        // One entry is placed per module, in order, so the count so far is also this module's
        // index.
        placed.push_back({.module = placed.size(), .place = {.x = x, .y = y, .width = w, .height = h}});
        x += w;
        row_height = std::max(row_height, h);
    }
    // The last row's height was never added to y, since only a wrap does that.
    const int height = y + row_height;
    panel = std::make_unique<host::Panel>(aircraft, host::PanelSize{.width = width, .height = height});
    panel->set_background({.r = 38, .g = 41, .b = 46, .a = 255});
    for (const auto& p : placed) {
        host::ModuleProblem problem;
        if (!panel->add(host::view_of(*modules[p.module]), p.place, problem)) {
            error = problem.message;
            return;
        }
    }
    std::vector<host::ModuleProblem> problems;
    panel->install(problems);
    if (!problems.empty()) error = problems.front().message;
}

void FullPanel::drive(long frame) {
    const double phase = static_cast<double>(frame % 200) / 100.0;  // 0 to 2
    // Folds the phase into a triangle: frames 50 and 150 both give 0.5, which puts airspeed at
    // 95.5. Frames are expected not to be negative.
    const double along = phase <= 1.0 ? phase : 2.0 - phase;
    for (const auto& s : sweeps) aircraft.set(s.variable, s.low + (s.high - s.low) * along);
    // Frame 60 is in step 2, which selects 3. The four steps take 100 frames, so the whole scene
    // still repeats every 200.
    aircraft.set("fuel_selector", selections[(frame / 25) % std::size(selections)]);
}

}  // namespace wesk::bench
