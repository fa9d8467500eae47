// The panel the live page shows, between its two programs' files: the
// shipped panel (panel_page.cpp) or a pilot's own (own_panel.cpp). The
// page's clock, pointer and controls drive whichever is shown.
#pragma once

#include <optional>
#include <string>

#include "tools/wesk-panel/run/panel_setup.h"

namespace wesk::web {

// The panel shown, or null before the page has opened one.
panel_tool::ToolPanel* shown_panel();

// Opens a pilot's panel in place of the one shown (none: the shipped one
// again), at the page's scale, the aircraft's values carried over. Any
// scenario being played is left. False, with why in `error`: the panel
// shown is then the shipped one.
bool show_panel(const std::optional<panel_tool::PanelSource>& own, std::string& error);

}  // namespace wesk::web
