/*
 * Describes the Wesk_Oil_Pressure gauge and registers the function that returns the description.
 * The callback rows divide the input by 144 and hold the quotient between 0 and 100, the first and
 * last calibration values. Face and needle are siblings under the background, and the needle's
 * role is the key by which the callback rows refer to it.
 */
#include <limits>

#include "tests/module/gauge_expectations.h"

namespace wesk::test {
namespace {

// The dial is nearly symmetrical about the vertical through the needle's position (151, 151): 0
// lies at the lower left (93, 252), 50 almost straight up at (150, 34) and 100 at the lower right
// (208, 252). A swapped x and y or a reversed list would break that pattern.
ExpectedGauge expected_oil_pressure() {
    // A NaN is expected to read 0, unlike a plain pair of "below" and "above" tests, which would
    // both be false and let it through.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Dividing an infinity by 144 leaves it infinite, so these rows reach the stops with no finite
    // quotient involved.
    constexpr double inf = std::numeric_limits<double>::infinity();
    // 7200 / 144 is 50 and 14400 / 144 is 100, so the second of these meets the upper stop
    // exactly. 20000 / 144 is about 138.9 and is held at 100, while -1 would give a small negative
    // value and is held at 0.
    return {
        .module = "Wesk_Oil_Pressure",
        .name = "Wesk_Oil_Pressure",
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
                 .needle = ExpectedNeedle{.variable = {418, true},
                                          .axis_end = {128, 7},
                                          .calibration = {{93, 252, 0.0},
                                                          {50, 208, 10.0},
                                                          {35, 150, 20.0},
                                                          {50, 93, 30.0},
                                                          {92, 50, 40.0},
                                                          {150, 34, 50.0},
                                                          {209, 50, 60.0},
                                                          {252, 93, 70.0},
                                                          {265, 150, 80.0},
                                                          {250, 208, 90.0},
                                                          {208, 252, 100.0}},
                                          .max_degrees_per_tick = 6}},
            },
        .mouse_areas = help_region_only(0xAB4E),
        .callbacks =
            {
                {"needle", bits(0.0), bits(0.0)},
                {"needle", bits(7200.0), bits(50.0)},
                {"needle", bits(14400.0), bits(100.0)},
                // a division by 144, not a product with the double nearest 1/144
                {"needle", bits(1000.0), bits(6.944444444444445)},
                {"needle", bits(20000.0), bits(100.0)},
                {"needle", bits(-1.0), bits(0.0)},
                {"needle", bits(nan), bits(0.0)},
                {"needle", bits(inf), bits(100.0)},
                {"needle", bits(-inf), bits(0.0)},
            },
    };
}

// Being in an unnamed namespace, this name does not clash with the same name in the sibling files.
const bool registered = register_expected_gauge(expected_oil_pressure);

}  // namespace
}  // namespace wesk::test
