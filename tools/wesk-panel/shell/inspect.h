// `wesk-panel inspect`: a module's records as a designer reads them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frame/gauge_records.h"
#include "host/module_checks.h"
#include "host/module_view.h"

namespace wesk::panel_tool {

// A readable name for a variable id, or empty.
using VariableName = std::function<std::string(std::uint32_t id)>;

// The linkage, import table, gauge header and element tree with every
// field and calibration table. It follows only what the host's record
// checks pass: where they fail, it describes what lies before and leaves
// the rule broken in `problem`.
std::string describe_module(const host::ModuleView& module, const VariableName& variable_name,
                            host::ModuleProblem& problem);

// The mouse area list a gauge registered when installed, entry by entry;
// empty: it registers none.
std::string describe_mouse_areas(const std::vector<MouseArea>& areas);

}  // namespace wesk::panel_tool
