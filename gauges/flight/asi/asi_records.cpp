// Airspeed in statute miles per hour: 0 at the top, clockwise to 220 just
// short of a full turn, left of the 0 mark. Background, face, then the
// needle.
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

// Knots times 1.15, stopped at 220 but not at 0: a negative airspeed
// shows below the 0 mark.
constexpr ValueCallback asi_callback = display_value<conversion::asi>;

// Seen from the rotation centre (150, 152), 118 to 124 px out: 0 straight
// up, 40 about 32 degrees clockwise of it, then 27 to 40 degrees per 20 mph
// to 220 at about 353 degrees. The first step spans 40 mph, every later one 20.
constinit NonlinearityEntry needle_calibration[] = {
    {.x = 150, .y = 30, .value = 0.0},   {.x = 216, .y = 48, .value = 40.0},   {.x = 264, .y = 105, .value = 60.0},
    {.x = 268, .y = 182, .value = 80.0}, {.x = 224, .y = 247, .value = 100.0}, {.x = 151, .y = 270, .value = 120.0},
    {.x = 74, .y = 243, .value = 140.0}, {.x = 32, .y = 180, .value = 160.0},  {.x = 37, .y = 106, .value = 180.0},
    {.x = 80, .y = 50, .value = 200.0},  {.x = 135, .y = 30, .value = 220.0},
};

// Key 3 is the airspeed needle's own; the engine and fuel needles use 20.
constexpr FailureList needle_failures = failure_list(3, 2);

// The needle bitmap turns about its hub (32, 8); its axis runs to the tip
// at (142, 8).
constinit NeedleElement needle = {
    .header = {.kind = kind_needle,
               .resource_id = 0x1200,
               .position = {150, 152},
               .pivot = {32, 8},
               .gauge = &gauge_header,
               .failures = &needle_failures,
               .image_flags = image_flags_needle},
    .variable = {.id = conversion::asi.variable_id},
    .callback = asi_callback,
    .axis_end = {142, 8},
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

constinit auto mouse_areas = mouse::help_region(0xAB02);

using Lifecycle = LifecycleWithMouseAreas<gauge_header, mouse_areas>;

}  // namespace

constinit GaugeHeader gauge_header = gauge_header_of<Lifecycle>("Wesk_ASI", root_list, 89);

}  // namespace wesk
