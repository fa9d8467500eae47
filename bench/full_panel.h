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

class FullPanel {
public:
    // Loads the modules from `module_dir`; `error` says what failed.
    FullPanel(const std::string& module_dir, const std::string& suffix, std::string& error);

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
