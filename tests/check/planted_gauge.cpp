// One gauge, built once per fault planted in it, for the validator's tests:
// an oil-temperature-like needle over a background, in the standard form,
// with exactly one thing wrong, chosen by the PLANTED_* definition the
// module is built with. Each should fail one named check:
//
//   PLANTED_CONST_TABLE        the calibration table is const      writable
//   PLANTED_CONST_ELEMENT      the needle element is const         writable
//   PLANTED_CONST_VARIABLE     the variable the gauge refreshes    writable
//                              itself is const
//   PLANTED_CACHED_SERVICES    install keeps the services pointer  lifecycle.imports
//                              and update calls through the copy
//   PLANTED_HANG_<ROUTINE>     the routine never returns           the routine's check
//   PLANTED_HANG_CALLBACK      the callback never returns          callbacks.inputs
//   PLANTED_EXIT_INSTALL       install ends the process, status 0  lifecycle.install
//   PLANTED_STACK_OVERFLOW     the callback recurses without end   callbacks.inputs
//   PLANTED_CARELESS_CALLBACK  the temperature computed at the     callbacks.precision (x87)
//                              host's x87 precision
//   PLANTED_WRONG_ROOT         install hands InstallElements the   lifecycle.install
//                              needle instead of the root
//   PLANTED_WRONG_RESOURCES    install hands InstallElements 0     lifecycle.install
//                              instead of its resource handle
//   PLANTED_DROPPED_QUERY      query returns 0 whatever            lifecycle.query
//                              QueryElements returned
//   PLANTED_TABLE_OUTSIDE      the calibration table's pointer     records
//                              lies outside the module
//   PLANTED_CHILDREN_OUTSIDE   the background's child list lies    records
//                              outside the module
//   PLANTED_CALLBACK_IN_DATA   the needle's callback points at     records
//                              its calibration table, not code
//   PLANTED_CLOBBERED_REGISTER the callback returns with EBX        stack (32-bit)
//                              changed
//   PLANTED_UNPOPPED_VALUE     the callback returns with a second  stack (32-bit)
//                              value under its result on the x87
//   PLANTED_BAD_MOUSE_AREAS    the mouse area list's second entry  mouse_areas
//                              is of no kind the host knows
//   PLANTED_LOAD_CRASH         the library crashes as it loads     load (exit status 2)
//   PLANTED_LOAD_HANG          the library never finishes loading  load (exit status 2)
//   PLANTED_FACE_OFF           the background drawn one pixel off  reference
//                              to the right
//   PLANTED_OVERSHOOTING_NEEDLE update moves the shown temperature  needle_dynamics
//                              toward the true one as a spring
//                              would, past it and back
//   PLANTED_JUMPING_NEEDLE     every 16th update the callback      needle_dynamics
//                              shows the temperature of 8 before
//   PLANTED_ALLOCATION_IN_UPDATE update allocates and frees        hot_path
//   PLANTED_PRINT_IN_CALLBACK  the callback prints the value      hot_path
//   PLANTED_LOCALE_CALLBACK    the callback reads a factor from     locale
//                              text with the C library, whose
//                              reading follows the locale
//   PLANTED_UNDECLARED_EVENT   update rewrites its click zone's    mouse_areas.running
//                              event: a click there would send
//                              one the list did not declare
//
// The modules are never shipped.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "frame/gauge_module.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace wesk {
namespace {

// A loop the compiler must keep: the host waits for the routine forever.
[[maybe_unused]] void never_return() {
    static volatile bool forever = true;
    while (forever) {
    }
}

}  // namespace

#if (defined(PLANTED_CLOBBERED_REGISTER) || defined(PLANTED_UNPOPPED_VALUE)) && defined(__i386__) && defined(_WIN32)
// The oil temperature exactly as the standard callback gives it, under a
// callback written by hand that breaks the calling convention on the way
// out. Only a 32-bit build has the registers to break.
extern "C" double WESK_CALL planted_exact_temperature(ModuleVariable* variable) {
    return display_value<conversion::oil_temp>(variable);
}
extern "C" double WESK_CALL planted_unkept_callback(ModuleVariable* variable);
#if defined(PLANTED_CLOBBERED_REGISTER)
// EBX is the caller's, and comes back changed.
asm(R"(
    .text
    .globl _planted_unkept_callback@4
_planted_unkept_callback@4:
    pushl 4(%esp)
    call  _planted_exact_temperature@4
    movl  $0x0BADF00D, %ebx
    ret   $4
)");
#else
// The result comes back in st(0), with a 1.0 left under it in st(1).
asm(R"(
    .text
    .globl _planted_unkept_callback@4
_planted_unkept_callback@4:
    pushl 4(%esp)
    call  _planted_exact_temperature@4
    fld1
    fxch  %st(1)
    ret   $4
)");
#endif
#endif

namespace {

#if defined(PLANTED_LOAD_CRASH) || defined(PLANTED_LOAD_HANG)
// Built when the library loads, before the host can call anything: in the
// platform's DLL start-up, under the loader's lock.
struct AtLoad {
    AtLoad() {
#if defined(PLANTED_LOAD_CRASH)
        volatile std::uintptr_t nowhere_address = 16;
        *reinterpret_cast<volatile int*>(nowhere_address) = 1;
#else
        never_return();
#endif
    }
} at_load;
#endif

#if defined(PLANTED_OVERSHOOTING_NEEDLE) || defined(PLANTED_JUMPING_NEEDLE)
// The temperature the needle shows: the callback hands it over, and
// update moves it after the element pass, as the flaps gauge moves its
// lever. Between two updates every call gives the same.
double true_temperature = -70.0;
double shown_temperature = -70.0;
[[maybe_unused]] double shown_speed = 0.0;
[[maybe_unused]] double earlier[8] = {};
[[maybe_unused]] unsigned updates_seen = 0;
double WESK_CALL temperature_callback(ModuleVariable* variable) {
    const double t = display_value<conversion::oil_temp>(variable);
    if (t == t) true_temperature = t;
    return shown_temperature;
}
void move_shown_temperature() {
#if defined(PLANTED_OVERSHOOTING_NEEDLE)
    // A spring too weakly damped: a third of the way each update, most of
    // the speed kept.
    shown_speed = 0.75 * shown_speed + 0.3 * (true_temperature - shown_temperature);
    shown_temperature = std::clamp(shown_temperature + shown_speed, -70.0, 150.0);
#else
    ++updates_seen;
    earlier[updates_seen % 8] = true_temperature;
    shown_temperature = updates_seen % 16 == 0 ? earlier[(updates_seen + 1) % 8] : true_temperature;
#endif
}
#elif defined(PLANTED_LOCALE_CALLBACK)
// "0.5" reads as 0 where the decimal separator is a comma: the needle then
// rests at the bottom of its scale.
double WESK_CALL temperature_callback(ModuleVariable* variable) {
    if (!(std::atof("0.5") > 0.0)) return -70.0;
    return display_value<conversion::oil_temp>(variable);
}
#elif defined(PLANTED_PRINT_IN_CALLBACK)
double WESK_CALL temperature_callback(ModuleVariable* variable) {
    const double t = display_value<conversion::oil_temp>(variable);
    std::printf("oil temperature %g\n", t);
    return t;
}
#elif defined(PLANTED_CARELESS_CALLBACK)
// Degrees Rankine to Celsius, computed in whatever precision the host left
// the x87 at: no ExactDoubleArithmetic.
double WESK_CALL temperature_callback(ModuleVariable* variable) {
    const double d = ((variable->value - 459.67) - 32.0) * 0.5555555555555556;
    if (d > 150.0) return 150.0;
    if (!(d >= -70.0)) return -70.0;
    return d;
}
#elif defined(PLANTED_HANG_CALLBACK)
double WESK_CALL temperature_callback(ModuleVariable*) {
    never_return();
    return 0.0;
}
#elif defined(PLANTED_STACK_OVERFLOW)
volatile int depth_left = 1 << 30;
double WESK_CALL temperature_callback(ModuleVariable* variable) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth_left);
    depth_left = depth_left - 1;
    if (depth_left == 0) return frame[0];
    return temperature_callback(variable) + frame[0];
}
#elif (defined(PLANTED_CLOBBERED_REGISTER) || defined(PLANTED_UNPOPPED_VALUE)) && defined(__i386__) && defined(_WIN32)
constexpr ValueCallback temperature_callback = planted_unkept_callback;
#else
constexpr ValueCallback temperature_callback = display_value<conversion::oil_temp>;
#endif

#if defined(PLANTED_CONST_TABLE)
constexpr NonlinearityEntry dial[] = {
#else
constinit NonlinearityEntry dial[] = {
#endif
    {.x = 93, .y = 252, .value = -70.0},
    {.x = 150, .y = 34, .value = 40.0},
    {.x = 208, .y = 252, .value = 150.0},
};

// An address no module's data lies at, set when the module loads.
[[maybe_unused]] const std::uintptr_t nowhere = 16;

#if defined(PLANTED_CONST_ELEMENT)
constexpr
#elif !defined(PLANTED_TABLE_OUTSIDE) && !defined(PLANTED_CALLBACK_IN_DATA)
constinit
#endif
    NeedleElement needle = {
        .header = {.kind = kind_needle,
                   .resource_id = 0x1200,
                   .position = {151, 151},
                   .pivot = {32, 7},
                   .gauge = &gauge_header,
                   .image_flags = image_flags_needle},
        .variable = {.id = conversion::oil_temp.variable_id},
#if defined(PLANTED_CALLBACK_IN_DATA)
        .callback = reinterpret_cast<ValueCallback>(reinterpret_cast<std::uintptr_t>(dial)),
#else
        .callback = temperature_callback,
#endif
        .axis_end = {128, 7},
#if defined(PLANTED_TABLE_OUTSIDE)
        .nonlinearity = reinterpret_cast<NonlinearityEntry*>(nowhere),
#else
        // What the frame refuses to compile is planted past it.
        .nonlinearity = const_cast<NonlinearityEntry*>(dial),
#endif
        .nonlinearity_count = std::size(dial),
        .max_degrees_per_tick = 6,
};

constinit ElementHeader* const background_children[] = {const_cast<ElementHeader*>(&needle.header), nullptr};

#if !defined(PLANTED_CHILDREN_OUTSIDE)
constinit
#endif
    StaticElement background = {
        .header = {.kind = kind_static,
                   .resource_id = 0x1000,
#if defined(PLANTED_FACE_OFF)
                   .position = {1, 0},
#else
               .position = {0, 0},
#endif
                   .gauge = &gauge_header,
#if defined(PLANTED_CHILDREN_OUTSIDE)
                   .children = reinterpret_cast<ChildList>(nowhere),
#else
               .children = background_children,
#endif
                   .image_flags = image_flags_background},
};

constinit ElementHeader* const root_list[] = {&background.header, nullptr};

#if defined(PLANTED_BAD_MOUSE_AREAS)
constinit auto mouse_areas = [] {
    auto list = mouse::help_region(0xAB4F);
    list[1].kind = 5;
    return list;
}();
#elif defined(PLANTED_UNDECLARED_EVENT)
constinit std::array<MouseArea, 4> mouse_areas = {
    mouse::group_begin(0xAB4F),
    mouse::click_zone({.x = 100, .y = 100, .width = 100, .height = 100}, 0x100DE),
    mouse::group_end,
    mouse::end_of_list,
};
#else
constinit auto mouse_areas = mouse::help_region(0xAB4F);
#endif

using Standard = LifecycleWithMouseAreas<gauge_header, mouse_areas>;
using Elements = LifecycleWithoutMouseAreas<gauge_header>;

#if defined(PLANTED_CONST_VARIABLE)
// A variable the gauge refreshes itself, as the flaps gauge does; const, so
// it lands where the host cannot write its value.
constexpr ModuleVariable own_variable = {.id = 328};
#endif

#if defined(PLANTED_CACHED_SERVICES)
const PanelServices* kept_services = nullptr;
#endif

struct Planted : Standard {
    static std::uint32_t WESK_CALL query() {
#if defined(PLANTED_HANG_QUERY)
        never_return();
#endif
#if defined(PLANTED_DROPPED_QUERY)
        Standard::query();
        return 0;
#else
        return Standard::query();
#endif
    }
    static void WESK_CALL install(ResourceHandle resources) {
#if defined(PLANTED_HANG_INSTALL)
        never_return();
#endif
#if defined(PLANTED_EXIT_INSTALL)
#if defined(_WIN32)
        ExitProcess(0);
#else
        _exit(0);
#endif
#endif
#if defined(PLANTED_WRONG_ROOT)
        // The rest of install as the standard form does it.
        services().InstallElements(const_cast<ElementHeader*>(&needle.header), resources);
        const auto image = reinterpret_cast<std::uintptr_t>(reinterpret_cast<StaticElement*>(Elements::root())->image);
        services().InstallMouseAreas(std::data(mouse_areas), &gauge_header, reinterpret_cast<const void*>(image + 4));
        services().RegisterMouseAreas(std::data(mouse_areas), &gauge_header);
        return;
#elif defined(PLANTED_WRONG_RESOURCES)
        static_cast<void>(resources);
        Standard::install(0);
        return;
#else
        Standard::install(resources);
#endif
#if defined(PLANTED_CONST_VARIABLE)
        services().RefreshVariable(const_cast<ModuleVariable*>(&own_variable));
#endif
#if defined(PLANTED_CACHED_SERVICES)
        kept_services = ::ImportTable.services;
#endif
    }
    static void WESK_CALL initialize() {
#if defined(PLANTED_HANG_INITIALIZE)
        never_return();
#endif
        Standard::initialize();
    }
    static void WESK_CALL update() {
#if defined(PLANTED_HANG_UPDATE)
        never_return();
#endif
#if defined(PLANTED_CACHED_SERVICES)
        kept_services->UpdateElements(Elements::root());
#else
        Standard::update();
#if defined(PLANTED_OVERSHOOTING_NEEDLE) || defined(PLANTED_JUMPING_NEEDLE)
        move_shown_temperature();
#endif
#if defined(PLANTED_ALLOCATION_IN_UPDATE)
        void* volatile scratch = std::malloc(64);
        std::free(scratch);
#endif
#if defined(PLANTED_UNDECLARED_EVENT)
        mouse_areas[1].event_id = 0x100DF;
#endif
#endif
#if defined(PLANTED_CONST_VARIABLE)
        services().RefreshVariable(const_cast<ModuleVariable*>(&own_variable));
#endif
    }
    static void WESK_CALL generate(std::uint32_t phase) {
#if defined(PLANTED_HANG_GENERATE)
        never_return();
#endif
        Standard::generate(phase);
    }
    static void WESK_CALL draw() {
#if defined(PLANTED_HANG_DRAW)
        never_return();
#endif
        Standard::draw();
    }
    static void WESK_CALL kill() {
#if defined(PLANTED_HANG_KILL)
        never_return();
#endif
        Standard::kill();
    }
};

}  // namespace

constinit GaugeHeader gauge_header = gauge_header_of<Planted>("Planted_Gauge", root_list, 82);

}  // namespace wesk
