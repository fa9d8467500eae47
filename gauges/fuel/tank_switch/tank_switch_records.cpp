// Fuel tank selector: a handle over a round plate that points at OFF
// (bottom), FRONT (left), CENTRE (top) or REAR (right). The handle shows the
// simulator's selection; a click on a label sends the event for it. All five
// bitmaps are 146 x 146 and drawn at the same place.
#include "frame/gauge_module.h"
#include "gauges/fuel/tank_switch/tank_switch.h"

namespace wesk {
namespace {

using namespace tank_switch;

constinit IconElement handle = {
    .header = {.kind = kind_icon,
               .resource_id = 0x2000,
               .position = {0, 0},
               .gauge = &gauge_header,
               .image_flags = image_flags_switch},
    .variable = {.id = selection_variable},
    .callback = selector_callback,
    .image_count = 4,
};

constinit ElementHeader* const plate_children[] = {&handle.header, nullptr};

constinit StaticElement plate = {
    .header = {.kind = kind_static,
               .resource_id = 0x1000,
               .position = {0, 0},
               .gauge = &gauge_header,
               .children = plate_children,
               .image_flags = image_flags_switch},
};

constinit ElementHeader* const root_list[] = {&plate.header, nullptr};

// A 40 x 40 zone at the plate's edge over each label; the centre lies in none.
constinit std::array<MouseArea, 7> mouse_areas = {
    mouse::group_begin(0xAB2D),
    mouse::click_zone({.x = 50, .y = 100, .width = 40, .height = 40}, event_off),
    mouse::click_zone({.x = 0, .y = 50, .width = 40, .height = 40}, event_front),
    mouse::click_zone({.x = 50, .y = 0, .width = 40, .height = 40}, event_centre),
    mouse::click_zone({.x = 106, .y = 50, .width = 40, .height = 40}, event_rear),
    mouse::group_end,
    mouse::end_of_list,
};

using Lifecycle = LifecycleWithMouseAreas<gauge_header, mouse_areas>;

}  // namespace

constinit GaugeHeader gauge_header = gauge_header_of<Lifecycle>("Wesk_Tank_Switch", root_list, 80);

}  // namespace wesk
