// The variables as the gauges show them: each one's range on its dial, the
// display units `--set` takes beside the simulator's own ("50psi",
// "15C"), and the words of a selector ("FRONT").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/aircraft.h"

namespace wesk::panel_tool {

// What the variable's gauge shows ("0 to 100 psi"), and what else --set
// takes for it ("psi; or 7200 in pounds per square foot").
std::string shown_range(const host::AircraftVariable& variable);
std::string accepted_forms(const host::AircraftVariable& variable);

// The text of a --set value in the simulator's unit: a plain number is
// that already; a number with a display unit or a word is converted.
// Nothing, with what it takes in `error`, if the text is none of these.
std::optional<double> simulator_value(const host::AircraftVariable& variable, std::string_view text,
                                      std::string& error);

}  // namespace wesk::panel_tool
