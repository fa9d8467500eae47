// The mouse area list a gauge hands the host when it is installed, for
// `inspect`. The list is reachable only through `install`, and the panel
// host keeps its copy to itself; so the probe installs the gauge once
// against a services table that answers `InstallElements` with the
// background's size and notes the list `InstallMouseAreas` receives. No
// element is drawn and no variable refreshed; `kill` follows at once.
#pragma once

#include <string>
#include <vector>

#include "frame/gauge_records.h"
#include "host/module_loader.h"

namespace wesk::panel_tool {

// The list as the gauge registered it, checked entry by entry; empty if
// the gauge registers none. False, with the reason in `error`, for a list
// that breaks the host's rules.
bool probe_mouse_areas(const host::LoadedModule& module, std::vector<MouseArea>& areas, std::string& error);

}  // namespace wesk::panel_tool
