// `wesk-panel inspect`: a module's records as a designer reads them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "frame/gauge_records.h"

namespace wesk::panel_tool {

// A readable name for a variable id, or empty.
using VariableName = std::function<std::string(std::uint32_t id)>;

// The linkage, import table, gauge header and element tree with every
// field and calibration table. `mouse_areas` is the list the gauge
// registered when it was installed, or null if it has none.
std::string describe_module(const Linkage& linkage, const ImportTable& imports, const MouseArea* mouse_areas,
                            const VariableName& variable_name);

}  // namespace wesk::panel_tool
