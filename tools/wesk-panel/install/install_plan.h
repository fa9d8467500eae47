// Planning an install (this folder, install/): a pilot's panel.cfg's
// bytes in, the new bytes, their diff and what to tell him out. No system
// call and nothing printed, so that the tool and the page plan the same
// edit; install.h writes it.
//
// The ten Wesk gauges are added to an existing panel.cfg without losing a
// byte of it. The edit is made on the file's document (panel_cfg/) and
// nothing else: its encoding, byte order mark, line ends, comments, order
// and spacing stay as they are; a line that names a Wesk module already is
// updated where it stands, so that a second install changes nothing. The
// gauges are laid out as the shipped panel's window, built into the tool.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/panel_config.h"

namespace wesk::panel_tool {

struct InstallRequest {
    std::optional<int> window;  // which [WindowNN]; none: the first
    // Where the block of gauges goes and how wide it is, in the window's
    // pixels; none: at 0,0 as wide as the window.
    std::optional<int> x, y, width;
};

struct InstallPlan {
    std::string bytes;                  // the whole new file, encoded as the old one
    std::string diff;                   // unified, "a/NAME" to "b/NAME"
    int added = 0;                      // gauge lines added
    int updated = 0;                    // Wesk lines changed where they stand
    int window = 0;                     // the window they are in
    bool new_window = false;            // the file had no 2D window: one was added
    std::vector<std::string> notes;     // what the user should know of the choice made
    std::vector<std::string> warnings;  // what the user should look at before flying: gauges covered
    bool changes() const { return added > 0 || updated > 0 || new_window; }
};

// The shipped panel's main window: the layout install follows.
const host::PanelWindow& shipped_layout();

// Plans the edit of a panel.cfg's bytes. Returns nothing, with what is
// wrong in `error`, if the file cannot be read as a panel or the request
// does not fit it: one message a line, the file's errors first (described
// "NAME:LINE: ..."), then the refusal.
std::optional<InstallPlan> plan_install(std::string_view bytes, std::string_view file_name,
                                        const InstallRequest& request, std::string& error);

}  // namespace wesk::panel_tool
