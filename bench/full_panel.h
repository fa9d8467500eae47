// Every gauge module the build has, side by side on one panel, each at its
// background's own resolution, with the aircraft driven so that every
// needle, the lever and the selector move: the scene the host's speed is
// measured on and its drawing checked in.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "host/panel_host.h"

namespace wesk::bench {

// How the gauges lie on the panel: each at `scale` times its background's
// size, every module `copies` times over (each copy loaded from a file of
// its own, since a module serves one gauge).
struct Layout {
    const char* name = "1x";
    double scale = 1;
    int copies = 1;
};
inline constexpr Layout layouts[] = {
    {.name = "1x", .scale = 1, .copies = 1},        {.name = "0.5x", .scale = 0.5, .copies = 1},
    {.name = "2x", .scale = 2, .copies = 1},        {.name = "4x", .scale = 4, .copies = 1},
    {.name = "40 gauges", .scale = 1, .copies = 4},
};

class FullPanel {
public:
    // Loads the modules from `module_dir`; `error` says what failed.
    FullPanel(const std::string& module_dir, const std::string& suffix, std::string& error, Layout layout = {});

    // Sets the aircraft for frame `frame`: each variable sweeps its gauge's
    // range and back every 200 frames, so each needle keeps turning at up
    // to its rate; the selector steps every 25 frames.
    void drive(long frame);

    // In this order, so that the panel kills its gauges before the modules unload.
    std::vector<std::unique_ptr<host::LoadedModule>> modules;
    host::Aircraft aircraft;
    std::unique_ptr<host::Panel> panel;
};

// The modules the build declares.
std::vector<std::string> declared_modules();

}  // namespace wesk::bench
