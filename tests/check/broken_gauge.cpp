// A gauge with faults planted on purpose, for the validator's tests. Each
// fault is one a designer can make with the frame, and each should make
// exactly one named check fail:
//
//   kill forgets to unregister the mouse areas     lifecycle.kill
//   initialize calls a slot the host leaves unused lifecycle.services
//   the pressure needle's bound lies past its dial callbacks.range
//   the thirds needle divides without the guard    callbacks.precision (x87)
//   the steady needle sets the control word        x87.routines (x87)
//   the lopsided needle pops no argument           stack (i686)
//
// Every other check should pass. The module is never shipped.
#include "frame/gauge_module.h"

extern "C" double WESK_CALL lopsided_callback(wesk::ModuleVariable* variable);

#if defined(__i386__) && defined(_WIN32)
// A __stdcall callback must pop its one argument; this one returns 0.0
// with a bare `ret`, leaving the caller's stack 4 bytes lower.
asm(R"(
    .text
    .globl _lopsided_callback@4
_lopsided_callback@4:
    fldz
    ret
)");
#else
extern "C" double WESK_CALL lopsided_callback(wesk::ModuleVariable*) { return 0.0; }
#endif

namespace wesk {
namespace {

// Pounds per square foot to psi like the oil pressure gauge, but held at
// 150 psi on a dial that ends at 100.
inline constexpr Conversion past_the_dial = {.callback = "pressure_callback",
                                             .variable_id = 418,
                                             .steps = {{Operation::divide, 144.0}},
                                             .step_count = 1,
                                             .hi = 150.0,
                                             .has_lo = true,
                                             .lo = 0.0};

// A third of the value, computed in whatever precision the host left the
// x87 at: no ExactDoubleArithmetic.
double WESK_CALL thirds_callback(ModuleVariable* variable) {
    const double d = variable->value / 3.0;
    if (d > 100.0) return 100.0;
    if (!(d >= 0.0)) return 0.0;
    return d;
}

// Always 50, but it leaves the x87 at 53-bit precision whatever the host had.
double WESK_CALL steady_callback(ModuleVariable*) {
#if defined(__i386__)
    const std::uint16_t double_precision = 0x027F;
    asm volatile("fldcw %0" : : "m"(double_precision));
#endif
    return 50.0;
}

constinit NonlinearityEntry dial[] = {
    {.x = 93, .y = 252, .value = 0.0},
    {.x = 150, .y = 34, .value = 50.0},
    {.x = 208, .y = 252, .value = 100.0},
};

constexpr NeedleElement needle_with(ValueCallback callback) {
    return {
        .header = {.kind = kind_needle,
                   .resource_id = 0x1200,
                   .position = {151, 151},
                   .pivot = {32, 7},
                   .gauge = &gauge_header,
                   .image_flags = image_flags_needle},
        .variable = {.id = 418},
        .callback = callback,
        .axis_end = {128, 7},
        .nonlinearity = dial,
        .nonlinearity_count = std::size(dial),
        .max_degrees_per_tick = 6,
    };
}

constinit NeedleElement pressure_needle = needle_with(display_value<past_the_dial>);
constinit NeedleElement thirds_needle = needle_with(thirds_callback);
constinit NeedleElement steady_needle = needle_with(steady_callback);
constinit NeedleElement lopsided_needle = needle_with(lopsided_callback);

constinit ElementHeader* const background_children[] = {&pressure_needle.header, &thirds_needle.header,
                                                        &steady_needle.header, &lopsided_needle.header, nullptr};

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

// install registers the mouse areas; kill then only kills the elements.
// initialize reaches past the twelve services into a slot no host fills.
struct Careless : LifecycleWithMouseAreas<gauge_header, mouse_areas> {
    static void WESK_CALL initialize() {
        LifecycleWithoutMouseAreas<gauge_header>::initialize();
        services().unused_78();
    }
    static void WESK_CALL kill() { LifecycleWithoutMouseAreas<gauge_header>::kill(); }
};

}  // namespace

constinit GaugeHeader gauge_header = gauge_header_of<Careless>("Broken_Gauge", root_list, 82);

}  // namespace wesk
