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

// One gauge put where the pilot wants it, in the window's pixels: its
// line gives all four.
struct GaugePlace {
    std::string module;  // one of the ten, spelt as the shipped panel spells it
    int x = 0, y = 0, width = 0, height = 0;
};

// The title of the pop-up window install makes for the gauges when asked,
// or where no window of the file has room for them.
inline constexpr const char* default_window_title = "Wesk turbine";

struct InstallRequest {
    std::optional<int> window;  // which [WindowNN]; none: the first that is shown
    // Where the block of gauges goes and how wide it is, in the window's
    // pixels; none: at 0,0 as wide as the window.
    std::optional<int> x, y, width;
    // The gauges installed (modules, spelt as the shipped panel spells
    // them); empty: all ten, or with `places`, the gauges placed.
    std::vector<std::string> only;
    std::vector<GaugePlace> places;  // gauges put one by one, instead of the block
    // A pop-up window of their own for the gauges, with this title in
    // [Window Titles].
    std::optional<std::string> new_window;
    // Installs into a file that does not look like the simulator's panel.cfg.
    bool any_file = false;
};

struct InstallPlan {
    std::string bytes;                  // the whole new file, encoded as the old one
    std::string diff;                   // unified, "a/NAME" to "b/NAME"
    int added = 0;                      // gauge lines added
    int updated = 0;                    // Wesk lines changed where they stand
    int window = 0;                     // the window they are in
    bool new_window = false;            // a window was added for the gauges (uninstall: one was taken out)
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

// Plans taking the Wesk gauges out of a panel.cfg again: every Wesk gauge
// line of its windows, and a window that holds nothing else but what
// install writes in a window of its own, with the blank line before it and
// its title (and [Window Titles], left empty). A file that holds only what
// install added gets its original bytes back. `updated` counts the lines
// of gauges taken out, `new_window` says a window went too.
std::optional<InstallPlan> plan_uninstall(std::string_view bytes, std::string_view file_name, std::string& error);

}  // namespace wesk::panel_tool
