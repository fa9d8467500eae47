// The simulated aircraft: the simulator variables the gauges read and the
// events their click zones and callbacks send.
//
// Every value is kept in the unit the gauges expect of the simulator:
//
//   id   name                       unit
//   418  oil_pressure               pounds per square foot
//   416  oil_temperature            degrees Rankine
//   631  turbine_inlet_temperature  degrees Rankine
//   629  torque                     the torque gauge shows 43 psi per unit
//   624  gas_generator_rpm          percent
//   303  fuel_centre                tank contents (the dial shows 0.83 per unit)
//   304  fuel_front                 tank contents
//   305  fuel_rear                  tank contents
//   307  fuel_selector              selection word: 0 OFF, 2 FRONT, 3 CENTRE, 6 REAR
//   61   airspeed                   knots
//   350  outside_air_temperature    degrees Celsius / 256
//   328  flaps                      0 (up, CRUISE) to 16384 (FULL)
//
// Variable 307 is an integer: the host hands it to a gauge in the low 32
// bits of the value field.
//
// Events:
//   0x100DE  flaps one notch down, toward FULL    (notches 0, 4096, ..., 16384)
//   0x100DF  flaps one notch up, toward CRUISE
//   0x101A3  fuel selector OFF     (selection word 0)
//   0x101A5  fuel selector FRONT   (2)
//   0x101A6  fuel selector CENTRE  (3)
//   0x101A9  fuel selector REAR    (6)
// A flaps event from between two notches goes to the next notch in its
// direction. An unknown event changes nothing and is reported.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wesk::host {

struct AircraftVariable {
    std::uint32_t id;
    std::string_view name;
    std::string_view unit;
    double initial;
    bool integer;  // handed over in the low 32 bits of the value field
};

// Every variable the aircraft keeps, in the order of the table above.
std::span<const AircraftVariable> aircraft_variables();

// The variable called `name`, or null.
const AircraftVariable* find_variable(std::string_view name);
const AircraftVariable* find_variable(std::uint32_t id);

inline constexpr std::uint32_t event_flaps_down = 0x100DE;
inline constexpr std::uint32_t event_flaps_up = 0x100DF;
inline constexpr std::uint32_t event_fuel_off = 0x101A3;
inline constexpr std::uint32_t event_fuel_front = 0x101A5;
inline constexpr std::uint32_t event_fuel_centre = 0x101A6;
inline constexpr std::uint32_t event_fuel_rear = 0x101A9;

inline constexpr double flaps_notch = 4096.0;
inline constexpr double flaps_full = 16384.0;

// What a short name of an event is, for traces: "flaps down", or empty.
std::string_view event_name(std::uint32_t event_id);

class Aircraft {
public:
    Aircraft();  // every variable at its initial value

    // The value of variable `id`; nothing for a variable the aircraft does not keep.
    std::optional<double> value(std::uint32_t id) const;
    // The value of a variable of aircraft_variables() (as find_variable returns it).
    double value(const AircraftVariable& variable) const;
    // Sets a variable; false if the aircraft does not keep it. An integer
    // variable keeps the value truncated toward zero, within 0 to 2^32 - 1.
    bool set(std::uint32_t id, double value);
    bool set(std::string_view name, double value);

    // Performs an event. Returns false, changing nothing, for an event the
    // aircraft does not know.
    bool perform(std::uint32_t event_id, std::uint32_t value);

private:
    std::vector<double> values_;  // by the index in aircraft_variables()
};

}  // namespace wesk::host
