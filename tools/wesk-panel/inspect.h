// `wesk-panel inspect`: a module's records as a designer reads them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frame/gauge_records.h"

namespace wesk::panel_tool {

// A readable name for a variable id, or empty.
using VariableName = std::function<std::string(std::uint32_t id)>;

// The linkage, import table, gauge header and element tree with every
// field and calibration table.
std::string describe_module(const Linkage& linkage, const ImportTable& imports, const VariableName& variable_name);

// The mouse area list a gauge registered when installed, entry by entry;
// empty: it registers none.
std::string describe_mouse_areas(const std::vector<MouseArea>& areas);

}  // namespace wesk::panel_tool
