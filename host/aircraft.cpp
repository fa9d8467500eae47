/*
 * Keeps the simulated aircraft's state: one number per simulator variable, looked up by id or name
 * and changed by direct sets or by cockpit events. The constant table `variables` fixes both the
 * known variables and their order, and `values_` runs parallel to it, so a table entry's address
 * gives the index of its value. Fuel selector events go through `set`, which applies the rule for
 * integer variables, while flaps events write the flaps value directly.
 */
#include "host/aircraft.h"

#include <algorithm>
#include <cmath>

namespace wesk::host {

namespace {

// 15 degrees Celsius is 288.15 kelvin, and 288.15 * 1.8 = 518.67.
constexpr double rankine_of_15_celsius = 518.67;

// An entry's place here is also its value's place in `values_`, and lookups return the first
// match, so ids and names must be unique. The fuel selector starts at 3, which is CENTRE.
constexpr AircraftVariable variables[] = {
    {.id = 418, .name = "oil_pressure", .unit = "pounds per square foot", .initial = 0.0, .integer = false},
    {.id = 416,
     .name = "oil_temperature",
     .unit = "degrees Rankine",
     .initial = rankine_of_15_celsius,
     .integer = false},
    {.id = 631,
     .name = "turbine_inlet_temperature",
     .unit = "degrees Rankine",
     .initial = rankine_of_15_celsius,
     .integer = false},
    {.id = 629, .name = "torque", .unit = "43 psi per unit", .initial = 0.0, .integer = false},
    {.id = 624, .name = "gas_generator_rpm", .unit = "percent", .initial = 0.0, .integer = false},
    {.id = 303, .name = "fuel_centre", .unit = "tank contents", .initial = 0.0, .integer = false},
    {.id = 304, .name = "fuel_front", .unit = "tank contents", .initial = 0.0, .integer = false},
    {.id = 305, .name = "fuel_rear", .unit = "tank contents", .initial = 0.0, .integer = false},
    {.id = 307, .name = "fuel_selector", .unit = "selection word", .initial = 3.0, .integer = true},
    {.id = 61, .name = "airspeed", .unit = "knots", .initial = 0.0, .integer = false},
    {.id = 350,
     .name = "outside_air_temperature",
     .unit = "degrees Celsius / 256",
     .initial = 15.0 / 256.0,
     .integer = false},
    {.id = 328, .name = "flaps", .unit = "0 up to 16384 full", .initial = 0.0, .integer = false},
};

// Holds only for a pointer into `variables`; the address of a copied entry would give a
// meaningless index.
std::size_t index_of(const AircraftVariable* variable) { return static_cast<std::size_t>(variable - variables); }

// 2^32 - 1, which a double holds exactly.
constexpr double largest_word = 4294967295.0;

}  // namespace

std::span<const AircraftVariable> aircraft_variables() { return variables; }

// The pointer leads into the constant table, so it stays valid for the whole run.
const AircraftVariable* find_variable(std::string_view name) {
    for (const auto& v : variables)
        if (v.name == name) return &v;
    return nullptr;
}

const AircraftVariable* find_variable(std::uint32_t id) {
    for (const auto& v : variables)
        if (v.id == id) return &v;
    return nullptr;
}

std::string_view event_name(std::uint32_t event_id) {
    switch (event_id) {
        case event_flaps_down:
            return "flaps down";
        case event_flaps_up:
            return "flaps up";
        case event_fuel_off:
            return "fuel selector off";
        case event_fuel_front:
            return "fuel selector front";
        case event_fuel_centre:
            return "fuel selector centre";
        case event_fuel_rear:
            return "fuel selector rear";
        default:
            return "";
    }
}

Aircraft::Aircraft() {
    // Pushed in table order, which is what makes index_of valid for `values_`.
    for (const auto& v : variables) values_.push_back(v.initial);
}

std::optional<double> Aircraft::value(std::uint32_t id) const {
    const auto* variable = find_variable(id);
    if (variable == nullptr) return std::nullopt;
    return values_[index_of(variable)];
}

double Aircraft::value(const AircraftVariable& variable) const { return values_[index_of(&variable)]; }

bool Aircraft::set(std::uint32_t id, double value) {
    const auto* variable = find_variable(id);
    if (variable == nullptr) return false;
    // NaN is tested first because clamp would let it through. 2.9 is kept as 2, -3.7 as 0 and 5e9
    // as 4294967295.
    if (variable->integer) value = std::isnan(value) ? 0.0 : std::clamp(std::trunc(value), 0.0, largest_word);
    values_[index_of(variable)] = value;
    return true;
}

bool Aircraft::set(std::string_view name, double value) {
    const auto* variable = find_variable(name);
    // Going through the id keeps the integer rule in one place.
    return variable != nullptr && set(variable->id, value);
}

bool Aircraft::perform(std::uint32_t event_id, std::uint32_t /*value*/) {
    // The table holds 328, so the lookup cannot be null here; the reference stays good because
    // `values_` keeps its size after construction.
    double& flaps = values_[index_of(find_variable(328))];
    // A setting that is not a number counts as flaps up.
    const double notches = std::isfinite(flaps) ? std::clamp(flaps, 0.0, flaps_full) / flaps_notch : 0.0;
    switch (event_id) {
        case event_flaps_down:
            // Adding one before rounding down moves a setting that is exactly on a notch as well:
            // 4096 goes to 8192, and so does 5000 (1.22 notches). At 16384 the result of 20480 is
            // cut back to full.
            flaps = std::min(std::floor(notches + 1.0) * flaps_notch, flaps_full);
            return true;
        case event_flaps_up:
            // The mirror of flaps down: 5000 goes to 4096, 4096 goes to 0, and 0 gives -4096,
            // which is raised to 0.
            flaps = std::max(std::ceil(notches - 1.0) * flaps_notch, 0.0);
            return true;
        case event_fuel_off:
            return set(307, 0.0);
        case event_fuel_front:
            return set(307, 2.0);
        case event_fuel_centre:
            return set(307, 3.0);
        case event_fuel_rear:
            return set(307, 6.0);
        default:
            return false;
    }
}

}  // namespace wesk::host
