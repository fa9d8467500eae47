/*
 * Builds the expected description of the Wesk_ASI gauge and registers the function that builds it.
 * The description combines a fixed layout (elements, calibration points, mouse areas) with
 * callback rows that pair an input with its exact output. Strings tie these together: the children
 * of "background" and the first field of each callback row name elements by role, so a renamed
 * role has to change in all of those places. The rows describe a product with the double nearest
 * 1.15, held at 220 from above and not held from below.
 */
#include <limits>

#include "tests/module/gauge_expectations.h"

namespace wesk::test {
namespace {

// The needle sits at (150, 152). Its 0 point (150, 30) is straight above that, and its 220 point
// (135, 30) lies about 7 degrees short of a full turn. The points between them show that the scale
// runs the long way round, about 353 degrees clockwise, so they cannot be thinned out freely.
ExpectedGauge expected_asi() {
    // A NaN is unequal even to itself, so == on doubles could not confirm the row in which it
    // passes through.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // The two infinities differ here: the positive one stops at 220, the negative one comes back
    // unchanged.
    constexpr double inf = std::numeric_limits<double>::infinity();
    // An input of 200 gives 230 before the stop and 220 after it. An input of -10 gives -11.5
    // although the lowest calibration point is 0, so a lower clamp in the callback would break the
    // negative rows.
    return {
        .module = "Wesk_ASI",
        .name = "Wesk_ASI",
        .size_mm = 89,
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
                // Miles per hour: 0 straight up, clockwise to 220 just left of it.
                {.role = "needle",
                 .kind = 1,
                 .resource_id = 0x1200,
                 .position = {150, 152},
                 .pivot = {32, 8},
                 .image_flags = 0x4003,
                 .failure = ExpectedFailure{3, 2},  // the airspeed needle's own key, not 20
                 .needle = ExpectedNeedle{.variable = {61, true},
                                          .axis_end = {142, 8},
                                          .calibration = {{150, 30, 0.0},
                                                          {216, 48, 40.0},
                                                          {264, 105, 60.0},
                                                          {268, 182, 80.0},
                                                          {224, 247, 100.0},
                                                          {151, 270, 120.0},
                                                          {74, 243, 140.0},
                                                          {32, 180, 160.0},
                                                          {37, 106, 180.0},
                                                          {80, 50, 200.0},
                                                          {135, 30, 220.0}},
                                          .max_degrees_per_tick = 6}},
            },
        .mouse_areas = help_region_only(0xAB02),
        .callbacks =
            {
                {"needle", bits(0.0), bits(0.0)},
                {"needle", bits(10.0), bits(11.5)},
                {"needle", bits(40.0), bits(46.0)},
                {"needle", bits(120.0), bits(138.0)},
                {"needle", bits(160.0), bits(184.0)},
                // The double nearest 1.15 lies just below it: not 115.0, and
                // not the knot's true 1.1508.
                {"needle", bits(100.0), bits(114.99999999999999)},
                // Products exactly 220, one step below it, and one step above.
                {"needle", bits(191.30434782608697), bits(220.0)},
                {"needle", bits(191.30434782608694), bits(219.99999999999997)},
                {"needle", bits(191.304347826087), bits(220.0)},
                {"needle", bits(200.0), bits(220.0)},
                {"needle", bits(inf), bits(220.0)},
                // No lower stop: negative speeds, a NaN and -infinity pass.
                {"needle", bits(-10.0), bits(-11.5)},
                {"needle", bits(-1.0e300), bits(-1.1499999999999999e300)},
                {"needle", bits(nan), bits(nan)},
                {"needle", bits(-inf), bits(-inf)},
                // A product in double's subnormal range is rounded once.
                {"needle", bits(1.0e-320), bits(1.15e-320)},
                {"needle", bits(-1.0e-320), bits(-1.15e-320)},
            },
    };
}

// The initializer is run for its side effect, and it passes the function itself, not a finished
// description.
const bool registered = register_expected_gauge(expected_asi);

}  // namespace
}  // namespace wesk::test
