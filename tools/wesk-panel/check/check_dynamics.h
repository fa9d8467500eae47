// `needle_dynamics`: how the gauge's needles move on the host's panel when
// their variables step, ramp and turn back. Each needle's target at an
// update is the direction of the display value its callback settles at for
// the variable's value then (for a table that carries on past a turn, as a
// units vernier's, the direction carried on), reached at the host's rule of
// max_degrees_per_tick. Per needle it tells the updates a step takes to
// settle within half a degree, the overshoot past the target, the largest
// step in one update, the updates where the needle moves away from its
// target (jumps back) and those where it stands short of it without moving.
// A jump back, or a needle that never settles, fails.
#pragma once

#include "host/module_checks.h"
#include "host/module_loader.h"
#include "tools/wesk-panel/check/check.h"

namespace wesk::panel_tool {

Verdict check_needle_dynamics(host::LoadedModule& module, const host::CheckedGauge& gauge);

}  // namespace wesk::panel_tool
