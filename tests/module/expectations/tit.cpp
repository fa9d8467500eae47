/*
 * Describes the Wesk_TIT gauge, whose callback converts degrees Rankine to degrees Celsius and
 * holds the result between 0 and 1100. The function returns the layout and the callback rows
 * together and is registered by the constant at the end. The stops equal the first and last
 * calibration values, so a change of range touches both parts.
 */
#include <limits>

#include "tests/module/gauge_expectations.h"

namespace wesk::test {
namespace {

// From the needle's position (151, 151), 0 points due right at (266, 151) and 700 due left at (34,
// 151). The scale runs clockwise through the bottom and ends at 1100 near the top, about 282
// degrees in all.
ExpectedGauge expected_tit() {
    // A NaN is expected to rest at 0, the lower stop.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Infinity stays infinite through the subtractions and the scaling, so only the stops make
    // these results finite.
    constexpr double inf = std::numeric_limits<double>::infinity();
    // For 491.67, taking off 459.67 leaves 32, and taking off 32 leaves 0. For 2471.67 the
    // remainder is 1980, which is 1100 degrees Celsius, exactly the upper stop. 400 would come out
    // near -51 and is held at 0, so readings below freezing do not show.
    return {
        .module = "Wesk_TIT",
        .name = "Wesk_TIT",
        .size_mm = 82,
        .form = LifecycleForm::with_mouse_areas,
        .elements =
            {
                {.role = "background",
                 .kind = 0,
                 .resource_id = 0x1000,
                 .position = {0, 0},
                 .pivot = {0, 0},
                 .image_flags = 0x0001,
                 .children = {"face", "needle"}},
                {.role = "face",
                 .kind = 0,
                 .resource_id = 0x1100,
                 .position = {0, 0},
                 .pivot = {0, 0},
                 .image_flags = 0x4001},
                {.role = "needle",
                 .kind = 1,
                 .resource_id = 0x1200,
                 .position = {151, 151},
                 .pivot = {25, 7},
                 .image_flags = 0x4003,
                 .failure = ExpectedFailure{20, 2},
                 .needle = ExpectedNeedle{.variable = {631, true},
                                          .axis_end = {118, 7},
                                          .calibration = {{266, 151, 0.0},
                                                          {254, 203, 100.0},
                                                          {221, 244, 200.0},
                                                          {175, 264, 300.0},
                                                          {126, 264, 400.0},
                                                          {81, 244, 500.0},
                                                          {47, 203, 600.0},
                                                          {34, 151, 700.0},
                                                          {47, 100, 800.0},
                                                          {80, 60, 900.0},
                                                          {126, 38, 1000.0},
                                                          {175, 38, 1100.0}},
                                          .max_degrees_per_tick = 6}},
            },
        .mouse_areas = help_region_only(0xAB6F),
        .callbacks =
            {
                // degrees Rankine in, degrees Celsius out
                {"needle", bits(491.67), bits(0.0)},
                {"needle", bits(2471.67), bits(1100.0)},
                // 459.67 and 32 subtracted one after the other, each rounded to double: subtracting
                // 491.67 at once, or carrying the steps in extended precision, gives 282.40555555555557
                {"needle", bits(1000.0), bits(282.4055555555555)},
                {"needle", bits(2471.68), bits(1100.0)},
                {"needle", bits(400.0), bits(0.0)},
                {"needle", bits(nan), bits(0.0)},
                {"needle", bits(inf), bits(1100.0)},
                {"needle", bits(-inf), bits(0.0)},
            },
    };
}

// A new gauge description follows the same pattern: a function returning the whole value, and one
// constant that registers it.
const bool registered = register_expected_gauge(expected_tit);

}  // namespace
}  // namespace wesk::test
