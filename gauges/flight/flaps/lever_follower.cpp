// The lever follower: the lever does not jump to a new flaps setting but
// moves toward it by 200 units per host update.
//
// After the element pass of every `update` the gauge samples the setting
// into lever_target and takes one step. The direction is judged against
// lever_rest, where the last movement ended, not against where the lever
// stands; the step comes before the arrival test, and both tests are
// strict:
//
//   lever_target > lever_rest   position += 200; arrived if position > target
//   lever_target < lever_rest   position -= 200; arrived if position < target
//                                                 or position < 200
//   equal, lever elsewhere      toward the target by the same two rows,
//                               position against target
//   equal, lever on it          at rest
//
// On arrival the lever is put on the target and rests there. The third row
// covers a setting that returns to exactly lever_rest while the lever
// travels: the lever goes on to it and comes to rest there, instead of
// standing where it stopped.
//
// The host's element pass runs before the step, so it shows each position
// one update late.
#include <cmath>
#include <cstdint>
#include <limits>

#include "frame/lifecycle.h"
#include "gauges/flight/flaps/flaps.h"

namespace wesk::flaps {
namespace {

// The simulator's flaps setting, 0 (CRUISE) to 16384 (FULL). It belongs to
// no element: the host fills its value only when the gauge asks.
constinit ModuleVariable flaps_variable = {.id = 328};

// In the units of flaps_variable, written only by the gauge's own steps.
std::int32_t lever_position = 0;  // what the lever shows
std::int32_t lever_target = 0;    // the latest sample
std::int32_t lever_rest = 0;      // where the last movement ended

constexpr std::int32_t lever_step = 200;

// Samples are held where one step either way from them still fits a
// SINT32, so that no position the lever can reach overflows.
constexpr std::int32_t lowest_sample = std::numeric_limits<std::int32_t>::min() + lever_step;
constexpr std::int32_t highest_sample = std::numeric_limits<std::int32_t>::max() - lever_step;

// The setting, truncated toward zero (2.9 gives 2, -2.9 gives -2) and held
// within the samples' range; a value that is not a number keeps the last
// target. The compiler's truncation sets the x87 rounding to chop around
// one store and gives the host its control word back.
std::int32_t sample_setting() {
    services().RefreshVariable(&flaps_variable);
    const double setting = flaps_variable.value;
    if (std::isnan(setting)) return lever_target;
    if (setting <= lowest_sample) return lowest_sample;
    if (setting >= highest_sample) return highest_sample;
    return static_cast<std::int32_t>(setting);
}

void arrive() {
    lever_position = lever_target;
    lever_rest = lever_target;
}

void step_toward_full() {
    lever_position += lever_step;
    if (lever_position > lever_target) arrive();
}

// Any position below 200 ends the movement at once, however far the
// target lies.
void step_toward_cruise() {
    lever_position -= lever_step;
    if (lever_position < lever_target || lever_position < lever_step) arrive();
}

}  // namespace

void rest_on_setting() {
    lever_rest = sample_setting();
    lever_target = lever_rest;
    lever_position = lever_rest;
}

void follow_setting() {
    lever_target = sample_setting();
    if (lever_target > lever_rest) {
        step_toward_full();
    } else if (lever_target < lever_rest) {
        step_toward_cruise();
    } else if (lever_position < lever_target) {
        step_toward_full();
    } else if (lever_position > lever_target) {
        step_toward_cruise();
    }
}

double WESK_CALL lever_callback(ModuleVariable* /*x_variable*/) { return lever_position; }

}  // namespace wesk::flaps
