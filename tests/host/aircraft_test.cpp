/*
 * Drives an Aircraft from outside and checks what it holds afterwards: a test sets a variable by
 * name or id, sends an event through perform, then reads the value back by id. An unknown id reads
 * as nullopt, and an unknown name, id or event is answered with false. Values stay from one call
 * to the next, so cases that depend on a starting value build a fresh Aircraft.
 */
#include "host/aircraft.h"

#include <gtest/gtest.h>

#include <cmath>

namespace wesk::host {
namespace {

TEST(Aircraft, KeepsEveryVariableTheGaugesReadByIdAndByName) {
    const std::uint32_t read_by_gauges[] = {418, 416, 631, 629, 624, 303, 304, 305, 307, 61, 350, 328};
    Aircraft aircraft;
    for (const auto id : read_by_gauges) {
        const auto* variable = find_variable(id);
        ASSERT_NE(variable, nullptr) << id;
        EXPECT_EQ(find_variable(variable->name), variable);
        EXPECT_TRUE(aircraft.set(variable->name, 2.0));
        EXPECT_EQ(aircraft.value(id), 2.0) << variable->name;
    }
    // Each of the twelve ids was found above, so equal sizes mean the table has no variable that
    // this list leaves out.
    EXPECT_EQ(aircraft_variables().size(), std::size(read_by_gauges));
    EXPECT_FALSE(aircraft.set(999, 1.0));
    EXPECT_FALSE(aircraft.set("no_such_variable", 1.0));
    EXPECT_EQ(aircraft.value(999), std::nullopt);
}

TEST(Aircraft, StartsAtRestWithTheFuelOnCentreAndAirAt15Celsius) {
    Aircraft aircraft;
    EXPECT_EQ(aircraft.value(307), 3.0);
    EXPECT_DOUBLE_EQ(*aircraft.value(416), 518.67);
    EXPECT_DOUBLE_EQ(*aircraft.value(350) * 256.0, 15.0);
    EXPECT_EQ(aircraft.value(328), 0.0);
}

TEST(Aircraft, TheSelectionWordIsAnInteger) {
    // The fraction is dropped, and a number outside an unsigned 32-bit word goes to the nearer
    // end: -1 to 0, 1e12 to 4294967295. NaN gives 0.
    const struct {
        double in;
        double kept;
    } cases[] = {{2.9, 2.0}, {-1.0, 0.0}, {NAN, 0.0}, {1e12, 4294967295.0}, {6.0, 6.0}};
    Aircraft aircraft;
    for (const auto& c : cases) {
        aircraft.set("fuel_selector", c.in);
        EXPECT_EQ(aircraft.value(307), c.kept) << c.in;
    }
}

TEST(Aircraft, FlapsEventsMoveTheHandleOneNotch) {
    // Notches are 4096 apart, from 0 to 16384. A handle between two goes to the next one in the
    // event's direction: 5000 gives 8192 down and 4096 up. A value out of range counts as the
    // nearer end, so 20000 moves up from 16384 to 12288.
    const struct {
        double from;
        std::uint32_t event;
        double to;
    } cases[] = {
        {0, event_flaps_down, 4096},      {4096, event_flaps_down, 8192}, {12288, event_flaps_down, 16384},
        {16384, event_flaps_down, 16384}, {16384, event_flaps_up, 12288}, {4096, event_flaps_up, 0},
        {0, event_flaps_up, 0},           {5000, event_flaps_down, 8192}, {5000, event_flaps_up, 4096},
        {20000, event_flaps_up, 12288},   {-300, event_flaps_down, 4096}, {NAN, event_flaps_down, 4096},
    };
    for (const auto& c : cases) {
        Aircraft aircraft;
        aircraft.set("flaps", c.from);
        EXPECT_TRUE(aircraft.perform(c.event, 0));
        EXPECT_EQ(aircraft.value(328), c.to) << c.from << " event " << std::hex << c.event;
    }
    // Five notches from CRUISE to FULL.
    Aircraft aircraft;
    for (int i = 0; i < 6; ++i) aircraft.perform(event_flaps_down, 0);
    EXPECT_EQ(aircraft.value(328), 16384.0);
}

TEST(Aircraft, SelectorEventsSetTheSelectionWord) {
    const struct {
        std::uint32_t event;
        double word;
    } cases[] = {{0x101A3, 0}, {0x101A5, 2}, {0x101A6, 3}, {0x101A9, 6}};
    for (const auto& c : cases) {
        Aircraft aircraft;
        // No case expects 1. The starting value is 3, so without this line the 0x101A6 case would
        // pass even if the event did nothing.
        aircraft.set("fuel_selector", 1);
        EXPECT_TRUE(aircraft.perform(c.event, 0));
        EXPECT_EQ(aircraft.value(307), c.word);
    }
}

TEST(Aircraft, AnUnknownEventChangesNothing) {
    Aircraft aircraft;
    Aircraft untouched;
    EXPECT_FALSE(aircraft.perform(0x101A4, 0));
    EXPECT_FALSE(aircraft.perform(0, 0));
    for (const auto& v : aircraft_variables()) EXPECT_EQ(aircraft.value(v.id), untouched.value(v.id)) << v.name;
}

}  // namespace
}  // namespace wesk::host
