// Flaps selector and indicator: a red lever hangs from a slot over the
// labels FULL, LAND, TAKEOFF, CLIMB and CRUISE, from left to right. The
// lever follows the simulator's setting at a limited rate (lever_follower);
// a click at either end of the plate sends a flaps event.
#include "frame/gauge_module.h"
#include "gauges/flight/flaps/flaps.h"

namespace wesk {
namespace {

// A setting of 0 leaves the lever at x 338, over the slot's right end above
// CRUISE; 16384 moves it 289 px left, to x 49 above FULL.
constexpr double lever_pixels_per_unit = -289.0 / 16384.0;
static_assert(lever_pixels_per_unit == -0.01763916015625, "exactly representable");

// The lever moves along x only; its y axis has no variable, no callback
// and no scale.
constinit SliderElement lever = {
    .header = {.kind = kind_slider,
               .resource_id = 0x2000,
               .position = {338, 70},
               .gauge = &gauge_header,
               .image_flags = image_flags_switch},
    .x_variable = {.id = 0},
    .x_callback = flaps::lever_callback,
    .scale_x = lever_pixels_per_unit,
    .y_variable = {.id = 0},
    .y_callback = nullptr,
    .scale_y = 0.0,
};

constinit ElementHeader* const plate_children[] = {&lever.header, nullptr};

constinit StaticElement plate = {
    .header = {.kind = kind_static,
               .resource_id = 0x1000,
               .position = {0, 0},
               .gauge = &gauge_header,
               .children = plate_children,
               .image_flags = image_flags_background},
};

constinit ElementHeader* const root_list[] = {&plate.header, nullptr};

// The simulator's two flaps events, one per end of the plate; what each
// does to the flaps handle is the simulator's.
constexpr std::uint32_t event_at_full_end = 0x100DE;
constexpr std::uint32_t event_at_cruise_end = 0x100DF;

// The left and right 75 columns of the 420 x 215 plate, from the top edge
// down 180 rows. The group has no help text.
constinit std::array<MouseArea, 5> mouse_areas = {
    mouse::group_begin(0),
    mouse::click_zone({.x = 0, .y = 0, .width = 75, .height = 180}, event_at_full_end),
    mouse::click_zone({.x = 345, .y = 0, .width = 75, .height = 180}, event_at_cruise_end),
    mouse::group_end,
    mouse::end_of_list,
};

using Lifecycle = LifecycleWithOwnRoutines<gauge_header, mouse_areas, flaps::rest_on_setting, flaps::follow_setting>;

}  // namespace

constinit GaugeHeader gauge_header = gauge_header_of<Lifecycle>("Wesk_Flaps", root_list, 105);

}  // namespace wesk
