// Torque pressure: 0 to 60 psi, clockwise over about 230 degrees from five
// o'clock to one o'clock, the red limit mark at 43. Background, face, then
// the needle.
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

// The simulator's torque times 43, held within 0 to 60: 1.0 stands on the
// red mark.
constexpr ValueCallback torque_callback = display_value<conversion::torque>;

// A point on the red mark at 43 stands in for one at 40, so the needle
// meets the mark exactly; every step turns 3.75 to 3.95 degrees per psi
// about the centre (151, 151).
constinit NonlinearityEntry needle_calibration[] = {
    {.x = 200, .y = 256, .value = 0.0}, {.x = 125, .y = 264, .value = 10.0}, {.x = 60, .y = 222, .value = 20.0},
    {.x = 36, .y = 151, .value = 30.0}, {.x = 76, .y = 62, .value = 43.0},   {.x = 126, .y = 38, .value = 50.0},
    {.x = 200, .y = 46, .value = 60.0},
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
    .variable = {.id = conversion::torque.variable_id},
    .callback = torque_callback,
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

constinit auto mouse_areas = mouse::help_region(0xAB70);

using Lifecycle = LifecycleWithMouseAreas<gauge_header, mouse_areas>;

}  // namespace

constinit GaugeHeader gauge_header = gauge_header_of<Lifecycle>("Wesk_Torque", root_list, 82);

}  // namespace wesk
