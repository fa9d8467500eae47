#include "host/dial_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

namespace wesk::host {
namespace {

// The RPM gauge's two tables, as its module carries them.
constexpr Point main_centre{151, 151};
constexpr NonlinearityEntry main_table[] = {
    {.x = 151, .y = 36, .value = 0.0},   {.x = 205, .y = 49, .value = 10.0},  {.x = 245, .y = 86, .value = 20.0},
    {.x = 265, .y = 135, .value = 30.0}, {.x = 260, .y = 188, .value = 40.0}, {.x = 233, .y = 234, .value = 50.0},
    {.x = 188, .y = 261, .value = 60.0}, {.x = 134, .y = 265, .value = 70.0}, {.x = 84, .y = 246, .value = 80.0},
    {.x = 48, .y = 204, .value = 90.0},  {.x = 36, .y = 156, .value = 100.0}, {.x = 38, .y = 128, .value = 103.0},
};
constexpr Point vernier_centre{99, 89};
constexpr NonlinearityEntry vernier_table[] = {
    {.x = 100, .y = 123, .value = 0.0},
    {.x = 120, .y = 118, .value = 9.0},
};

double main_at(double value) { return dial_direction(main_table, std::size(main_table), main_centre, value); }
double vernier_at(double value) {
    return dial_direction(vernier_table, std::size(vernier_table), vernier_centre, value);
}

// Where the sub-dial's digit marks are printed: 0 at the bottom, 36 degrees apart clockwise.
int nearest_digit(double direction) {
    return static_cast<int>(std::lround(face_direction(direction - 180.0) / 36.0)) % 10;
}

TEST(DirectionTo, MeasuresClockwiseFromStraightUpWithYDown) {
    const struct {
        Point point;
        double degrees;
    } cases[] = {
        {{10, 0}, 0.0}, {{20, 10}, 90.0}, {{10, 20}, 180.0}, {{0, 10}, 270.0}, {{20, 0}, 45.0}, {{10, 10}, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(direction_to({10, 10}, c.point), c.degrees, 1e-12) << c.point.x << "," << c.point.y;
}

TEST(DialDirection, IsTheEntryDirectionAtEachEntryAndLinearBetween) {
    for (const auto& entry : main_table)
        EXPECT_NEAR(face_direction(main_at(entry.value)), direction_to(main_centre, {entry.x, entry.y}), 1e-9)
            << entry.value;
    // 57 percent lies seven tenths of the way from the 50 mark to the 60 mark.
    const double at50 = direction_to(main_centre, {233, 234});
    const double at60 = direction_to(main_centre, {188, 261});
    EXPECT_NEAR(main_at(57.0), at50 + 0.7 * (at60 - at50), 1e-9);
    EXPECT_NEAR(main_at(57.0), 153.6, 0.1);
}

TEST(DialDirection, TheMainNeedleSweepsClockwiseWithoutJumps) {
    double previous = main_at(0.0);
    for (double v = 0.5; v <= 103.0; v += 0.5) {
        const double now = main_at(v);
        EXPECT_GT(now, previous) << v;
        EXPECT_LT(now - previous, 3.0) << v;  // at most 4.7 degrees per percent
        previous = now;
    }
    EXPECT_NEAR(main_at(103.0) - main_at(0.0), 281.5, 0.1);
}

TEST(DialDirection, TheVernierStepsTheLongWayRound) {
    // 0 at 178.3 degrees, 9 at 144.1: 325.8 degrees clockwise, not 34.2 back.
    EXPECT_NEAR(vernier_at(0.0), 178.3, 0.05);
    EXPECT_NEAR(vernier_at(9.0) - vernier_at(0.0), 325.8, 0.05);
    EXPECT_NEAR(vernier_at(4.5) - vernier_at(0.0), 162.9, 0.05);
}

TEST(DialDirection, TheVernierShowsTheUnitsDigitWhileTheMainNeedleShowsTheTens) {
    const struct {
        double percent;
        int units;
    } cases[] = {{7.0, 7}, {17.0, 7}, {57.0, 7}, {33.0, 3}, {64.0, 4}, {81.0, 1}, {90.0, 0}, {95.0, 5}};
    for (const auto& c : cases) EXPECT_EQ(nearest_digit(vernier_at(c.percent)), c.units) << c.percent;
    // At 57 percent the main needle stands between the 50 and 60 marks.
    EXPECT_GT(face_direction(main_at(57.0)), direction_to(main_centre, {233, 234}));
    EXPECT_LT(face_direction(main_at(57.0)), direction_to(main_centre, {188, 261}));
}

TEST(DialDirection, ValuesPastTheLastEntryCarryOnAtItsStepsRate) {
    const double rate = (vernier_at(9.0) - vernier_at(0.0)) / 9.0;
    for (const double v : {10.0, 20.0, 57.0, 110.0, 1e6})
        EXPECT_NEAR(vernier_at(v), vernier_at(0.0) + v * rate, 1e-9 * v) << v;
    // The main table: the last step's 4.7 degrees per percent above 103.
    const double last_rate = (main_at(103.0) - main_at(100.0)) / 3.0;
    EXPECT_NEAR(main_at(110.0) - main_at(103.0), 7.0 * last_rate, 1e-9);
}

TEST(DialDirection, ValuesBelowTheFirstEntryRestOnIt) {
    // An airspeed below 0 is no high speed: the needle rests on the 0 mark,
    // where carrying on back along the first step would wrap it round past
    // the top of the scale.
    for (const double v : {0.0, -0.001, -5.0, -20.0, -1e10, -1e300, -1e308, -HUGE_VAL}) {
        EXPECT_DOUBLE_EQ(main_at(v), main_at(0.0)) << v;
        EXPECT_DOUBLE_EQ(vernier_at(v), vernier_at(0.0)) << v;
    }
}

TEST(DialDirection, FarBeyondTheLastEntryPointsAtItInEveryBuild) {
    // A million turns on, a turn can no longer be told in a double: the
    // needle points at the last entry rather than where rounding leaves it.
    for (const double v : {1e300, 1e308, HUGE_VAL}) {
        EXPECT_DOUBLE_EQ(vernier_at(v), vernier_at(9.0)) << v;
        EXPECT_DOUBLE_EQ(main_at(v), main_at(103.0)) << v;
    }
    EXPECT_GT(vernier_at(1e7), vernier_at(9.0) + 360.0 * 1000.0);
}

TEST(DialDirection, DegenerateTablesAndValues) {
    const NonlinearityEntry one[] = {{.x = 20, .y = 10, .value = 5.0}};
    EXPECT_DOUBLE_EQ(dial_direction(one, 1, {10, 10}, 100.0), 90.0);
    EXPECT_DOUBLE_EQ(dial_direction(nullptr, 0, {10, 10}, 1.0), 0.0);
    EXPECT_TRUE(std::isnan(main_at(NAN)));
    // Two entries with one value: the first up to it, the later one past it.
    const NonlinearityEntry equal[] = {{.x = 10, .y = 0, .value = 1.0}, {.x = 20, .y = 10, .value = 1.0}};
    EXPECT_DOUBLE_EQ(dial_direction(equal, 2, {10, 10}, 1.0), 0.0);
    EXPECT_DOUBLE_EQ(dial_direction(equal, 2, {10, 10}, 1.5), 90.0);
    EXPECT_DOUBLE_EQ(dial_direction(equal, 2, {10, 10}, 0.0), 0.0);
}

TEST(FaceDirection, ReducesToOneTurn) {
    const struct {
        double in;
        double out;
    } cases[] = {{0.0, 0.0}, {360.0, 0.0}, {725.0, 5.0}, {-90.0, 270.0}, {-1e-18, 0.0}, {359.5, 359.5}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(face_direction(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace wesk::host
