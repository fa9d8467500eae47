/*
 * Plays a parsed scenario on a panel, one host update at a time. run_scenario first has
 * check_scenario match the steps against the panel, which the player relies on, and then loops:
 * the player applies the steps due, moves the ramps and updates the panel, after which faults are
 * dealt with and the trace, pictures and progress go to the caller's RunOutput. The player keeps
 * the next step, the running ramps and the pointer between updates. A refusal, a fault that counts
 * as an error or a failed picture ends the run with the reason in `error`.
 */
#include "tools/wesk-panel/run/scenario_run.h"

#include <filesystem>
#include <map>
#include <set>

#include "host/file_path.h"
#include "tools/wesk-panel/run/trace.h"

namespace wesk::panel_tool {

namespace {

// The point lies inside the action, so it is valid as long as the action is; null for actions that
// have no point.
const ScenarioPoint* point_of(const ScenarioAction& action) {
    if (const auto* move = std::get_if<MovePointer>(&action)) return &move->at;
    if (const auto* click = std::get_if<Click>(&action)) return &click->at;
    return nullptr;
}

}  // namespace

bool ScenarioPlayer::step() {
    const long update = next_update_++;
    bool frame_due = scenario_.frames_every > 0 && update % scenario_.frames_every == 0;
    // Relies on the steps being in time order: it stops at the first one that is not for this
    // update, and an earlier one left behind would block the rest.
    for (; next_step_ < scenario_.steps.size() && scenario_.steps[next_step_].update == update; ++next_step_) {
        const auto& action = scenario_.steps[next_step_].action;
        // A `frame` step on an update that already has a periodic picture changes nothing: there
        // is one picture an update.
        if (std::holds_alternative<WriteFrame>(action)) frame_due = true;
        perform(action, update);
    }
    // After the steps, so that a ramp begun now takes part at once, and before the panel's update,
    // so that the gauges see this update's values.
    advance_ramps(update);
    tool_.panel->update();
    return frame_due;
}

// A point in panel pixels: a gauge's own pixels scale with its place.
PointerPlace ScenarioPlayer::on_panel(const ScenarioPoint& point) const {
    if (point.gauge.empty()) return {point.x, point.y};
    // Dereferenced without a test: check_scenario must have passed, as it refuses a point on a
    // gauge the panel does not have.
    const std::size_t gauge = *tool_.gauge_of(point.gauge);
    const host::PanelRect place = tool_.panel->place(gauge);
    const host::PanelSize own = tool_.panel->background_size(gauge);
    const auto scaled = [](int v, int to, int from) {
        // Multiplied in 64 bits, since the product may not fit an int, and cut to whole pixels: 30
        // on a background 100 wide, placed 75 wide, gives 2250 / 100 = 22. A size of 0 leaves the
        // value unscaled rather than dividing by it.
        return from > 0 ? static_cast<int>(std::int64_t{v} * to / from) : v;
    };
    return {place.x + scaled(point.x, place.width, own.width), place.y + scaled(point.y, place.height, own.height)};
}

void ScenarioPlayer::perform(const ScenarioAction& action, long update) {
    host::Panel& panel = *tool_.panel;
    if (const auto* set = std::get_if<SetVariables>(&action)) {
        for (const auto& v : set->values) {
            ramps_.erase(v.id);  // a value set by hand ends a ramp of the variable
            tool_.aircraft.set(v.id, v.value);
        }
    } else if (const auto* ramp = std::get_if<RampVariable>(&action)) {
        // Starts from the value the variable has now, so a new ramp takes over from a running one
        // without a jump, and a `set` earlier in the same update counts. A variable without a
        // value starts from 0.
        ramps_[ramp->to.id] = {.from = tool_.aircraft.value(ramp->to.id).value_or(0),
                               .to = ramp->to.value,
                               .start = update,
                               .length = ramp->updates};
    } else if (const auto* move = std::get_if<MovePointer>(&action)) {
        pointer_ = on_panel(move->at);
        panel.set_pointer(pointer_->x, pointer_->y);
    } else if (const auto* click = std::get_if<Click>(&action)) {
        pointer_ = on_panel(click->at);
        panel.set_pointer(pointer_->x, pointer_->y);
        panel.click(pointer_->x, pointer_->y);
    } else if (const auto* failure = std::get_if<SetFailure>(&action)) {
        if (failure->active) {
            panel.fail(failure->key);
        } else {
            panel.clear_failure(failure->key);
        }
    } else if (const auto* night = std::get_if<SetNight>(&action)) {
        // `frame` and `end` match no branch: step() handles the first, and the second has already
        // done its work in the scenario's last_update.
        panel.set_night(night->on);
    }
}

void ScenarioPlayer::advance_ramps(long update) {
    for (auto it = ramps_.begin(); it != ramps_.end();) {
        const Ramp& r = it->second;
        const long done = update - r.start;
        // Also takes a ramp of length 0 straight to its target, which keeps the division below
        // from dividing by zero.
        if (done >= r.length) {
            tool_.aircraft.set(it->first, r.to);  // exactly the target at the end
            it = ramps_.erase(it);
            continue;
        }
        // Reckoned from the start value each time, so rounding does not add up. From 0 to 7200
        // over 180 updates: 0 at the first, 1800 after 45, and 7200 by the branch above after 180.
        tool_.aircraft.set(it->first,
                           r.from + (r.to - r.from) * static_cast<double>(done) / static_cast<double>(r.length));
        ++it;
    }
}

bool check_scenario(const Scenario& scenario, const std::string& scenario_path, const ToolPanel& tool,
                    std::string& error) {
    const host::PanelSize panel_size{tool.panel->picture().width, tool.panel->picture().height};
    const std::set<std::uint32_t> keys = tool.panel->failure_keys();
    for (const auto& step : scenario.steps) {
        const auto fail = [&](const std::string& what) {
            error = scenario_path + ":" + std::to_string(step.line) + ": " + what;
            return false;
        };
        // The parser lets any number through as a variable, so this is where an id without a
        // variable is caught.
        const auto known = [&](std::uint32_t id) { return host::find_variable(id) != nullptr; };
        if (const auto* set = std::get_if<SetVariables>(&step.action)) {
            for (const auto& v : set->values) {
                if (!known(v.id)) return fail("the aircraft keeps no variable " + std::to_string(v.id));
            }
        } else if (const auto* ramp = std::get_if<RampVariable>(&step.action)) {
            if (!known(ramp->to.id)) return fail("the aircraft keeps no variable " + std::to_string(ramp->to.id));
        } else if (const auto* failure = std::get_if<SetFailure>(&step.action)) {
            if (!keys.contains(failure->key)) {
                std::string named;
                for (const auto key : keys) named += (named.empty() ? "" : ", ") + std::to_string(key);
                return fail("no gauge on the panel has a failure of key " + std::to_string(failure->key) + " (" +
                            (named.empty() ? std::string("its gauges name no failure keys") : "the keys: " + named) +
                            ")");
            }
        } else if (const auto* point = point_of(step.action)) {
            const std::string at = std::to_string(point->x) + "," + std::to_string(point->y);
            if (point->gauge.empty()) {
                // Width and height are themselves outside: on a panel 512 wide, x runs from 0 to
                // 511.
                if (point->x < 0 || point->y < 0 || point->x >= panel_size.width || point->y >= panel_size.height) {
                    return fail("the point " + at + " lies outside the panel (" + std::to_string(panel_size.width) +
                                " x " + std::to_string(panel_size.height) + ")");
                }
                continue;
            }
            const auto gauge = tool.gauge_of(point->gauge);
            if (!gauge) return fail("no gauge of module " + point->gauge + " on the panel");
            // The gauge's own background pixels, not the size of its place on the panel; on_panel
            // does the scaling later.
            const host::PanelSize own = tool.panel->background_size(*gauge);
            if (point->x < 0 || point->y < 0 || point->x >= own.width || point->y >= own.height) {
                return fail("the point " + point->gauge + ":" + at + " lies outside the gauge's picture (" +
                            std::to_string(own.width) + " x " + std::to_string(own.height) + ")");
            }
        }
    }
    return true;
}

bool run_scenario(const Scenario& scenario, const std::string& scenario_path, ToolPanel& tool, const RunOutput& output,
                  std::string& error) {
    // The whole timeline is checked before the first output, so a mistake in a late step leaves no
    // half-written trace.
    if (!check_scenario(scenario, scenario_path, tool, error)) return false;
    output.trace(trace_preamble(file_path(scenario_path).filename().string(), scenario.updates_per_second,
                                scenario.last_update));
    ScenarioPlayer player(scenario, tool);
    // About ten reports a run: 720 as the last update gives 721 / 10 = 72. Under ten updates the
    // division gives 0, and the 1 keeps the remainder below from dividing by zero.
    const long progress_every = std::max(1L, (scenario.last_update + 1) / 10);
    while (!player.done()) {
        // Read before step(), which moves the player on to the next one.
        const long update = player.next_update();
        const bool frame_due = player.step();
        // A write the simulator would fault on ends the run there.
        if (const auto* refused = tool.panel->refusal()) {
            error = refused->message;
            return false;
        }
        // A gauge that crashes is a placeholder from then on (or, --strict, the end).
        if (!tool.take_faults(error)) return false;
        output.trace(
            trace_line(tool.module_names, tool.panel->report(), scenario.updates_per_second, player.pointer()));
        // `frame` and `progress` may be unset; `trace` is called without a test and must be there.
        if (frame_due && output.frame) {
            const host::Image* picture = draw_taking_faults(tool, error);
            if (picture == nullptr || !output.frame(update, *picture, error)) return false;
        }
        // The last update is reported even when it is no multiple, so the progress ends at the
        // full count.
        if (output.progress && (update % progress_every == 0 || update == scenario.last_update)) {
            output.progress(update, scenario.last_update);
        }
    }
    return true;
}

}  // namespace wesk::panel_tool
