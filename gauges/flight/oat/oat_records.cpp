// Outside air temperature in degrees Celsius, -40 to +50: 0 a little left
// of the top, negative values down the left side, positive down the right,
// a gap at the bottom. Background, face, then the needle.
#include "frame/gauge_module.h"

namespace wesk {
namespace {

// The face is an icon with a single image and nothing to drive it: a
// fixed picture.
constinit IconElement face = {
    .header = {.kind = kind_icon,
               .resource_id = 0x2000,
               .position = {0, 0},
               .gauge = &gauge_header,
               .image_flags = image_flags_face},
    .variable = {.id = 0},
    .callback = nullptr,
    .image_count = 1,
};

// The simulator's value times 256, held within -40 to 50.
constexpr ValueCallback oat_callback = display_value<conversion::oat>;

// The long marks, clockwise from -40 at about 199 degrees to 50 at about
// 166, seen from the rotation centre (151, 151), 117 to 122 px out. The
// stretch from -30 to -20 is the narrowest.
constinit NonlinearityEntry needle_calibration[] = {
    {.x = 112, .y = 262, .value = -40.0}, {.x = 54, .y = 218, .value = -30.0}, {.x = 34, .y = 165, .value = -20.0},
    {.x = 49, .y = 90, .value = -10.0},   {.x = 105, .y = 38, .value = 0.0},   {.x = 187, .y = 35, .value = 10.0},
    {.x = 250, .y = 84, .value = 20.0},   {.x = 270, .y = 155, .value = 30.0}, {.x = 243, .y = 224, .value = 40.0},
    {.x = 180, .y = 265, .value = 50.0},
};

// No failure list. The needle turns about (9, 7) near its tail; its axis
// runs along row 7 to (120, 7), one column past the 120 px bitmap's right
// edge, while the drawn needle is centred between rows 8 and 9.
constinit NeedleElement needle = {
    .header = {.kind = kind_needle,
               .resource_id = 0x3000,
               .position = {151, 151},
               .pivot = {9, 7},
               .gauge = &gauge_header,
               .failures = nullptr,
               .image_flags = image_flags_needle},
    .variable = {.id = conversion::oat.variable_id},
    .callback = oat_callback,
    .axis_end = {120, 7},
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

constinit auto mouse_areas = mouse::help_region(0xAB39);

using Lifecycle = LifecycleWithMouseAreas<gauge_header, mouse_areas>;

}  // namespace

// The one gauge whose name is the bare prefix, not its module's name.
constinit GaugeHeader gauge_header = gauge_header_of<Lifecycle>("Wesk", root_list, 55);

}  // namespace wesk
