// Scenarios: a scripted timeline for a panel, in a small line-based text
// format that is read and written by hand.
//
//   # engine start: oil pressure comes up over ten seconds
//   panel panel.cfg            # relative to this file's folder
//   rate 18                    # host updates per second
//   frames every 1s            # a picture each second
//
//   at 0     set oil_pressure=0 gas_generator_rpm=0
//   at 1s    ramp oil_pressure=7200 over 10s
//   at 12s   pointer Wesk_Oil_Pressure:150,150
//   at 14s   click Wesk_Flaps:30,90
//   at 20s   fail 20
//   at 25s   clear 20
//   at 30s   night on
//   at 31s   frame
//   at 40s   end
//
// Times are whole host updates ("90") or seconds ("5s", "2.5s"), counted
// from the first update, 0. Steps come in time order; steps at the same
// time happen in the order written. A variable is named by its readable
// name or its number ("418=7200"); its value is the simulator's number or,
// as --set takes it, one in the gauge's own unit or a word ("50psi",
// "15C", "FRONT"). A point is in panel pixels ("512,300")
// or in a gauge's own background pixels ("Wesk_Flaps:30,90", the gauge
// named by its module). `#` starts a comment.
//
// Parsing makes no system call: it is handed the text, the name to cite
// in errors ("default.scenario:12: ...") and the way to look up variable
// names.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace wesk::panel_tool {

struct ScenarioPoint {
    std::string gauge;  // module name, or empty for panel pixels
    int x = 0;
    int y = 0;
};

struct VariableValue {
    std::uint32_t id = 0;
    double value = 0;
};

struct SetVariables {
    std::vector<VariableValue> values;
};
// Moves a variable in equal steps from its value when the ramp starts to
// `to`, which it holds from `updates` updates later on.
struct RampVariable {
    VariableValue to;
    long updates = 0;
};
struct MovePointer {
    ScenarioPoint at;
};
// Moves the pointer to the point and clicks there.
struct Click {
    ScenarioPoint at;
};
struct SetFailure {
    std::uint32_t key = 0;
    bool active = false;  // fail: true, clear: false
};
struct SetNight {
    bool on = false;
};
struct WriteFrame {};
struct EndRun {};

using ScenarioAction =
    std::variant<SetVariables, RampVariable, MovePointer, Click, SetFailure, SetNight, WriteFrame, EndRun>;

struct ScenarioStep {
    long update = 0;
    ScenarioAction action;
    int line = 0;
};

struct Scenario {
    double updates_per_second = 18.0;
    std::string panel;                // relative to the scenario's folder; may be empty
    int window = 0;                   // which [WindowNN] of the panel
    long frames_every = 0;            // updates between pictures; 0: only at `frame` steps
    std::vector<ScenarioStep> steps;  // in time order
    long last_update = 0;             // the run covers updates 0 to last_update

    long updates_in(double seconds) const;
    // How many pictures the run draws: one at each update `frames every`
    // falls on, and at each `frame` step, one an update.
    long frames_asked() const;
};

// What a readable variable name stands for, or nothing if it is unknown.
using VariableLookup = std::function<std::optional<std::uint32_t>(std::string_view name)>;

inline constexpr long longest_scenario = 1'000'000;  // updates; guards against a typo in a time

// Parses a scenario. On failure returns nothing and puts "<file_name>:<line>:
// <what is wrong>" in `error`; an unknown variable is told with the nearest
// of `known_names`, if one is near.
std::optional<Scenario> parse_scenario(std::string_view text, std::string_view file_name, const VariableLookup& lookup,
                                       std::string& error, const std::vector<std::string>& known_names = {});

}  // namespace wesk::panel_tool
