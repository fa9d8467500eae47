// libFuzzer target: any bytes as a scenario. A scenario that parses must
// hold what the runner relies on: steps in time order within the run, no
// step past the longest run, a rate the runner can divide by.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/aircraft.h"
#include "tools/wesk-panel/run/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wesk::panel_tool;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto lookup = [](std::string_view name) -> std::optional<std::uint32_t> {
        const auto* variable = wesk::host::find_variable(name);
        return variable != nullptr ? std::optional(variable->id) : std::nullopt;
    };
    std::string error;
    const auto scenario = parse_scenario(text, "x.scenario", lookup, error);
    if (!scenario) {
        if (error.rfind("x.scenario:", 0) != 0) __builtin_trap();
        return 0;
    }
    if (!(scenario->updates_per_second > 0) || scenario->last_update < 0 || scenario->last_update > longest_scenario)
        __builtin_trap();
    if (scenario->frames_every < 0) __builtin_trap();
    long before = 0;
    for (const auto& step : scenario->steps) {
        if (step.update < before || step.update > scenario->last_update) __builtin_trap();
        before = step.update;
        if (const auto* ramp = std::get_if<RampVariable>(&step.action)) {
            if (ramp->updates < 0 || step.update + ramp->updates > longest_scenario) __builtin_trap();
        }
    }
    return 0;
}
