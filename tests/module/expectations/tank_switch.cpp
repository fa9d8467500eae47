#include <cstdint>
#include <vector>

#include "tests/module/gauge_expectations.h"

namespace wesk::test {
namespace {

constexpr std::uint32_t off_event = 0x101A3;

ExpectedMouseArea click_zone(MouseBox box, std::uint32_t event_id) {
    return {.kind = 2, .box = box, .cursor = 5, .help_id = 0, .trigger_flags = 0x20000000, .event_id = event_id};
}

ExpectedGauge expected_tank_switch() {
    std::vector<CallbackCase> callbacks = {
        // The three tanks, tested in the order 6, 3, 2; none sends an event.
        {"handle", word_bits(6), bits(3.0)},  // REAR
        {"handle", word_bits(3), bits(2.0)},  // CENTRE
        {"handle", word_bits(2), bits(1.0)},  // FRONT
        // Only the low word counts, whatever the high word holds: as a
        // FLOAT64 these would read as a NaN, a negative number and 2.0.
        {"handle", word_bits(3, 0xFFFFFFFF), bits(2.0)},
        {"handle", word_bits(6, 0x7FF80000), bits(3.0)},
        {"handle", word_bits(2, 0x40000000), bits(1.0)},
        // The FLOAT64 2.0 has a low word of 0: OFF, and the OFF event.
        {"handle", bits(2.0), bits(0.0), {off_event}},
        {"handle", bits(3.0), bits(0.0), {off_event}},
    };
    // Every other word shows OFF and sends the OFF event with value 0, once
    // per call and at every call: the switch remembers nothing. The whole
    // word is compared, not its low byte.
    for (std::uint32_t word : {0u, 1u, 4u, 5u, 7u, 0xFFFFFFFFu, 0x106u, 0x80000002u, 0x00030000u})
        callbacks.push_back({"handle", word_bits(word), bits(0.0), {off_event}});
    callbacks.push_back({"handle", word_bits(0), bits(0.0), {off_event}});

    return {
        .module = "Wesk_Tank_Switch",
        .name = "Wesk_Tank_Switch",
        .size_mm = 80,
        .form = LifecycleForm::with_mouse_areas,
        .elements =
            {
                {.role = "plate",
                 .kind = 0,
                 .resource_id = 0x1000,
                 .position = {0, 0},
                 .pivot = {0, 0},
                 .image_flags = 0x3,
                 .children = {"handle"}},
                // Images 0x2000, 0x2003, 0x2006, 0x2009: OFF, FRONT, CENTRE, REAR.
                {.role = "handle",
                 .kind = 4,
                 .resource_id = 0x2000,
                 .position = {0, 0},
                 .pivot = {0, 0},
                 .image_flags = 0x3,
                 .icon = ExpectedIcon{.variable = {307, true}, .image_count = 4}},
            },
        .mouse_areas =
            {
                {.kind = 1, .box = {0, 0, 0, 0}, .cursor = -1, .help_id = 0xAB2D, .trigger_flags = 0, .event_id = 0},
                click_zone({50, 100, 40, 40}, 0x101A3),  // OFF, bottom
                click_zone({0, 50, 40, 40}, 0x101A5),    // FRONT, left
                click_zone({50, 0, 40, 40}, 0x101A6),    // CENTRE, top
                click_zone({106, 50, 40, 40}, 0x101A9),  // REAR, right
                {.kind = 3, .box = {0, 0, 0, 0}, .cursor = -1, .help_id = 0, .trigger_flags = 0, .event_id = 0},
                {.kind = 0, .box = {0, 0, 0, 0}, .cursor = -1, .help_id = 0, .trigger_flags = 0, .event_id = 0},
            },
        .callbacks = std::move(callbacks),
    };
}

const bool registered = register_expected_gauge(expected_tank_switch);

}  // namespace
}  // namespace wesk::test
