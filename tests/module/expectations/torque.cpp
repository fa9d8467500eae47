/*
 * Builds the checks' reference record for one gauge: a background holding a face and a needle, the
 * needle's calibration table, its mouse areas and a list of callback inputs with exact results.
 * The builder runs once, during static initialization, and its result goes into the shared
 * registry, from which the module test picks it by module name. Elements must stand in drawing
 * order, because the test pairs them with the loaded tree by position.
 */
#include <limits>

#include "tests/module/gauge_expectations.h"

namespace wesk::test {
namespace {

ExpectedGauge expected_torque() {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    // The callback cases agree with a value multiplied by 43 and held to 0 through 60, the ends of
    // the calibration table: 1.0 gives 43, while 1.5 would give 64.5 and is held at 60. Results
    // are stored as bit patterns, so a difference in the last place counts.
    return {
        .module = "Wesk_Torque",
        .name = "Wesk_Torque",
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
                 .needle = ExpectedNeedle{.variable = {629, true},
                                          .axis_end = {118, 7},
                                          .calibration = {{200, 256, 0.0},
                                                          {125, 264, 10.0},
                                                          {60, 222, 20.0},
                                                          {36, 151, 30.0},
                                                          {76, 62, 43.0},
                                                          {126, 38, 50.0},
                                                          {200, 46, 60.0}},
                                          .max_degrees_per_tick = 6}},
            },
        .mouse_areas = help_region_only(0xAB70),
        .callbacks =
            {
                {"needle", bits(0.0), bits(0.0)},
                {"needle", bits(1.0), bits(43.0)},  // on the red mark
                {"needle", bits(0.5), bits(21.5)},
                // rounded to double's 53 bits, not to the 24 a Direct3D host leaves the x87 at
                {"needle", bits(0.7), bits(30.099999999999998)},
                {"needle", bits(1.5), bits(60.0)},
                // the doubles whose products are exactly 60 and just below it pass unchanged
                {"needle", bits(1.3953488372093024), bits(60.0)},
                {"needle", bits(1.3953488372093021), bits(59.99999999999999)},
                {"needle", bits(-0.1), bits(0.0)},
                {"needle", bits(nan), bits(0.0)},
                {"needle", bits(inf), bits(60.0)},
                {"needle", bits(-inf), bits(0.0)},
            },
    };
}

// The initializer is there for its side effect; the registration happens before main runs.
const bool registered = register_expected_gauge(expected_torque);

}  // namespace
}  // namespace wesk::test
