/*
 * Describes the Wesk_OAT gauge as a tree of a background with two children, and registers that
 * description under a module name that differs from the gauge name. The callback rows amount to a
 * multiplication by 256 with a stop at each end, -40 and 50, which are also the first and last
 * calibration values. Changing the scale range therefore means changing the calibration points and
 * the stop rows together.
 */
#include <limits>

#include "tests/module/gauge_expectations.h"

namespace wesk::test {
namespace {

// Seen from the needle's position (151, 151), the calibration runs clockwise from the lower left
// (-40) over the top to the lower right (50). Zero is an ordinary point partway along, at (105,
// 38), and not an end of the scale.
ExpectedGauge expected_oat() {
    // Used with both signs, since negating a NaN flips only its sign bit. Both must give -40, so
    // the result may not depend on that bit.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Each infinity ends on the stop of its own side: 50 for the positive one, -40 for the
    // negative one.
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Scaling by a power of two adds no rounding for these finite inputs, so the stops have exact
    // inputs: 50 / 256 is 0.1953125 and -40 / 256 is -0.15625. That is why the neighbouring
    // doubles can show precisely where holding begins. An input of 0.2 gives 51.2 and is held at
    // 50.
    return {
        .module = "Wesk_OAT",
        .name = "Wesk",  // the bare prefix: the module, not its gauge, is Wesk_OAT
        .size_mm = 55,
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
                // An icon with one image and nothing driving it.
                {.role = "face",
                 .kind = 4,
                 .resource_id = 0x2000,
                 .position = {0, 0},
                 .pivot = {0, 0},
                 .image_flags = 0x4001,
                 .icon = ExpectedIcon{.variable = {0, false}, .image_count = 1}},
                // No failure list; the axis ends one column past the bitmap.
                {.role = "needle",
                 .kind = 1,
                 .resource_id = 0x3000,
                 .position = {151, 151},
                 .pivot = {9, 7},
                 .image_flags = 0x4003,
                 .needle = ExpectedNeedle{.variable = {350, true},
                                          .axis_end = {120, 7},
                                          .calibration = {{112, 262, -40.0},
                                                          {54, 218, -30.0},
                                                          {34, 165, -20.0},
                                                          {49, 90, -10.0},
                                                          {105, 38, 0.0},
                                                          {187, 35, 10.0},
                                                          {250, 84, 20.0},
                                                          {270, 155, 30.0},
                                                          {243, 224, 40.0},
                                                          {180, 265, 50.0}},
                                          .max_degrees_per_tick = 6}},
            },
        .mouse_areas = help_region_only(0xAB39),
        .callbacks =
            {
                {"needle", bits(0.0), bits(0.0)},
                {"needle", bits(0.0390625), bits(10.0)},
                {"needle", bits(0.1), bits(25.6)},
                // Exactly on the stops, and one step beyond each.
                {"needle", bits(0.1953125), bits(50.0)},
                {"needle", bits(0.19531250000000003), bits(50.0)},
                {"needle", bits(0.19531249999999997), bits(49.99999999999999)},
                {"needle", bits(-0.15625), bits(-40.0)},
                {"needle", bits(-0.15625000000000003), bits(-40.0)},
                {"needle", bits(-0.15624999999999997), bits(-39.99999999999999)},
                {"needle", bits(0.2), bits(50.0)},
                {"needle", bits(1.0), bits(50.0)},
                {"needle", bits(inf), bits(50.0)},
                {"needle", bits(-0.16), bits(-40.0)},
                {"needle", bits(-1.0), bits(-40.0)},
                {"needle", bits(-inf), bits(-40.0)},
                // A NaN fails both tests and rests on the lower stop.
                {"needle", bits(nan), bits(-40.0)},
                {"needle", bits(-nan), bits(-40.0)},
            },
    };
}

// Nothing else in the file uses this constant; it exists so that its initializer makes the call.
const bool registered = register_expected_gauge(expected_oat);

}  // namespace
}  // namespace wesk::test
