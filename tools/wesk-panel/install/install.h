// Installing (this folder, install/): the gauges added to a pilot's own
// panel.cfg, laid out as the shipped panel that is built into the tool. It
// uses host/, panel_cfg/ and io/, nothing else of the tool.
//
// The plan is made on the file's bytes alone (install_plan.h); here it is
// carried out on the disk: the backup, the lock, the file replaced whole,
// the .gau files copied.
#pragma once

#include <string>
#include <string_view>

#include "tools/wesk-panel/install/install_plan.h"

namespace wesk::panel_tool {

// Writes the plan: first a backup of the old bytes beside the file (a name
// no older backup holds), then the new bytes to a temporary file in the
// same folder, flushed and renamed over the old one. On any failure the
// old file is as it was, and `error` says what failed and that nothing of
// it changed. `backup` gets the backup's path. A path that is a symbolic
// link is written through: the file it names is backed up and replaced,
// and the link is left as it is.
bool write_install(const std::string& path, std::string_view old_bytes, const InstallPlan& plan, std::string& backup,
                   std::string& error);

// Whether install may write the panel.cfg at `path` (through a link): it is
// there, not read-only, and its folder takes the backup and the new file;
// else why not in `error`. Asked before the .gau files are copied too.
bool may_install_into(const std::string& path, std::string& error);

// Copies the ten .gau files from `from` into `to`. A file of the same name
// with other bytes is left alone unless `force`; the same bytes are not
// written again. Says on standard error what it did.
bool copy_gauges(const std::string& from, const std::string& to, bool force, std::string& error);

}  // namespace wesk::panel_tool
