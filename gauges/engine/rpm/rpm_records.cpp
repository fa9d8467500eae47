// Gas generator percent RPM: a main needle from 0 at the top clockwise to
// 100 at nine o'clock and the red mark at 103, and a vernier on the
// sub-dial at the upper left that shows the units of the same value.
// Background, face, vernier, then the main needle, each hung below the one
// before.
#include "frame/gauge_module.h"

namespace wesk {
namespace {

// Both needles fail together.
constexpr FailureList needle_failures = failure_list(20, 2);

// Percent, unscaled, held within 0 to 103.
constexpr ValueCallback rpm_callback = display_value<conversion::rpm>;

// About 2.7 degrees per percent up to 100 about the centre (151, 151), then
// 4.7 per percent to the red mark at 103.
constinit NonlinearityEntry main_calibration[] = {
    {.x = 151, .y = 36, .value = 0.0},   {.x = 205, .y = 49, .value = 10.0},  {.x = 245, .y = 86, .value = 20.0},
    {.x = 265, .y = 135, .value = 30.0}, {.x = 260, .y = 188, .value = 40.0}, {.x = 233, .y = 234, .value = 50.0},
    {.x = 188, .y = 261, .value = 60.0}, {.x = 134, .y = 265, .value = 70.0}, {.x = 84, .y = 246, .value = 80.0},
    {.x = 48, .y = 204, .value = 90.0},  {.x = 36, .y = 156, .value = 100.0}, {.x = 38, .y = 128, .value = 103.0},
};

constinit NeedleElement main_needle = {
    .header = {.kind = kind_needle,
               .resource_id = 0x1200,
               .position = {151, 151},
               .pivot = {43, 6},
               .gauge = &gauge_header,
               .failures = &needle_failures,
               .image_flags = image_flags_needle},
    .variable = {.id = conversion::rpm.variable_id},
    .callback = rpm_callback,
    .axis_end = {142, 6},
    .nonlinearity = main_calibration,
    .nonlinearity_count = std::size(main_calibration),
    .max_degrees_per_tick = 6,
};

constinit ElementHeader* const vernier_children[] = {&main_needle.header, nullptr};

// The sub-dial's 0 mark (bottom) and 9 mark about its centre (99, 89). From
// 0 to 9 the needle steps 325.8 degrees clockwise, the long way round, 36.2
// degrees per percent: carried on past 9 at that rate it turns once for
// about every 10 percent and points at the units digit.
constinit NonlinearityEntry vernier_calibration[] = {
    {.x = 100, .y = 123, .value = 0.0},
    {.x = 120, .y = 118, .value = 9.0},
};

constinit NeedleElement vernier = {
    .header = {.kind = kind_needle,
               .resource_id = 0x1300,
               .position = {99, 89},
               .pivot = {13, 5},
               .gauge = &gauge_header,
               .children = vernier_children,
               .failures = &needle_failures,
               .image_flags = image_flags_needle},
    .variable = {.id = conversion::rpm.variable_id},
    .callback = nullptr,  // the host shows the raw value: the vernier runs on past 9
    .axis_end = {31, 5},
    .nonlinearity = vernier_calibration,
    .nonlinearity_count = std::size(vernier_calibration),
    .max_degrees_per_tick = 3,
};

constinit ElementHeader* const face_children[] = {&vernier.header, nullptr};

constinit StaticElement face = {
    .header = {.kind = kind_static,
               .resource_id = 0x1100,
               .position = {0, 0},
               .gauge = &gauge_header,
               .children = face_children,
               .image_flags = image_flags_face},
};

constinit ElementHeader* const background_children[] = {&face.header, nullptr};

constinit StaticElement background = {
    .header = {.kind = kind_static,
               .resource_id = 0x1000,
               .position = {0, 0},
               .gauge = &gauge_header,
               .children = background_children,
               .image_flags = image_flags_background},
};

constinit ElementHeader* const root_list[] = {&background.header, nullptr};

constinit auto mouse_areas = mouse::help_region(0xAB2F);

using Lifecycle = LifecycleWithMouseAreas<gauge_header, mouse_areas>;

}  // namespace

constinit GaugeHeader gauge_header = gauge_header_of<Lifecycle>("Wesk_RPM", root_list, 82);

}  // namespace wesk
