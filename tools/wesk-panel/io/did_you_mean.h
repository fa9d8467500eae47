// The nearest known word to one mistyped: for commands, options and
// variable names alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wesk::panel_tool {

// " (did you mean X?)" with the nearest of `known`, or nothing if none is near.
std::string did_you_mean(std::string_view word, const std::vector<std::string>& known);

}  // namespace wesk::panel_tool
