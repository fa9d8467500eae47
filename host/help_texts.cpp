/*
 * Answers lookups from fixed tables: a help id is found by a linear scan, a cursor code by a
 * switch, and both return views of string literals, which stay valid for the whole run.
 */
#include "host/help_texts.h"

namespace wesk::host {

namespace {

struct HelpText {
    std::uint32_t id;
    std::string_view text;
};

constexpr HelpText help_texts[] = {
    {.id = 0xAB4E, .text = "Oil Pressure (PSI)"},
    {.id = 0xAB4F, .text = "Oil Temperature (C)"},
    {.id = 0xAB6F, .text = "Turbine Inlet Temperature (C)"},
    {.id = 0xAB70, .text = "Torque Pressure (PSI)"},
    {.id = 0xAB2F, .text = "Gas Generator RPM (%)"},
    {.id = 0xAB2D, .text = "Fuel Tank Selector"},
    {.id = 0xAB02, .text = "Airspeed Indicator (MPH)"},
    {.id = 0xAB39, .text = "Outside Air Temperature (C)"},
};

}  // namespace

std::string_view help_text(std::uint32_t help_id) {
    for (const auto& h : help_texts)
        if (h.id == help_id) return h.text;
    // An id not in the table gives an empty view rather than an error.
    return {};
}

std::string_view cursor_name(std::int32_t cursor) {
    switch (cursor) {
        case -1:
            return "none";
        case 5:
            return "hand";
        default:
            return "unknown";
    }
}

}  // namespace wesk::host
