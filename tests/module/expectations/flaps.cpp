#include <limits>

#include "tests/module/gauge_expectations.h"

namespace wesk::test {
namespace {

ExpectedMouseArea click_zone(MouseBox box, std::uint32_t event_id) {
    return {.kind = 2, .box = box, .cursor = 5, .help_id = 0, .trigger_flags = 0x20000000, .event_id = event_id};
}

ExpectedGauge expected_flaps() {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    return {
        .module = "Wesk_Flaps",
        .name = "Wesk_Flaps",
        .size_mm = 105,
        .form = LifecycleForm::own_install_and_update,
        .elements =
            {
                {.role = "plate",
                 .kind = 0,
                 .resource_id = 0x1000,
                 .position = {0, 0},
                 .pivot = {0, 0},
                 .image_flags = 0x1,
                 .children = {"lever"}},
                // 16384 flaps units move the lever 289 px left, from x 338 to 49.
                {.role = "lever",
                 .kind = 3,
                 .resource_id = 0x2000,
                 .position = {338, 70},
                 .pivot = {0, 0},
                 .image_flags = 0x3,
                 .slider =
                     ExpectedSlider{.x = {0, true}, .scale_x = -0.01763916015625, .y = {0, false}, .scale_y = 0.0}},
            },
        .mouse_areas =
            {
                {.kind = 1, .box = {0, 0, 0, 0}, .cursor = -1, .help_id = 0, .trigger_flags = 0, .event_id = 0},
                click_zone({0, 0, 75, 180}, 0x100DE),    // the FULL end
                click_zone({345, 0, 75, 180}, 0x100DF),  // the CRUISE end
                {.kind = 3, .box = {0, 0, 0, 0}, .cursor = -1, .help_id = 0, .trigger_flags = 0, .event_id = 0},
                {.kind = 0, .box = {0, 0, 0, 0}, .cursor = -1, .help_id = 0, .trigger_flags = 0, .event_id = 0},
            },
        // The lever shows the follower's position, 0 until a setting is
        // sampled, and never reads its own variable. The follower itself is
        // checked by flaps_test.
        .callbacks =
            {
                {"lever", bits(0.0), bits(0.0)},
                {"lever", bits(5000.0), bits(0.0)},
                {"lever", bits(nan), bits(0.0)},
            },
        .own_install_calls = {"RefreshVariable"},
        .own_update_calls = {"RefreshVariable"},
    };
}

const bool registered = register_expected_gauge(expected_flaps);

}  // namespace
}  // namespace wesk::test
