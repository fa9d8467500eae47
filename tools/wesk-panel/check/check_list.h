// The table of checks, for the code that runs them (check_run.cpp): each one
// found by name, what of the module's code it runs, and which checks a
// word of --only selects.
#pragma once

#include <string_view>

#include "tools/wesk-panel/check/check.h"

namespace wesk::panel_tool::checking {

const ModuleCheckInfo* find_check(std::string_view name);

// What of the module's code would call `routine` again ("load",
// "callback", "update", ...): the work of ModuleCheckInfo.
unsigned work_calling(std::string_view routine);

// Whether --only's `word` selects the check `name`: its own name, or its
// group before the dot ("lifecycle" selects "lifecycle.kill").
inline bool selects(std::string_view word, std::string_view name) {
    return name == word ||
           (name.size() > word.size() && name.substr(0, word.size()) == word && name[word.size()] == '.');
}

}  // namespace wesk::panel_tool::checking
