// Oil pressure: 0 to 100 psi, clockwise over 300 degrees from the lower left,
// 50 straight up. Background, face, then the needle.
#include "frame/gauge_module.h"

namespace wesk {
namespace {

// It has no children of its own. The address of `gauge_header` can be taken before its definition
// below because the frame declares it extern.
constinit StaticElement face = {
    .header = {.kind = kind_static,
               .resource_id = 0x1100,
               .position = {0, 0},
               .gauge = &gauge_header,
               .image_flags = image_flags_face},
};

// Pounds per square foot to psi, held within 0 to 100.
constexpr ValueCallback oil_pressure_callback = display_value<conversion::oil_pressure>;

// The long marks at every 10 psi, 30 degrees apart, about 115 px from the
// centre (151, 151).
constinit NonlinearityEntry needle_calibration[] = {
    {.x = 93, .y = 252, .value = 0.0},   {.x = 50, .y = 208, .value = 10.0},   {.x = 35, .y = 150, .value = 20.0},
    {.x = 50, .y = 93, .value = 30.0},   {.x = 92, .y = 50, .value = 40.0},    {.x = 150, .y = 34, .value = 50.0},
    {.x = 209, .y = 50, .value = 60.0},  {.x = 252, .y = 93, .value = 70.0},   {.x = 265, .y = 150, .value = 80.0},
    {.x = 250, .y = 208, .value = 90.0}, {.x = 208, .y = 252, .value = 100.0},
};

// A named object because the needle record keeps its address.
constexpr FailureList needle_failures = failure_list(20, 2);

// Pivot and axis end share y = 7, so the needle lies level in its bitmap, 96 px from hub to tip.
// At 6 degrees per tick the full 300 degree sweep takes at least 50 ticks.
constinit NeedleElement needle = {
    .header = {.kind = kind_needle,
               .resource_id = 0x1200,
               .position = {151, 151},
               .pivot = {32, 7},
               .gauge = &gauge_header,
               .failures = &needle_failures,
               .image_flags = image_flags_needle},
    .variable = {.id = conversion::oil_pressure.variable_id},
    .callback = oil_pressure_callback,
    .axis_end = {128, 7},
    .nonlinearity = needle_calibration,
    .nonlinearity_count = std::size(needle_calibration),
    .max_degrees_per_tick = 6,
};

// List order is drawing order: the needle must follow the face to appear on top of it.
constinit ElementHeader* const background_children[] = {&face.header, &needle.header, nullptr};

// As the root it must stay a `StaticElement`: `install` casts the root to that type to read
// `image`.
constinit StaticElement background = {
    .header = {.kind = kind_static,
               .resource_id = 0x1000,
               .position = {0, 0},
               .gauge = &gauge_header,
               .children = background_children,
               .image_flags = image_flags_background},
};

// The lifecycle routines use entry 0 only.
constinit ElementHeader* const root_list[] = {&background.header, nullptr};

// Left writable, since `InstallMouseAreas` takes a non-const pointer and scales the areas.
constinit auto mouse_areas = mouse::help_region(0xAB4E);

using Lifecycle = LifecycleWithMouseAreas<gauge_header, mouse_areas>;

}  // namespace

// Outside the unnamed namespace, so that `Linkage` can point at it.
constinit GaugeHeader gauge_header = gauge_header_of<Lifecycle>("Wesk_Oil_Pressure", root_list, 82);

}  // namespace wesk
