// The conversion family, member by member, at the values that matter:
// ordinary readings, the bounds themselves, just past them, NaN and the
// infinities. Run natively and, in the cross build, under Wine on the x87.
#include "frame/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tools/wesk-panel/check/checked_call.h"

namespace wesk {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct Case {
    const Conversion* member;
    double v;
    double expected;
};

std::uint64_t bits(double value) {
    std::uint64_t b;
    std::memcpy(&b, &value, sizeof b);
    return b;
}

const Case cases[] = {
    // oil pressure: psf / 144, a true division
    {&conversion::oil_pressure, 0.0, 0.0},
    {&conversion::oil_pressure, 7200.0, 50.0},
    {&conversion::oil_pressure, 14400.0, 100.0},
    {&conversion::oil_pressure, 1000.0, 6.944444444444445},
    {&conversion::oil_pressure, 20000.0, 100.0},
    {&conversion::oil_pressure, -1.0, 0.0},
    {&conversion::oil_pressure, nan, 0.0},
    {&conversion::oil_pressure, inf, 100.0},
    {&conversion::oil_pressure, -inf, 0.0},
    // oil temperature: Rankine - 459.67 - 32, times the double nearest 5/9
    {&conversion::oil_temp, 491.67, 0.0},
    {&conversion::oil_temp, 365.67, -70.0},
    {&conversion::oil_temp, 600.0, 60.18333333333333},
    {&conversion::oil_temp, 761.67, 149.99999999999997},
    {&conversion::oil_temp, 761.68, 150.0},
    {&conversion::oil_temp, 0.0, -70.0},
    {&conversion::oil_temp, nan, -70.0},
    {&conversion::oil_temp, inf, 150.0},
    {&conversion::oil_temp, -inf, -70.0},
    // turbine inlet temperature: the same steps, other bounds
    {&conversion::tit, 491.67, 0.0},
    {&conversion::tit, 2471.67, 1100.0},
    {&conversion::tit, 1000.0, 282.4055555555555},
    {&conversion::tit, 2471.68, 1100.0},
    {&conversion::tit, 400.0, 0.0},
    {&conversion::tit, nan, 0.0},
    {&conversion::tit, inf, 1100.0},
    {&conversion::tit, -inf, 0.0},
    // torque: v * 43
    {&conversion::torque, 1.0, 43.0},
    {&conversion::torque, 0.5, 21.5},
    {&conversion::torque, 1.5, 60.0},
    {&conversion::torque, 1.3953488372093024, 60.0},  // a product of exactly 60 passes
    {&conversion::torque, -0.1, 0.0},
    {&conversion::torque, nan, 0.0},
    {&conversion::torque, inf, 60.0},
    // gas generator RPM: unscaled
    {&conversion::rpm, 50.0, 50.0},
    {&conversion::rpm, 103.0, 103.0},
    {&conversion::rpm, 110.0, 103.0},
    {&conversion::rpm, -5.0, 0.0},
    {&conversion::rpm, nan, 0.0},
    {&conversion::rpm, inf, 103.0},
    // fuel: v * the double nearest 0.83
    {&conversion::fuel_c, 67.0, 55.61},
    {&conversion::fuel_c, 68.0, 56.0},
    {&conversion::fuel_f, 50.0, 41.5},
    {&conversion::fuel_f, 52.0, 43.0},
    {&conversion::fuel_f, 10.0, 8.299999999999999},
    {&conversion::fuel_r, 23.0, 19.09},
    {&conversion::fuel_r, 25.0, 20.0},
    {&conversion::fuel_r, 0.0, 0.0},
    {&conversion::fuel_r, -3.0, 0.0},
    {&conversion::fuel_r, nan, 0.0},
    {&conversion::fuel_c, inf, 56.0},
    {&conversion::fuel_f, -inf, 0.0},
    // airspeed: knots * 1.15, no lower bound
    {&conversion::asi, 0.0, 0.0},
    {&conversion::asi, 10.0, 11.5},
    {&conversion::asi, 40.0, 46.0},
    {&conversion::asi, 120.0, 138.0},
    {&conversion::asi, 160.0, 184.0},
    {&conversion::asi, 200.0, 220.0},
    {&conversion::asi, inf, 220.0},
    {&conversion::asi, -10.0, -11.5},
    {&conversion::asi, nan, nan},
    {&conversion::asi, -inf, -inf},
    // outside air temperature: v * 256
    {&conversion::oat, 0.0, 0.0},
    {&conversion::oat, 0.0390625, 10.0},
    {&conversion::oat, 0.1, 25.6},
    {&conversion::oat, 0.1953125, 50.0},
    {&conversion::oat, 0.2, 50.0},
    {&conversion::oat, 1.0, 50.0},
    {&conversion::oat, inf, 50.0},
    {&conversion::oat, -0.15625, -40.0},
    {&conversion::oat, -0.16, -40.0},
    {&conversion::oat, -1.0, -40.0},
    {&conversion::oat, -inf, -40.0},
    {&conversion::oat, nan, -40.0},
};

double from_bits(std::uint64_t b) {
    double value;
    std::memcpy(&value, &b, sizeof value);
    return value;
}

// Results in double's subnormal range, where an x87 at 53-bit precision
// rounds twice unless the arithmetic takes care; each of these came out one
// unit too far that way.
const Case subnormal_cases[] = {
    {&conversion::oil_pressure, from_bits(0x005ed5a806859a81), from_bits(0x00036d12ab642d9d)},
    {&conversion::fuel_f, from_bits(0x000dc8f042775a71), from_bits(0x000b7104db01c881)},
    {&conversion::asi, from_bits(0x000705073f90be80), from_bits(0x0008129522b34179)},
};

TEST(ConversionFamily, SubnormalResultsAreRoundedOnce) {
    const std::uint16_t original = panel_tool::x87_control_word();
    for (const Case& c : subnormal_cases) {
        for (std::uint16_t control :
             {panel_tool::x87_precision_24, panel_tool::x87_precision_53, panel_tool::x87_precision_64}) {
            SCOPED_TRACE(::testing::Message() << c.member->callback << " control 0x" << std::hex << control);
            panel_tool::set_x87_control_word(control);
            const double d = convert(*c.member, c.v);
            panel_tool::set_x87_control_word(original);
            EXPECT_EQ(bits(d), bits(c.expected)) << std::hexfloat << d << " expected " << c.expected;
        }
    }
}

TEST(ConversionFamily, EveryCaseUnderEveryX87Precision) {
    const std::uint16_t original = panel_tool::x87_control_word();
    for (const Case& c : cases) {
        for (std::uint16_t control :
             {panel_tool::x87_precision_24, panel_tool::x87_precision_53, panel_tool::x87_precision_64}) {
            SCOPED_TRACE(::testing::Message()
                         << c.member->callback << "(" << c.v << ") control 0x" << std::hex << control);
            panel_tool::set_x87_control_word(control);
            const double d = convert(*c.member, c.v);
            const std::uint16_t after = panel_tool::x87_control_word();
            panel_tool::set_x87_control_word(original);
            if (panel_tool::has_x87_control) {
                EXPECT_EQ(after, control);
            }
            if (std::isnan(c.expected))
                EXPECT_TRUE(std::isnan(d)) << d;
            else
                EXPECT_EQ(bits(d), bits(c.expected)) << d << " expected " << c.expected;
        }
    }
}

// The two temperature members differ in their last digit from the
// shortcuts a reader might be tempted by.
TEST(ConversionFamily, TemperatureStepsAreNotShortcuts) {
    EXPECT_NE(bits(convert(conversion::tit, 1000.0)), bits((1000.0 - 491.67) * 0.5555555555555556));
    EXPECT_NE(bits(convert(conversion::oil_temp, 600.0)), bits((600.0 - 459.67 - 32.0) / 1.8));
    EXPECT_NE(bits(convert(conversion::oil_pressure, 1000.0)), bits(1000.0 * (1.0 / 144.0)));
}

// Each member's bounds are the values of its dial's printed ends; a value
// equal to a bound passes, the next double beyond it is held.
TEST(ConversionFamily, BoundsAreStrict) {
    for (const Conversion* member : conversion_family) {
        SCOPED_TRACE(member->callback);
        // The member's bounds without its steps, so that d is the input itself.
        Conversion bare = *member;
        bare.step_count = 0;
        EXPECT_EQ(convert(bare, bare.hi), bare.hi);
        EXPECT_EQ(convert(bare, std::nextafter(bare.hi, inf)), bare.hi);
        if (bare.has_lo) {
            EXPECT_EQ(convert(bare, bare.lo), bare.lo);
            EXPECT_EQ(convert(bare, std::nextafter(bare.lo, -inf)), bare.lo);
        } else {
            EXPECT_EQ(convert(bare, -1e300), -1e300);
        }
    }
}

}  // namespace
}  // namespace wesk
