// Running a panel (this folder, run/): setting it up from a panel.cfg or one
// module (panel_setup), the boxes drawn for gauges that cannot be
// (placeholder), scenarios (scenario) and their play (here), the trace
// (trace), the display units --set and scenarios take, and the guard that
// turns a module's crash, hang or exit into one line (module_guard). It uses
// host/ and io/; the command shell and the live page (web/) use it.
//
// Playing a scenario on a panel: the steps at each update, the ramps in
// between, one host update, its trace line and, when due, a picture.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "tools/wesk-panel/run/panel_setup.h"
#include "tools/wesk-panel/run/scenario.h"
#include "tools/wesk-panel/run/trace.h"

namespace wesk::panel_tool {

struct RunOutput {
    std::function<void(const std::string& line)> trace;  // one line, without its end
    // A picture after `update`; `milliseconds` it stands for in an animation
    // is not known yet, so the frame comes with the update number only.
    std::function<bool(long update, const host::Image& picture, std::string& error)> frame;
    std::function<void(long update, long last_update)> progress;  // now and then
};

// A scenario played update by update, for a caller that shows each one
// (the live page) rather than writing a run at once. Check it first with
// check_scenario.
class ScenarioPlayer {
public:
    // The scenario and the panel must outlive the player.
    ScenarioPlayer(const Scenario& scenario, ToolPanel& tool) : scenario_(scenario), tool_(tool) {}

    // Plays the next update: its steps, the ramps, one host update. Returns
    // whether the scenario asks for a picture of it.
    bool step();
    long next_update() const { return next_update_; }
    bool done() const { return next_update_ > scenario_.last_update; }
    // Where the pointer stands, once a step has moved it.
    const PointerPlace* pointer() const { return pointer_ ? &*pointer_ : nullptr; }

private:
    // A variable moving in equal steps from `from` at update `start` to
    // `to` at `start + length`.
    struct Ramp {
        double from = 0;
        double to = 0;
        long start = 0;
        long length = 0;
    };
    PointerPlace on_panel(const ScenarioPoint& point) const;
    void perform(const ScenarioAction& action, long update);
    void advance_ramps(long update);

    const Scenario& scenario_;
    ToolPanel& tool_;
    std::size_t next_step_ = 0;
    long next_update_ = 0;
    std::map<std::uint32_t, Ramp> ramps_;  // by variable id
    std::optional<PointerPlace> pointer_;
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
