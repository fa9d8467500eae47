// Oil temperature: -70 to 150 degrees Celsius, clockwise over about 265
// degrees from just above three o'clock to the upper left. Background,
// face, then the needle.
#include "frame/gauge_module.h"

namespace wesk {
namespace {

constinit StaticElement face = {
    .header = {.kind = kind_static,
               .resource_id = 0x1100,
               .position = {0, 0},
               .gauge = &gauge_header,
               .image_flags = image_flags_face},
};

// Degrees Rankine to Celsius, held within -70 to 150.
constexpr ValueCallback oil_temp_callback = display_value<conversion::oil_temp>;

// Uneven in value, close to even in angle (about 1.2 degrees per degree
// Celsius): two points below freezing, one every 10 from 0 to 100, one at
// 150. Directions clockwise from straight up about the centre (151, 151)
// run 74, 99, 160, 172 ... 268, 279, 339.
constinit NonlinearityEntry needle_calibration[] = {
    {.x = 260, .y = 120, .value = -70.0}, {.x = 262, .y = 168, .value = -50.0}, {.x = 190, .y = 258, .value = 0.0},
    {.x = 168, .y = 265, .value = 10.0},  {.x = 144, .y = 265, .value = 20.0},  {.x = 120, .y = 262, .value = 30.0},
    {.x = 98, .y = 252, .value = 40.0},   {.x = 76, .y = 239, .value = 50.0},   {.x = 60, .y = 223, .value = 60.0},
    {.x = 48, .y = 202, .value = 70.0},   {.x = 39, .y = 178, .value = 80.0},   {.x = 35, .y = 156, .value = 90.0},
    {.x = 36, .y = 132, .value = 100.0},  {.x = 110, .y = 44, .value = 150.0},
};

constexpr FailureList needle_failures = failure_list(20, 2);

constinit NeedleElement needle = {
    .header = {.kind = kind_needle,
               .resource_id = 0x1200,
               .position = {151, 151},
               .pivot = {32, 7},
               .gauge = &gauge_header,
               .failures = &needle_failures,
               .image_flags = image_flags_needle},
    .variable = {.id = conversion::oil_temp.variable_id},
    .callback = oil_temp_callback,
    .axis_end = {128, 7},
    .nonlinearity = needle_calibration,
    .nonlinearity_count = std::size(needle_calibration),
    .max_degrees_per_tick = 6,
};

constinit ElementHeader* const background_children[] = {&face.header, &needle.header, nullptr};

constinit StaticElement background = {
    .header = {.kind = kind_static,
               .resource_id = 0x1000,
               .position = {0, 0},
               .gauge = &gauge_header,
               .children = background_children,
               .image_flags = image_flags_background},
};

constinit ElementHeader* const root_list[] = {&background.header, nullptr};

constinit auto mouse_areas = mouse::help_region(0xAB4F);

using Lifecycle = LifecycleWithMouseAreas<gauge_header, mouse_areas>;

}  // namespace

constinit GaugeHeader gauge_header = gauge_header_of<Lifecycle>("Wesk_Oil_Temp", root_list, 82);

}  // namespace wesk
