// The host's own help texts, by the help id a gauge's mouse area list names.
#pragma once

#include <cstdint>
#include <string_view>

namespace wesk::host {

// The text for `help_id`, or empty for an id the host has no text for.
std::string_view help_text(std::uint32_t help_id);

// The name of a cursor code, for traces: "hand" for 5, "none" for -1.
std::string_view cursor_name(std::int32_t cursor);

}  // namespace wesk::host
