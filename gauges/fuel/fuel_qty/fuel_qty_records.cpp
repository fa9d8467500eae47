// Fuel quantity: three small dials on one face, R (rear) at the top, F
// (front) lower left, C (centre) lower right. Each scale runs clockwise from
// E at the lower left to its last mark at the lower right, open at the
// bottom, and its marks are not evenly spread. Background, face, then the
// R, C and F needles, which are the face's children.
//
// The only gauge without a mouse area list: no help text, no click zones.
#include "frame/gauge_module.h"

namespace wesk {
namespace {

// Tank contents times 0.83, held within each dial's printed range.
constexpr ValueCallback fuel_r_callback = display_value<conversion::fuel_r>;
constexpr ValueCallback fuel_c_callback = display_value<conversion::fuel_c>;
constexpr ValueCallback fuel_f_callback = display_value<conversion::fuel_f>;

// One failure list serves all three needles.
constexpr FailureList needle_failures = failure_list(20, 2);

// The needle bitmap points along +x; pivot and axis end lie on row 3, one
// row below the bar's point, so the drawn bar runs a pixel beside the axis.
constexpr Point needle_pivot = {8, 3};
constexpr Point needle_axis_end = {50, 3};
constexpr std::int32_t needle_degrees_per_tick = 18;

// R dial, centre (151, 78): E, 5, 10, 15 and 20 at 206.1, 270, 0, 90 and 149
// degrees clockwise from straight up.
constinit NonlinearityEntry r_calibration[] = {
    {.x = 124, .y = 133, .value = 0.0}, {.x = 94, .y = 78, .value = 5.0},    {.x = 151, .y = 24, .value = 10.0},
    {.x = 210, .y = 78, .value = 15.0}, {.x = 184, .y = 133, .value = 20.0},
};

constinit NeedleElement r_needle = {
    .header = {.kind = kind_needle,
               .resource_id = 0x1200,
               .position = {151, 78},
               .pivot = needle_pivot,
               .gauge = &gauge_header,
               .failures = &needle_failures,
               .image_flags = image_flags_needle},
    .variable = {.id = conversion::fuel_r.variable_id},
    .callback = fuel_r_callback,
    .axis_end = needle_axis_end,
    .nonlinearity = r_calibration,
    .nonlinearity_count = std::size(r_calibration),
    .max_degrees_per_tick = needle_degrees_per_tick,
};

// C dial, centre (211, 183): E, 10, 20, 30, 40 and 56 at 207.5, 270, 331.2,
// 31.3, 90 and 145.8 degrees; the last step, 40 to 56, turns 56 degrees
// where the steps of 10 turn about 60.
constinit NonlinearityEntry c_calibration[] = {
    {.x = 185, .y = 233, .value = 0.0},  {.x = 154, .y = 183, .value = 10.0}, {.x = 183, .y = 132, .value = 20.0},
    {.x = 242, .y = 132, .value = 30.0}, {.x = 270, .y = 183, .value = 40.0}, {.x = 245, .y = 233, .value = 56.0},
};

constinit NeedleElement c_needle = {
    .header = {.kind = kind_needle,
               .resource_id = 0x1200,
               .position = {211, 183},
               .pivot = needle_pivot,
               .gauge = &gauge_header,
               .failures = &needle_failures,
               .image_flags = image_flags_needle},
    .variable = {.id = conversion::fuel_c.variable_id},
    .callback = fuel_c_callback,
    .axis_end = needle_axis_end,
    .nonlinearity = c_calibration,
    .nonlinearity_count = std::size(c_calibration),
    .max_degrees_per_tick = needle_degrees_per_tick,
};

// F dial, centre (90, 183): E, 10, 20, 30 and 43 at 206.6, 270, 0, 90 and
// 146.6 degrees.
constinit NonlinearityEntry f_calibration[] = {
    {.x = 65, .y = 233, .value = 0.0},   {.x = 33, .y = 183, .value = 10.0},  {.x = 90, .y = 124, .value = 20.0},
    {.x = 148, .y = 183, .value = 30.0}, {.x = 123, .y = 233, .value = 43.0},
};

constinit NeedleElement f_needle = {
    .header = {.kind = kind_needle,
               .resource_id = 0x1200,
               .position = {90, 183},
               .pivot = needle_pivot,
               .gauge = &gauge_header,
               .failures = &needle_failures,
               .image_flags = image_flags_needle},
    .variable = {.id = conversion::fuel_f.variable_id},
    .callback = fuel_f_callback,
    .axis_end = needle_axis_end,
    .nonlinearity = f_calibration,
    .nonlinearity_count = std::size(f_calibration),
    .max_degrees_per_tick = needle_degrees_per_tick,
};

constinit ElementHeader* const face_children[] = {&r_needle.header, &c_needle.header, &f_needle.header, nullptr};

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

using Lifecycle = LifecycleWithoutMouseAreas<gauge_header>;

}  // namespace

constinit GaugeHeader gauge_header = gauge_header_of<Lifecycle>("Wesk_Fuel_Qty", root_list, 60);

}  // namespace wesk
