/*
 * Describes the Wesk_RPM gauge, in which two needles name the same variable, 624, and registers
 * the function that returns the description. The elements form a single chain, each the only child
 * of the one before, unlike gauges whose needle and face are siblings. The callback rows concern
 * the main needle alone: its input passes through unchanged between 0 and 103 and is held outside
 * that range. The two needles are also linked by their failure entries, since the main needle
 * names "vernier" as the owner of the same list.
 */
#include <limits>

#include "tests/module/gauge_expectations.h"

namespace wesk::test {
namespace {

// The vernier has just two calibration points, so their order matters. Seen from (99, 89), the 0
// mark (100, 123) is almost straight down and the 9 mark (120, 118) is about 34 degrees
// counter-clockwise of it. The clockwise way is the remaining 325.8 degrees, which is the sweep
// meant here.
ExpectedGauge expected_rpm() {
    // A NaN must become 0 while -0.0 must survive. A test such as "not greater than 0" would catch
    // both, and "less than 0" would catch neither; "at least 0" tells them apart.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // The infinities end at 103 and 0, the same as finite inputs beyond the range such as 110 and
    // -5.
    constexpr double inf = std::numeric_limits<double>::infinity();
    // The upper stop is 103, not 100: the last calibration step covers only 3 where the others
    // cover 10. The -0.0 row needs a comparison of representations, because -0.0 == 0.0 is true
    // for doubles. The vernier pairs its variable with false and has no callback rows; the main
    // needle pairs it with true and has them.
    return {
        .module = "Wesk_RPM",
        .name = "Wesk_RPM",
        .size_mm = 82,
        .form = LifecycleForm::with_mouse_areas,
        .elements =
            {
                // each hangs below the one before: background, face, vernier, main needle
                {.role = "background",
                 .kind = 0,
                 .resource_id = 0x1000,
                 .position = {0, 0},
                 .pivot = {0, 0},
                 .image_flags = 0x0001,
                 .children = {"face"}},
                {.role = "face",
                 .kind = 0,
                 .resource_id = 0x1100,
                 .position = {0, 0},
                 .pivot = {0, 0},
                 .image_flags = 0x4001,
                 .children = {"vernier"}},
                {.role = "vernier",
                 .kind = 1,
                 .resource_id = 0x1300,
                 .position = {99, 89},
                 .pivot = {13, 5},
                 .image_flags = 0x4003,
                 .children = {"main needle"},
                 .failure = ExpectedFailure{20, 2},
                 .needle = ExpectedNeedle{.variable = {624, false},
                                          .axis_end = {31, 5},
                                          // 325.8 degrees clockwise from the 0 mark to the 9 mark
                                          .calibration = {{100, 123, 0.0}, {120, 118, 9.0}},
                                          .max_degrees_per_tick = 3}},
                {.role = "main needle",
                 .kind = 1,
                 .resource_id = 0x1200,
                 .position = {151, 151},
                 .pivot = {43, 6},
                 .image_flags = 0x4003,
                 .failure = ExpectedFailure{.key = 20, .action = 2, .same_list_as = "vernier"},
                 .needle = ExpectedNeedle{.variable = {624, true},
                                          .axis_end = {142, 6},
                                          .calibration = {{151, 36, 0.0},
                                                          {205, 49, 10.0},
                                                          {245, 86, 20.0},
                                                          {265, 135, 30.0},
                                                          {260, 188, 40.0},
                                                          {233, 234, 50.0},
                                                          {188, 261, 60.0},
                                                          {134, 265, 70.0},
                                                          {84, 246, 80.0},
                                                          {48, 204, 90.0},
                                                          {36, 156, 100.0},
                                                          {38, 128, 103.0}},
                                          .max_degrees_per_tick = 6}},
            },
        .mouse_areas = help_region_only(0xAB2F),
        .callbacks =
            {
                // percent in, percent out: no scaling
                {"main needle", bits(0.0), bits(0.0)},
                {"main needle", bits(50.0), bits(50.0)},
                {"main needle", bits(97.3), bits(97.3)},
                {"main needle", bits(103.0), bits(103.0)},
                {"main needle", bits(110.0), bits(103.0)},
                {"main needle", bits(-5.0), bits(0.0)},
                // not below 0, so it passes as it is
                {"main needle", bits(-0.0), bits(-0.0)},
                {"main needle", bits(nan), bits(0.0)},
                {"main needle", bits(inf), bits(103.0)},
                {"main needle", bits(-inf), bits(0.0)},
            },
    };
}

// The call happens as a side effect of initializing a namespace-scope constant, so no other code
// here has to call it.
const bool registered = register_expected_gauge(expected_rpm);

}  // namespace
}  // namespace wesk::test
