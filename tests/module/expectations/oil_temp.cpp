/*
 * Describes the Wesk_Oil_Temp gauge, whose callback turns degrees Rankine into degrees Celsius and
 * holds the result between -70 and 150. The layout and the callback rows are returned as one value
 * by a function that is registered at the end. The expected outputs are written to the last digit,
 * so they pin down the order and rounding of the arithmetic as well as the formula.
 */
#include <limits>

#include "tests/module/gauge_expectations.h"

namespace wesk::test {
namespace {

// The calibration values are unevenly spaced: -70, -50, 0, then steps of 10 up to 100, then a
// single step to 150. Each value has to stay with its own point, because the positions cannot be
// worked out from equal divisions. Around (151, 151) the points run clockwise from the right,
// through the bottom and the left, to the upper left.
ExpectedGauge expected_oil_temp() {
    // A NaN is expected at the low end of the scale, -70, and not at 0, which is a normal reading
    // here.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // The positive infinity gives 150 and the negative one -70.
    constexpr double inf = std::numeric_limits<double>::infinity();
    // 761.67 lies 270 above 491.67, which is 150 on paper, but the rounded steps end one double
    // below it and the row expects that value unheld. 761.68 gives about 150.006 and does meet the
    // stop. At the low end, an input of 0 would be -273.15 and is held at -70. Rewriting the
    // conversion in an algebraically equal form can therefore fail these rows.
    return {
        .module = "Wesk_Oil_Temp",
        .name = "Wesk_Oil_Temp",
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
                 .pivot = {32, 7},
                 .image_flags = 0x4003,
                 .failure = ExpectedFailure{20, 2},
                 .needle = ExpectedNeedle{.variable = {416, true},
                                          .axis_end = {128, 7},
                                          .calibration = {{260, 120, -70.0},
                                                          {262, 168, -50.0},
                                                          {190, 258, 0.0},
                                                          {168, 265, 10.0},
                                                          {144, 265, 20.0},
                                                          {120, 262, 30.0},
                                                          {98, 252, 40.0},
                                                          {76, 239, 50.0},
                                                          {60, 223, 60.0},
                                                          {48, 202, 70.0},
                                                          {39, 178, 80.0},
                                                          {35, 156, 90.0},
                                                          {36, 132, 100.0},
                                                          {110, 44, 150.0}},
                                          .max_degrees_per_tick = 6}},
            },
        .mouse_areas = help_region_only(0xAB4F),
        .callbacks =
            {
                // degrees Rankine in, degrees Celsius out
                {"needle", bits(491.67), bits(0.0)},
                {"needle", bits(365.67), bits(-70.0)},
                // a product with the double nearest 5/9: dividing by 1.8 gives 60.18333333333332
                {"needle", bits(600.0), bits(60.18333333333333)},
                // each step rounded to double: carried in extended precision it gives 124.3722222222222
                {"needle", bits(715.54), bits(124.37222222222219)},
                {"needle", bits(761.67), bits(149.99999999999997)},
                {"needle", bits(761.68), bits(150.0)},
                {"needle", bits(0.0), bits(-70.0)},
                {"needle", bits(nan), bits(-70.0)},
                {"needle", bits(inf), bits(150.0)},
                {"needle", bits(-inf), bits(-70.0)},
            },
    };
}

// Initialization order between source files is unspecified, so nothing may rely on this gauge
// being registered before or after another.
const bool registered = register_expected_gauge(expected_oil_temp);

}  // namespace
}  // namespace wesk::test
