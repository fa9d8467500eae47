// `hot_path`: update, generate, draw and every callback run on the host's
// panel with the module's imports of allocation, file, output and blocking
// functions watched (hot_path_hooks.h); any call of the module's own to one
// of them inside those routines fails, naming the routine and the call.
// The host draws at its frame rate from these routines: none may wait, and
// a gauge allocates nothing.
//
// `locale`: every callback, and the gauge's picture, give the same bits
// under a locale whose decimal separator is a comma as under "C": a pilot's
// Windows set to German must see the same needle.
#pragma once

#include "host/module_checks.h"
#include "host/module_loader.h"
#include "tools/wesk-panel/check/check.h"

namespace wesk::panel_tool {

Verdict check_hot_path(host::LoadedModule& module, const host::CheckedGauge& gauge);
Verdict check_locale(host::LoadedModule& module, const host::CheckedGauge& gauge, const CheckRequest& request);

}  // namespace wesk::panel_tool
