// Installing (this folder, install/): the gauges added to a pilot's own
// panel.cfg, laid out as the shipped panel that is built into the tool. It
// uses host/ and io/, nothing else of the tool.
//
// wesk-panel install: the ten Wesk gauges added to an existing panel.cfg
// without losing a byte of it. The edit is planned on the file's text and
// nothing else: its encoding, byte order mark, line ends, comments, order
// and spacing stay as they are; a line that names a Wesk module already is
// updated where it stands, so that a second install changes nothing.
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
// does not fit it.
std::optional<InstallPlan> plan_install(std::string_view bytes, std::string_view file_name,
                                        const InstallRequest& request, std::string& error);

// Writes the plan: first a backup of the old bytes beside the file (a name
// no older backup holds), then the new bytes to a temporary file in the
// same folder, flushed and renamed over the old one. On any failure the
// old file is as it was, and `error` says what failed and that nothing of
// it changed. `backup` gets the backup's path. A path that is a symbolic
// link is written through: the file it names is backed up and replaced,
// and the link is left as it is.
bool write_install(const std::string& path, std::string_view old_bytes, const InstallPlan& plan, std::string& backup,
                   std::string& error);

// Copies the ten .gau files from `from` into `to`. A file of the same name
// with other bytes is left alone unless `force`; the same bytes are not
// written again. Says on standard error what it did.
bool copy_gauges(const std::string& from, const std::string& to, bool force, std::string& error);

}  // namespace wesk::panel_tool
