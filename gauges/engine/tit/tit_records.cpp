// Turbine inlet temperature: 0 to 1100 degrees Celsius, numbered in
// hundreds, clockwise over about 282 degrees from three o'clock to just
// right of straight up. Background, face, then the needle.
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

// Degrees Rankine to Celsius, held within 0 to 1100.
constexpr ValueCallback tit_callback = display_value<conversion::tit>;

// The long marks at every 100 degrees, 24.5 to 27 degrees of turn apart,
// about 116 px from the centre (151, 151): 0 at 90 degrees clockwise from
// straight up, 700 at 270, 1100 at 12.
constinit NonlinearityEntry needle_calibration[] = {
    {.x = 266, .y = 151, .value = 0.0},   {.x = 254, .y = 203, .value = 100.0}, {.x = 221, .y = 244, .value = 200.0},
    {.x = 175, .y = 264, .value = 300.0}, {.x = 126, .y = 264, .value = 400.0}, {.x = 81, .y = 244, .value = 500.0},
    {.x = 47, .y = 203, .value = 600.0},  {.x = 34, .y = 151, .value = 700.0},  {.x = 47, .y = 100, .value = 800.0},
    {.x = 80, .y = 60, .value = 900.0},   {.x = 126, .y = 38, .value = 1000.0}, {.x = 175, .y = 38, .value = 1100.0},
};

constexpr FailureList needle_failures = failure_list(20, 2);

constinit NeedleElement needle = {
    .header = {.kind = kind_needle,
               .resource_id = 0x1200,
               .position = {151, 151},
               .pivot = {25, 7},
               .gauge = &gauge_header,
               .failures = &needle_failures,
               .image_flags = image_flags_needle},
    .variable = {.id = conversion::tit.variable_id},
    .callback = tit_callback,
    .axis_end = {118, 7},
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

constinit auto mouse_areas = mouse::help_region(0xAB6F);

using Lifecycle = LifecycleWithMouseAreas<gauge_header, mouse_areas>;

}  // namespace

constinit GaugeHeader gauge_header = gauge_header_of<Lifecycle>("Wesk_TIT", root_list, 82);

}  // namespace wesk
