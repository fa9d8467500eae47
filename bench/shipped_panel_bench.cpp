// The native host on the shipped panel.cfg while the default scenario
// plays, drawn at one, two and three panel pixels to each of the
// panel.cfg's (the device pixel ratios the live page is measured at): one
// host update and one draw a frame, in processor time, as the page's own
// frame is measured beside it (bench/page_frame_cost.js).
//
//   build/bench/bench/shipped_panel_bench
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/aircraft.h"
#include "tools/wesk-panel/run/panel_setup.h"
#include "tools/wesk-panel/run/scenario.h"
#include "tools/wesk-panel/run/scenario_run.h"

namespace {

using namespace wesk;
using namespace wesk::panel_tool;

double processor_ms() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

}  // namespace

int main() {
    const std::string source = WESK_SOURCE_DIR;
    std::string error;
    const auto text = read_text_file(source + "/panel/default.scenario", error);
    const auto lookup = [](std::string_view name) -> std::optional<std::uint32_t> {
        const auto* known = host::find_variable(name);
        return known != nullptr ? std::optional(known->id) : std::nullopt;
    };
    const auto scenario = text ? parse_scenario(*text, "default.scenario", lookup, error) : std::nullopt;
    if (!scenario) {
        std::fprintf(stderr, "shipped_panel_bench: %s\n", error.c_str());
        return 1;
    }
    for (const double scale : {1.0, 2.0, 3.0}) {
        // The best of five plays: the least disturbed by the machine's other work.
        double best = 1e300;
        long frames = 0;
        for (int play = 0; play < 5; ++play) {
            auto tool = open_panel(
                {.panel_cfg = source + "/panel/panel.cfg", .modules = WESK_MODULE_DIR, .scale = scale}, error);
            if (!tool || !check_scenario(*scenario, "default.scenario", *tool, error)) {
                std::fprintf(stderr, "shipped_panel_bench: %s\n", error.c_str());
                return 1;
            }
            tool->panel->draw();
            ScenarioPlayer player(*scenario, *tool);
            frames = 0;
            const double start = processor_ms();
            while (!player.done()) {
                player.step();
                tool->panel->draw();
                ++frames;
            }
            best = std::min(best, (processor_ms() - start) / static_cast<double>(frames));
        }
        std::printf(
            "native host, the shipped panel at %g panel pixels a panel.cfg pixel, the default scenario: "
            "%.3f ms per frame over %ld frames\n",
            scale, best, frames);
    }
    return 0;
}
