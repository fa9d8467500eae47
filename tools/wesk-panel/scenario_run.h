// Playing a scenario on a panel: the steps at each update, the ramps in
// between, one host update, its trace line and, when due, a picture.
#pragma once

#include <functional>
#include <string>

#include "tools/wesk-panel/panel_setup.h"
#include "tools/wesk-panel/scenario.h"

namespace wesk::panel_tool {

struct RunOutput {
    std::function<void(const std::string& line)> trace;  // one line, without its end
    // A picture after `update`; `milliseconds` it stands for in an animation
    // is not known yet, so the frame comes with the update number only.
    std::function<bool(long update, const host::Image& picture, std::string& error)> frame;
    std::function<void(long update, long last_update)> progress;  // now and then
};

// Checks what only the panel can tell: the variables a step names exist,
// the gauges its points name are on the panel, and each point lies on the
// panel and, given in a gauge's own pixels, inside that gauge's picture.
bool check_scenario(const Scenario& scenario, const std::string& scenario_path, const ToolPanel& panel,
                    std::string& error);

// Checks the scenario as check_scenario does, then plays the run.
// Errors cite the scenario's path and line; the trace names its file.
bool run_scenario(const Scenario& scenario, const std::string& scenario_path, ToolPanel& panel, const RunOutput& output,
                  std::string& error);

}  // namespace wesk::panel_tool
