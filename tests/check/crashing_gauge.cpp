// A gauge whose callback crashes on a value that is not a number, for the
// validator's tests: the run must end with a line that names the check and
// the call it crashed in.
#include <cmath>

#include "frame/gauge_module.h"

namespace wesk {
namespace {

double WESK_CALL fragile_callback(ModuleVariable* variable) {
    if (std::isnan(variable->value)) {
        // An address no module's data lies at; not null, so that the
        // sanitizers leave the crash itself to the validator.
        volatile std::uintptr_t nowhere_address = 16;
        const auto* nowhere = reinterpret_cast<const volatile double*>(nowhere_address);
        return *nowhere;
    }
    return 0.0;
}

constinit NonlinearityEntry dial[] = {
    {.x = 93, .y = 252, .value = 0.0},
    {.x = 150, .y = 34, .value = 50.0},
    {.x = 208, .y = 252, .value = 100.0},
};

constinit NeedleElement needle = {
    .header = {.kind = kind_needle,
               .resource_id = 0x1200,
               .position = {151, 151},
               .pivot = {32, 7},
               .gauge = &gauge_header,
               .image_flags = image_flags_needle},
    .variable = {.id = 418},
    .callback = fragile_callback,
    .axis_end = {128, 7},
    .nonlinearity = dial,
    .nonlinearity_count = std::size(dial),
    .max_degrees_per_tick = 6,
};

constinit ElementHeader* const background_children[] = {&needle.header, nullptr};

constinit StaticElement background = {
    .header = {.kind = kind_static,
               .resource_id = 0x1000,
               .position = {0, 0},
               .gauge = &gauge_header,
               .children = background_children,
               .image_flags = image_flags_background},
};

constinit ElementHeader* const root_list[] = {&background.header, nullptr};

constinit auto mouse_areas = mouse::help_region(0xAB4E);

using Lifecycle = LifecycleWithMouseAreas<gauge_header, mouse_areas>;

}  // namespace

constinit GaugeHeader gauge_header = gauge_header_of<Lifecycle>("Crashing_Gauge", root_list, 82);

}  // namespace wesk
