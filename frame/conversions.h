// The display value conversions: one family, ten members.
//
// Each member turns a simulator value v into the dial's unit by its steps,
// in order, each a double operation rounded to double, then holds the
// result inside the dial's printed range:
//
//   d = steps(v);  if (d > hi) d = hi;  if (!(d >= lo)) d = lo;
//
// Both comparisons are strict, so a value equal to a bound passes. A NaN
// fails the upper test and is caught by the lower one; the airspeed member
// has no lower bound and returns a NaN, or a negative speed, unchanged.
// The result is the exact IEEE double result under any x87 state.
#pragma once

#include <cstdint>
#include <limits>

#include "frame/gauge_records.h"
#include "frame/x87.h"

namespace wesk {

enum class Operation : std::uint32_t { subtract, multiply, divide };

struct ConversionStep {
    Operation operation;
    double operand;
};

struct Conversion {
    const char* callback;       // the gauge's name for its member
    std::uint32_t variable_id;  // the simulator variable the needle follows
    ConversionStep steps[3];
    std::uint32_t step_count;
    double hi;
    bool has_lo;
    double lo;
};

// 459.67 turns degrees Rankine into Fahrenheit, 32.0 and the double nearest
// 5/9 Fahrenheit into Celsius: two separate subtractions, then a product
// (not a division by 1.8).
inline constexpr ConversionStep rankine_to_celsius[3] = {
    {Operation::subtract, 459.67},
    {Operation::subtract, 32.0},
    {Operation::multiply, 0.5555555555555556},
};

namespace conversion {
inline constexpr Conversion oil_pressure = {.callback = "oil_pressure_callback",
                                            .variable_id = 418,  // pounds per square foot
                                            .steps = {{Operation::divide, 144.0}},
                                            .step_count = 1,
                                            .hi = 100.0,
                                            .has_lo = true,
                                            .lo = 0.0};
inline constexpr Conversion oil_temp = {.callback = "oil_temp_callback",
                                        .variable_id = 416,  // degrees Rankine
                                        .steps = {rankine_to_celsius[0], rankine_to_celsius[1], rankine_to_celsius[2]},
                                        .step_count = 3,
                                        .hi = 150.0,
                                        .has_lo = true,
                                        .lo = -70.0};
inline constexpr Conversion tit = {.callback = "tit_callback",
                                   .variable_id = 631,  // degrees Rankine
                                   .steps = {rankine_to_celsius[0], rankine_to_celsius[1], rankine_to_celsius[2]},
                                   .step_count = 3,
                                   .hi = 1100.0,
                                   .has_lo = true,
                                   .lo = 0.0};
inline constexpr Conversion torque = {.callback = "torque_callback",
                                      .variable_id = 629,
                                      .steps = {{Operation::multiply, 43.0}},
                                      .step_count = 1,
                                      .hi = 60.0,
                                      .has_lo = true,
                                      .lo = 0.0};
inline constexpr Conversion rpm = {.callback = "rpm_callback",
                                   .variable_id = 624,  // percent, unscaled
                                   .steps = {},
                                   .step_count = 0,
                                   .hi = 103.0,
                                   .has_lo = true,
                                   .lo = 0.0};
inline constexpr Conversion fuel_f = {.callback = "fuel_f_callback",
                                      .variable_id = 304,
                                      .steps = {{Operation::multiply, 0.83}},
                                      .step_count = 1,
                                      .hi = 43.0,
                                      .has_lo = true,
                                      .lo = 0.0};
inline constexpr Conversion fuel_c = {.callback = "fuel_c_callback",
                                      .variable_id = 303,
                                      .steps = {{Operation::multiply, 0.83}},
                                      .step_count = 1,
                                      .hi = 56.0,
                                      .has_lo = true,
                                      .lo = 0.0};
inline constexpr Conversion fuel_r = {.callback = "fuel_r_callback",
                                      .variable_id = 305,
                                      .steps = {{Operation::multiply, 0.83}},
                                      .step_count = 1,
                                      .hi = 20.0,
                                      .has_lo = true,
                                      .lo = 0.0};
inline constexpr Conversion asi = {.callback = "asi_callback",
                                   .variable_id = 61,  // knots to miles per hour
                                   .steps = {{Operation::multiply, 1.15}},
                                   .step_count = 1,
                                   .hi = 220.0,
                                   .has_lo = false,
                                   .lo = 0.0};
inline constexpr Conversion oat = {.callback = "oat_callback",
                                   .variable_id = 350,
                                   .steps = {{Operation::multiply, 256.0}},
                                   .step_count = 1,
                                   .hi = 50.0,
                                   .has_lo = true,
                                   .lo = -40.0};
}  // namespace conversion

// The whole family, for tools and tests that walk it.
inline constexpr const Conversion* conversion_family[] = {
    &conversion::oil_pressure, &conversion::oil_temp, &conversion::tit,    &conversion::torque, &conversion::rpm,
    &conversion::fuel_f,       &conversion::fuel_c,   &conversion::fuel_r, &conversion::asi,    &conversion::oat,
};

// The member's display value for v.
inline double convert(const Conversion& member, double v) {
    volatile double d = v;
    {
        ExactDoubleArithmetic exact;
        for (std::uint32_t i = 0; i < member.step_count; ++i) {
            const double operand = member.steps[i].operand;
            switch (member.steps[i].operation) {
                case Operation::subtract:
                    d = d - operand;
                    break;
                case Operation::multiply:
                    d = exact_multiply(d, operand);
                    break;
                case Operation::divide:
                    d = exact_divide(d, operand);
                    break;
            }
        }
    }
    double result = d;
    if (result > member.hi) result = member.hi;
    if (member.has_lo && !(result >= member.lo)) result = member.lo;
    return result;
}

// The member as a needle's callback.
template <const Conversion& member>
double WESK_CALL display_value(ModuleVariable* variable) {
    return convert(member, variable->value);
}

}  // namespace wesk
