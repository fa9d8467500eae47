/*
 * Translates between what a gauge's dial shows and the value the simulator variable holds. One
 * table, searched by variable name, gives the dial range, the units a value may be typed in and
 * the words that stand for fixed values. The listing functions turn an entry into text and
 * simulator_value converts typed settings with the same entry, so a change to the table reaches
 * both. A variable without an entry still takes plain numbers.
 */
#include "tools/wesk-panel/run/display_units.h"

#include <cmath>
#include <vector>

#include "host/text_fields.h"

namespace wesk::panel_tool {

namespace {

// simulator value = display value x scale + offset
struct Unit {
    std::string_view suffix;
    double scale;
    double offset;
};

struct Word {
    std::string_view word;
    double value;
};

// accepted_forms lists `words` before `units` and appends `otherwise` after a comma, so an entry
// that sets `otherwise` needs words too.
struct Display {
    std::string_view name;
    std::string_view range;  // on the gauge's dial
    std::vector<Unit> units;
    std::vector<Word> words;
    std::string_view otherwise;  // what any other value shows
};

// With the offsets below, 100 C becomes 100 x 1.8 + 491.67 = 671.67, the same as 212 F + 459.67.
constexpr double rankine_per_celsius = 1.8;
constexpr double rankine_at_zero_celsius = 491.67;
constexpr double rankine_at_zero_fahrenheit = 459.67;
// The table divides by this: 115.0779448 mph becomes 100 knots.
constexpr double mph_per_knot = 1.150779448;

const std::vector<Display>& displays() {
    // Built once, on the first call, and kept until the program ends, so the pointers display_of
    // returns stay valid.
    static const std::vector<Display> table = {
        {"oil_pressure", "0 to 100 psi", {{"psi", 144.0, 0.0}}, {}, ""},
        {"oil_temperature",
         "-70 to 150 C",
         {{"C", rankine_per_celsius, rankine_at_zero_celsius}, {"F", 1.0, rankine_at_zero_fahrenheit}},
         {},
         ""},
        {"turbine_inlet_temperature",
         "0 to 1100 C",
         {{"C", rankine_per_celsius, rankine_at_zero_celsius}, {"F", 1.0, rankine_at_zero_fahrenheit}},
         {},
         ""},
        {"torque", "0 to 60 psi", {{"psi", 1.0 / 43.0, 0.0}}, {}, ""},
        {"gas_generator_rpm", "percent", {{"%", 1.0, 0.0}}, {}, ""},
        {"fuel_centre", "0.83 a unit on the dial", {}, {}, ""},
        {"fuel_front", "0.83 a unit on the dial", {}, {}, ""},
        {"fuel_rear", "0.83 a unit on the dial", {}, {}, ""},
        {"fuel_selector",
         "OFF, FRONT, CENTRE, REAR",
         {},
         {{"OFF", 0}, {"FRONT", 2}, {"CENTRE", 3}, {"REAR", 6}},
         "anything else OFF"},
        {"airspeed", "0 to 220 mph", {{"mph", 1.0 / mph_per_knot, 0.0}, {"kt", 1.0, 0.0}}, {}, ""},
        {"outside_air_temperature", "-40 to 50 C", {{"C", 1.0 / 256.0, 0.0}}, {}, ""},
        {"flaps", "CRUISE (0) to FULL (16384), 4096 a notch", {}, {}, ""},
    };
    return table;
}

const Display* display_of(const host::AircraftVariable& variable) {
    for (const auto& d : displays()) {
        if (d.name == variable.name) return &d;
    }
    return nullptr;
}

}  // namespace

std::string shown_range(const host::AircraftVariable& variable) {
    const auto* d = display_of(variable);
    return d == nullptr ? std::string() : std::string(d->range);
}

std::string accepted_forms(const host::AircraftVariable& variable) {
    const auto* d = display_of(variable);
    std::string out;
    if (d != nullptr) {
        for (const auto& w : d->words) {
            // Gives "OFF 0, FRONT 2" for the fuel selector's first two words; the cast drops
            // fractions, so word values should be whole.
            out += (out.empty() ? "" : ", ") + std::string(w.word) + " " + std::to_string(static_cast<int>(w.value));
        }
        if (!d->otherwise.empty()) out += ", " + std::string(d->otherwise);
        for (const auto& u : d->units) out += (out.empty() ? "a number in " : ", or in ") + std::string(u.suffix);
    }
    return out;
}

std::optional<double> simulator_value(const host::AircraftVariable& variable, std::string_view text,
                                      std::string& error) {
    text = host::text::trim(text);
    // A bare number is taken as the simulator's own value, unconverted: for oil_temperature "100"
    // stays 100, while "100 C" becomes 671.67.
    if (const auto number = host::text::parse_number(text)) return number;
    const auto* d = display_of(variable);
    if (d != nullptr) {
        for (const auto& w : d->words) {
            if (host::text::equal_ignoring_case(text, w.word)) return w.value;
        }
        for (const auto& u : d->units) {
            // At least one character must stand before the unit; this also keeps the length
            // subtraction below from wrapping round.
            if (text.size() <= u.suffix.size()) continue;
            const auto head = text.substr(0, text.size() - u.suffix.size());
            if (!host::text::equal_ignoring_case(text.substr(head.size()), u.suffix)) continue;
            const auto number = host::text::parse_number(host::text::trim(head));
            if (!number) continue;
            // "1e308psi" is finite as written and not once converted.
            if (const double value = *number * u.scale + u.offset; std::isfinite(value)) return value;
        }
    }
    // Also empty for an entry with neither words nor units, such as flaps; the message then leaves
    // out its "or" part.
    const std::string forms = d == nullptr ? std::string() : accepted_forms(variable);
    // The unit in parentheses: some read as a unit ("knots"), others as a
    // description ("0 up to 16384 full", "selection word").
    error = std::string(variable.name) + "=" + host::text::shown(text) + ": takes a finite number (" +
            std::string(variable.unit) + ")" + (forms.empty() ? "" : ", or " + forms) +
            "; wesk-panel variables lists them";
    return std::nullopt;
}

}  // namespace wesk::panel_tool
