// The module under test on a panel of the host's own, for the checks that
// watch the gauge run: what it shows (reference), how its needles move
// (needle_dynamics), what the mouse does to it (mouse.running) and what its
// code calls while it runs (hot_path). The host's own services, needle
// rule, drawing and mouse, one gauge the size of its background; every call
// into the module announced first, as the other checks announce theirs, so
// that a crash or a hang is told against the check it answers to.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/aircraft.h"
#include "host/module_loader.h"
#include "host/panel_host.h"

namespace wesk::panel_tool {

// Said before each call into the module, in a process of the validator's
// own: the check the call answers to, the routine, and the call as a
// reader says it (check_subject.h).
namespace checking {
void now_running(const char* owner, const char* routine, const std::string& call);
}
using checking::now_running;

// Simulator values by variable id, in the simulator's units.
using VariableValues = std::vector<std::pair<std::uint32_t, double>>;

class GaugeOnPanel {
public:
    // The module's gauge added and installed at `values`, by day or night.
    // Null, with the host's reason in `problem`, if the host refuses it.
    static std::unique_ptr<GaugeOnPanel> open(host::LoadedModule& module, const char* owner,
                                              const VariableValues& values, bool night, std::string& problem);
    ~GaugeOnPanel();  // kill and module_deinit, announced
    GaugeOnPanel(const GaugeOnPanel&) = delete;
    GaugeOnPanel& operator=(const GaugeOnPanel&) = delete;

    host::Aircraft aircraft;
    host::Panel& panel() { return *panel_; }

    // One host update; `what` says which, for a line a crash leaves.
    void update(const std::string& what);
    // Updates until nothing moves any more (at most `longest` updates).
    void settle(long longest = 2000);
    const host::Image& draw(const std::string& what);
    // What element `index` (in drawing order, the root 0) showed after the
    // latest update; null for an element that is not there.
    const host::ElementTrace* element(std::size_t index) const;

private:
    explicit GaugeOnPanel(const char* owner);
    const char* owner_;
    std::unique_ptr<host::Panel> panel_;
    bool installed_ = false;
};

// A needle as the checks that drive it see it: where its calibration
// points lie in the simulator's units.
struct DrivenNeedle {
    std::size_t element = 0;  // in drawing order, the root 0
    std::string name;         // "needle 3 (resource 0x1300)"
    std::uint32_t variable = 0;
    // The simulator values at which it shows each calibration entry's value,
    // found on the host's panel; nothing where no value shows it.
    std::vector<std::optional<double>> points;
};

// The gauge's needles with their calibration points in simulator values,
// found by driving the gauge on a panel (the callbacks are the module's:
// only they know what turns a simulator value into a dial's).
std::vector<DrivenNeedle> driven_needles(host::LoadedModule& module, const char* owner);

// The name a panel's --set gives variable `id`, or its number.
std::string variable_word(std::uint32_t id);

}  // namespace wesk::panel_tool
