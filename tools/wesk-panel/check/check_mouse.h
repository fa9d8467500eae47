// `mouse.running`: the gauge on the host's panel, with seeded random
// clicks and pointer moves over every mouse area mixed into its updates.
// Every event sent, by a click or by the gauge's own code, must be one its
// mouse area list declares (a click zone's), and the list must stay as
// install handed it over: the simulator reads a click zone where it lies,
// so a zone the module rewrites while it runs sends an event the list did
// not declare. A crash or a hang on the way fails it too.
#pragma once

#include <cstdint>

#include "host/module_checks.h"
#include "host/module_loader.h"
#include "tools/wesk-panel/check/check.h"

namespace wesk::panel_tool {

// On a module loaded afresh: the list install hands over is the one its
// file holds.
Verdict check_mouse_running(host::LoadedModule& module, const CheckRequest& request);

}  // namespace wesk::panel_tool
