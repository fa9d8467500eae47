#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "host/dial_geometry.h"
#include "host/module_view_of.h"
#include "host/panel_config.h"
#include "host/panel_host.h"
#include "tests/host/support/module_fixture.h"

namespace wesk::host {
namespace {

using test::FakeModule;
using test::load_module;

constexpr Rgba panel_colour{.r = 10, .g = 20, .b = 30, .a = 255};
constexpr Rgba grey{.r = 100, .g = 100, .b = 100, .a = 255};
constexpr Rgba white{.r = 255, .g = 255, .b = 255, .a = 255};
constexpr Rgba red{.r = 255, .g = 0, .b = 0, .a = 255};
constexpr Rgba green{.r = 0, .g = 255, .b = 0, .a = 255};
constexpr Rgba blue{.r = 0, .g = 0, .b = 255, .a = 255};

const ElementTrace& trace_of(const Panel& panel, std::size_t gauge, std::size_t element) {
    for (const auto& e : panel.report().elements)
        if (e.gauge == gauge && e.element == element) return e;
    ADD_FAILURE() << "no trace of element " << element;
    static ElementTrace none;
    return none;
}

// The tests' own gauge on a panel, at its own size or another.
struct FakePanel {
    explicit FakePanel(void (*change)(FakeModule&) = nullptr) {
        if (change != nullptr) change(fake);
        const PanelRect place = {.x = 5, .y = 5, .width = 0, .height = 0};
        panel.set_background(panel_colour);
        ModuleProblem problem;
        EXPECT_TRUE(panel.add(fake.view(), place, problem)) << problem.message;
        std::vector<ModuleProblem> problems;
        panel.install(problems);
        EXPECT_TRUE(problems.empty());
    }
    const ElementTrace& needle() const { return trace_of(panel, 0, 1); }
    const ElementTrace& lever() const { return trace_of(panel, 0, 2); }
    const ElementTrace& light() const { return trace_of(panel, 0, 3); }

    FakeModule fake;
    Aircraft aircraft;
    Panel panel{aircraft, {.width = 60, .height = 50}};
};

TEST(Panel, InstallHandsTheRootItsImageRecordWithTheSize) {
    FakePanel p;
    ASSERT_NE(p.fake.background.image, nullptr);
    std::int32_t size[2];
    std::memcpy(size, static_cast<const std::byte*>(p.fake.background.image) + 4, sizeof size);
    EXPECT_EQ(size[0], 40);
    EXPECT_EQ(size[1], 30);
    EXPECT_EQ(p.fake.imports.services != nullptr, true);
}

TEST(Panel, DrawsTheTreeInOrderWithTransparentBlack) {
    FakePanel p;
    p.aircraft.set("oil_pressure", 10.0);  // the needle points right
    p.panel.update();
    const Image& picture = p.panel.draw();
    EXPECT_EQ(picture.rgba(2, 2), panel_colour);    // outside the gauge
    EXPECT_EQ(picture.rgba(5 + 10, 5 + 25), grey);  // the background
    EXPECT_EQ(picture.rgba(5 + 3, 5 + 3), red);     // the lever at (2, 2)
    EXPECT_EQ(picture.rgba(5 + 35, 5 + 3), blue);   // the light: word 3 held to its last image, 1
    // The needle's white row runs from the pivot at (20, 15) to the right;
    // its black rows are left out, so the background shows above it.
    EXPECT_EQ(picture.rgba(5 + 24, 5 + 15), white);
    EXPECT_EQ(picture.rgba(5 + 24, 5 + 13), grey);
    EXPECT_EQ(picture.rgba(5 + 16, 5 + 15), grey);  // nothing left of the pivot's tail
}

TEST(Panel, TheNeedleBitmapTurnsAboutItsPivotToItsDirection) {
    // The white row runs 7 pixels on from the pivot: up, right, down, and
    // halfway between up and right; nothing of it lies behind the pivot.
    const struct {
        double value;
        int x, y;
        int empty_x, empty_y;  // the opposite side of the pivot
    } cases[] = {{0, 20, 10, 20, 20}, {10, 25, 15, 15, 15}, {20, 20, 20, 20, 10}, {5, 24, 11, 16, 19}};
    for (const auto& c : cases) {
        FakePanel p;
        p.aircraft.set("oil_pressure", c.value);
        p.panel.update();
        const Image& picture = p.panel.draw();
        // Along the axes the samples fall on pixel centres; on the diagonal the filter blends.
        const Rgba on = picture.rgba(5 + c.x, 5 + c.y);
        EXPECT_TRUE(on.r > 200 && on.g > 200 && on.b > 200) << c.value;
        EXPECT_EQ(picture.rgba(5 + c.empty_x, 5 + c.empty_y), grey) << c.value;
    }
}

double work_double(const std::uint32_t* words) {
    double value;
    std::memcpy(&value, words, sizeof value);
    return value;
}

// The host writes every work field the format gives it, as a real host may,
// and reads back what it keeps there (docs/host.md).
TEST(Panel, TheHostKeepsItsStateInTheModulesWorkFields) {
    FakePanel p;
    p.aircraft.set("oil_pressure", 10.0);
    p.panel.update();
    p.panel.update();
    const auto& fake = p.fake;
    EXPECT_EQ(fake.header.host_words[0], 1u);  // the first gauge on the panel
    EXPECT_EQ(fake.header.host_words[1], 2u);  // two updates
    EXPECT_EQ(fake.background.work[0], 40u);
    EXPECT_EQ(fake.background.work[1], 30u);
    EXPECT_EQ(fake.background.work[2], 1u);
    EXPECT_EQ(fake.needle.header.previous, &fake.background.header);
    EXPECT_EQ(fake.lever.header.previous, &fake.needle.header);
    EXPECT_EQ(fake.background.header.previous, nullptr);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(work_double(fake.table[i].work),
                  direction_to(fake.needle.header.position, {fake.table[i].x, fake.table[i].y}))
            << "entry " << i;
    }
    EXPECT_DOUBLE_EQ(work_double(fake.needle.work), p.needle().needle_angle);
    EXPECT_EQ(work_double(fake.needle.work + 2), 10.0);
    EXPECT_EQ(fake.needle.work[4], 1u);
    EXPECT_EQ(fake.needle.variable.value, 10.0);
    EXPECT_EQ(fake.needle.variable.type, 1u);  // a double
    EXPECT_NE(fake.needle.variable.pointer, nullptr);
    EXPECT_EQ(fake.light.variable.type, 2u);  // 307: a 32-bit word
}

// Where each element stands, as the host writes it into the element's
// `previous_position` for the module: its position, plus a slider's offsets
// rounded to the nearest pixel, halves away from zero, as the lever is drawn.
TEST(Panel, TheHostWritesWhereEachElementStandsRounded) {
    FakePanel p;
    const struct {
        double flaps;
        int x;  // previous_position.x: the lever at 2, plus flaps / 1024 rounded
    } cases[] = {{0, 2}, {511, 2}, {512, 3}, {1535, 3}, {1536, 4}, {-512, 2}, {-1536, 1}, {-2560, -1}, {-2048, 0}};
    for (const auto& c : cases) {
        p.aircraft.set("flaps", c.flaps);
        p.aircraft.set("oil_pressure", c.flaps > 0 ? c.flaps / 100 : 0);
        p.panel.update();
        EXPECT_EQ(p.fake.lever.header.previous_position.x, c.x) << c.flaps;
        EXPECT_EQ(p.fake.lever.header.previous_position.y, 2) << c.flaps;
        EXPECT_EQ(work_double(p.fake.lever.work), c.flaps / 1024.0) << c.flaps;  // the offset itself, unrounded
        // The elements that do not slide stand at their positions.
        EXPECT_EQ(p.fake.needle.header.previous_position.x, 20);
        EXPECT_EQ(p.fake.needle.header.previous_position.y, 15);
        EXPECT_EQ(p.fake.light.header.previous_position.x, 34);
        EXPECT_EQ(p.fake.background.header.previous_position.x, 0);
        p.panel.draw();
        // Drawn where the module is told it stands (the gauge's own pixels from 0).
        if (c.x >= 0) {
            EXPECT_EQ(p.panel.picture().rgba(5 + c.x, 5 + 2), red) << c.flaps;
        }
    }
}

// A module's code may write over its own records once they are checked (a
// stray write, a module gone wrong): the host follows only the tables,
// lists and counts it checked, and reads the values afresh.
TEST(Panel, WhatAModuleWritesOverItsRecordsLaterIsNotFollowed) {
    FakePanel p;
    p.aircraft.set("oil_pressure", 10.0);
    p.aircraft.set("fuel_selector", 1);
    p.panel.update();
    const double settled = p.needle().needle_angle;
    auto& fake = p.fake;
    const std::uintptr_t wild = UINTPTR_MAX / 2 + 4096;  // no user memory
    fake.needle.nonlinearity = reinterpret_cast<NonlinearityEntry*>(wild);
    fake.needle.nonlinearity_count = 1u << 30;
    fake.needle.header.failures = reinterpret_cast<const FailureList*>(wild);
    fake.light.image_count = 1 << 30;
    fake.background.header.children = reinterpret_cast<ElementHeader**>(wild);
    fake.name[sizeof fake.name - 1] = 'X';
    fake.header.name = reinterpret_cast<const char*>(wild);
    p.aircraft.set("fuel_selector", 4000);
    for (int i = 0; i < 3; ++i) p.panel.update();
    p.panel.draw();
    EXPECT_EQ(p.needle().needle_angle, settled);  // still by its checked table
    EXPECT_EQ(p.light().icon_image, 1);           // held within its two images
    EXPECT_EQ(p.panel.failure_keys(), std::set<std::uint32_t>{20});
    EXPECT_EQ(p.panel.gauge_name(0), "Fake_Gauge");
    EXPECT_EQ(p.panel.refusal(), nullptr);
    p.panel.shut_down();
}

// The routines and callbacks are read from the records as each is called,
// and one that no longer lies in the module's code is not called: the gauge
// is refused, naming it.
TEST(Panel, ARoutineOrCallbackMovedOutOfTheModulesCodeIsNotCalled) {
    const struct {
        const char* what;
        void (*move)(FakeModule&, std::uintptr_t outside);
        const char* said;
    } cases[] = {
        {"update", [](FakeModule& f, std::uintptr_t a) { f.header.update = reinterpret_cast<LifecycleRoutine>(a); },
         "its update routine now lies outside the module's code"},
        {"draw", [](FakeModule& f, std::uintptr_t a) { f.header.draw = reinterpret_cast<LifecycleRoutine>(a); },
         "its draw routine now lies outside the module's code"},
        {"kill", [](FakeModule& f, std::uintptr_t) { f.header.kill = nullptr; }, "its kill routine is now null"},
        {"a needle's callback",
         [](FakeModule& f, std::uintptr_t a) { f.needle.callback = reinterpret_cast<ValueCallback>(a); },
         "needle 2 (resource 0x1200)'s callback now lies outside the module's code"},
        {"a slider's y callback",
         [](FakeModule& f, std::uintptr_t a) { f.lever.y_callback = reinterpret_cast<ValueCallback>(a); },
         "slider 3 (resource 0x2000)'s y callback now lies outside the module's code"},
    };
    for (const auto& c : cases) {
        FakeModule fake;
        Aircraft aircraft;
        Panel panel{aircraft, {.width = 60, .height = 50}};
        ModuleView view = fake.view();
        // Its code: the fake's routines, wherever the test program holds
        // them, in the lower half of the address space; the upper half is
        // no code of a user program.
        const std::uintptr_t half = UINTPTR_MAX / 2 + 1;
        view.code_ranges = {
            std::span<const std::byte>(reinterpret_cast<const std::byte*>(std::uintptr_t{4096}), half - 8192)};
        ModuleProblem problem;
        ASSERT_TRUE(panel.add(view, {}, problem)) << problem.message;
        std::vector<ModuleProblem> problems;
        panel.install(problems);
        panel.update();
        ASSERT_EQ(panel.refusal(), nullptr) << c.what;
        c.move(fake, half + 4096);  // past the code: called, it would crash
        panel.update();
        panel.draw();
        panel.shut_down();
        ASSERT_NE(panel.refusal(), nullptr) << c.what;
        EXPECT_EQ(panel.refusal()->check, ModuleCheck::routine_outside) << c.what;
        EXPECT_NE(panel.refusal()->message.find(c.said), std::string::npos) << panel.refusal()->message;
    }
}

// What the host reads back: a needle turns from the direction in its work
// area toward the direction its table's work slots give, not its points.
TEST(Panel, TheHostTurnsNeedlesByWhatItsWorkFieldsHold) {
    FakePanel p;
    p.panel.update();
    const double moved_on = 30.0;
    std::memcpy(p.fake.needle.work, &moved_on, sizeof moved_on);
    p.panel.update();
    EXPECT_NEAR(p.needle().needle_angle, 24.0, 1e-9);  // back toward 0 from 30, 6 degrees an update
    // Entry 0's cached direction turned a quarter: value 0 now points there.
    const double quarter = 90.0;
    std::memcpy(p.fake.table[0].work, &quarter, sizeof quarter);
    std::memset(p.fake.needle.work, 0, sizeof p.fake.needle.work);  // set afresh: straight to it
    p.panel.update();
    EXPECT_NEAR(p.needle().needle_angle, 90.0, 1e-9);
}

TEST(Panel, NeedlesTurnAtMostTheirRatePerUpdateAfterTheFirst) {
    FakePanel p;
    p.panel.update();
    EXPECT_DOUBLE_EQ(p.needle().needle_angle, 0.0);  // straight on its direction at first
    p.aircraft.set("oil_pressure", 10.0);            // 90 degrees: fifteen updates at 6
    std::vector<double> angles;
    for (int i = 0; i < 16; ++i) {
        p.panel.update();
        angles.push_back(p.needle().needle_angle);
    }
    for (int i = 0; i < 15; ++i) EXPECT_NEAR(angles[i], 6.0 * (i + 1), 1e-9) << i;
    EXPECT_NEAR(angles[15], 90.0, 1e-9);
    p.aircraft.set("oil_pressure", 9.5);  // 4.5 degrees back: in one update
    p.panel.update();
    EXPECT_NEAR(p.needle().needle_angle, 85.5, 1e-9);
    EXPECT_EQ(p.needle().display_value, 9.5);  // no callback: the raw value
}

// The fake's table carries on past its last entry at 9 degrees a unit, so
// a value far off asks for more than a turn: the needle drops the whole
// turns and slews what is left, the same way round, 6 degrees an update.
TEST(Panel, ANeedleDropsWholeTurnsFromItsWayAndSlewsTheRest) {
    const struct {
        double from;  // where the first update puts it, 9 degrees a unit
        double value;
        double rest;  // what it turns, 9 degrees a unit less the whole turns dropped
        int updates;  // to get there, 6 degrees each but the last
    } cases[] = {
        {0, 10, 90, 15},    // within a turn: all of it
        {0, 40, 360, 60},   // exactly a turn is not longer than one: all of it
        {0, 41, 9, 2},      // a turn and 9 degrees: the 9
        {0, 75, 315, 53},   // a turn and 315 degrees: the 315, clockwise, not 45 back
        {0, 100, 180, 30},  // two turns and 180 degrees
        {100, 55, -45, 8},  // a turn and 45 degrees back: the 45, back
    };
    // The turn from one face direction to another, in [-180, 180).
    const auto turn = [](double from, double to) { return face_direction(to - from + 180.0) - 180.0; };
    for (const auto& c : cases) {
        FakePanel p;
        p.aircraft.set("oil_pressure", c.from);
        p.panel.update();
        p.aircraft.set("oil_pressure", c.value);
        double turned = 0;
        double previous = p.needle().needle_angle;
        for (int i = 0; i < c.updates; ++i) {
            p.panel.update();
            const double step = turn(previous, p.needle().needle_angle);
            if (i + 1 < c.updates) {
                EXPECT_NEAR(step, c.rest > 0 ? 6.0 : -6.0, 1e-9) << c.value << ", update " << i;
            }
            turned += step;
            previous = p.needle().needle_angle;
        }
        EXPECT_NEAR(turned, c.rest, 1e-9) << c.value;
        EXPECT_NEAR(turn(previous, 9.0 * c.value), 0.0, 1e-9) << c.value;
        p.panel.update();  // and there it stays
        EXPECT_EQ(p.needle().needle_angle, previous) << c.value;
    }
}

// A counter's table takes a step of more than half a turn: the fake's
// table made into one, 0 straight up and 30 at nine o'clock, 270 degrees
// clockwise, 9 degrees a unit, with the vernier's 3 degrees an update.
// Each update it closes a sixth of its way, at least its 3 degrees and at
// most ten times that; the whole turns of a way are dropped first, as for
// any needle. The fake's own needle (its table's steps a quarter turn)
// keeps to its 6 degrees however long the way.
TEST(Panel, ACounterClosesASixthOfItsWayEachUpdateWithinItsRateAndTenTimesIt) {
    const auto counter = [](FakeModule& f) {
        f.table[1] = {.x = 10, .y = 15, .value = 30.0};
        f.needle.nonlinearity_count = 2;
        f.needle.max_degrees_per_tick = 3;
    };
    const struct {
        bool counts;
        double from;  // where the first update puts it, 9 degrees a unit
        double value;
        std::vector<double> steps;  // the first updates' turns
        int updates;                // until it stands on its direction
    } cases[] = {
        {true, 0, 10, {15.0, 12.5, 125.0 / 12}, 15},  // 90 degrees: a sixth of what is left each time
        {true, 0, 1, {3.0, 3.0, 3.0}, 3},             // 9: at its 3, never slower
        {true, 0, 35, {30.0, 30.0}, 24},              // 315: ten times its 3, not 52.5
        {true, 0, 75, {30.0, 30.0}, 24},              // two turns and 315: the 315, clockwise
        {true, 80, 40.5, {-30.0, -30.0}, 25},         // 355.5 back: back
        {false, 0, 10, {6.0, 6.0, 6.0}, 15},          // a plain needle: 6 an update
        {false, 0, 35, {6.0, 6.0, 6.0}, 53},          // 315 degrees: 6 an update
    };
    const auto turn = [](double from, double to) { return face_direction(to - from + 180.0) - 180.0; };
    for (const auto& c : cases) {
        FakePanel p(c.counts ? +counter : nullptr);
        p.aircraft.set("oil_pressure", c.from);
        p.panel.update();
        ASSERT_NEAR(p.needle().needle_angle, face_direction(9.0 * c.from), 1e-9);
        p.aircraft.set("oil_pressure", c.value);
        std::vector<double> steps;
        double previous = p.needle().needle_angle;
        for (int i = 0; i < 100; ++i) {
            p.panel.update();
            const double step = turn(previous, p.needle().needle_angle);
            if (step == 0.0) break;
            steps.push_back(step);
            previous = p.needle().needle_angle;
        }
        for (std::size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_NEAR(steps.at(i), c.steps[i], 1e-9) << c.value << ", update " << i;
        // Never faster than ten times its rate, never slower than it but
        // for the last step, always the same way round.
        const double rate = c.counts ? 3.0 : 6.0;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            EXPECT_LE(std::fabs(steps[i]), 10.0 * rate + 1e-9) << c.value << ", update " << i;
            if (i + 1 < steps.size()) {
                EXPECT_GE(std::fabs(steps[i]), rate - 1e-9) << c.value << ", update " << i;
            }
            EXPECT_EQ(steps[i] > 0, c.value > c.from) << c.value << ", update " << i;
        }
        EXPECT_EQ(static_cast<int>(steps.size()), c.updates) << c.value;
        EXPECT_NEAR(turn(previous, 9.0 * c.value), 0.0, 1e-9) << c.value << ": it stopped short";
    }
}

TEST(Panel, ANeedleStopsWhileItsFailureIsActive) {
    FakePanel p;
    p.panel.update();
    p.panel.fail(20);
    p.aircraft.set("oil_pressure", 10.0);
    for (int i = 0; i < 5; ++i) p.panel.update();
    EXPECT_DOUBLE_EQ(p.needle().needle_angle, 0.0);
    EXPECT_TRUE(p.needle().frozen);
    EXPECT_EQ(p.needle().display_value, 10.0);  // still refreshed
    p.panel.fail(3);                            // another key changes nothing
    p.panel.clear_failure(20);
    p.panel.update();
    EXPECT_NEAR(p.needle().needle_angle, 6.0, 1e-9);
    EXPECT_FALSE(p.needle().frozen);
}

// A needle held before its first update has never stood anywhere: it takes
// its value's direction at once (no slew from straight up) and is held
// there, whatever the value does next, until the failure clears.
TEST(Panel, ANeedleHeldBeforeItsFirstUpdateStandsAtItsValueFirst) {
    const struct {
        double first;  // its value at the first update
        double later;  // its value while the failure stays
        double held;   // where it stands meanwhile
    } cases[] = {
        {10, 0, 90},    // right, not up
        {20, 10, 180},  // down, farther than one update's slew
        {0, 20, 0},     // up because its value says so
        {-5, 5, 0},     // below its first entry it rests on it
    };
    for (const auto& c : cases) {
        FakePanel p;
        p.panel.fail(20);
        p.aircraft.set("oil_pressure", c.first);
        p.panel.update();
        EXPECT_NEAR(p.needle().needle_angle, face_direction(c.held), 1e-9) << c.first;
        EXPECT_TRUE(p.needle().frozen) << c.first;
        p.aircraft.set("oil_pressure", c.later);
        for (int i = 0; i < 3; ++i) p.panel.update();
        EXPECT_NEAR(p.needle().needle_angle, face_direction(c.held), 1e-9) << c.first;
        EXPECT_EQ(p.needle().display_value, c.later) << c.first;
        p.panel.clear_failure(20);
        p.panel.update();  // and it slews on from there
        const double way = 9.0 * c.later - c.held;
        EXPECT_NEAR(p.needle().needle_angle, face_direction(c.held + (way > 0 ? 6.0 : -6.0)), 1e-9) << c.first;
    }
}

TEST(Panel, AFailureWithAnotherActionChangesNothing) {
    FakePanel p;
    p.fake.failures.entry.action = 1;
    p.panel.update();
    p.panel.fail(20);
    p.aircraft.set("oil_pressure", 10.0);
    p.panel.update();
    EXPECT_NEAR(p.needle().needle_angle, 6.0, 1e-9);
}

TEST(Panel, SlidersMoveByValueTimesScaleAndIconsHoldTheirIndex) {
    FakePanel p;
    const struct {
        double flaps;
        int x;
    } lever_cases[] = {{0, 0}, {1024, 1}, {16384, 16}, {-2048, -2}, {1535, 1}, {1536, 2}};
    for (const auto& c : lever_cases) {
        p.aircraft.set("flaps", c.flaps);
        p.panel.update();
        EXPECT_EQ(p.lever().slider_x, c.x) << c.flaps;
        EXPECT_EQ(p.lever().slider_y, 0);
        // What the host writes for the module: where the lever stands, its
        // offset rounded (1536 is 1.5 pixels: 4, not 3).
        EXPECT_EQ(p.fake.lever.header.previous_position.x, 2 + c.x) << c.flaps;
        EXPECT_EQ(p.fake.lever.header.previous_position.y, 2) << c.flaps;
        p.panel.draw();
        EXPECT_EQ(p.panel.picture().rgba(5 + 2 + c.x, 5 + 2), red) << c.flaps;
    }
    const struct {
        double word;
        int image;
    } icon_cases[] = {{0, 0}, {1, 1}, {3, 1}, {4294967295.0, 1}};
    for (const auto& c : icon_cases) {
        p.aircraft.set("fuel_selector", c.word);
        p.panel.update();
        EXPECT_EQ(p.light().icon_image, c.image) << c.word;
        EXPECT_EQ(p.light().display_value, c.word);  // the integer from the low half
        std::uint32_t halves[2];
        std::memcpy(halves, &p.fake.light.variable.value, sizeof halves);
        EXPECT_EQ(halves[0], static_cast<std::uint32_t>(c.word));
        EXPECT_EQ(halves[1], 0u);
        p.panel.draw();
        EXPECT_EQ(p.panel.picture().rgba(5 + 35, 5 + 3), c.image == 0 ? green : blue) << c.word;
    }
}

TEST(Panel, MovingPartsLeaveNoTrace) {
    FakePanel p;
    p.panel.update();
    p.panel.draw();
    const Image first = p.panel.picture();
    for (const double flaps : {8192.0, 3000.0, 0.0}) {
        p.aircraft.set("flaps", flaps);
        p.aircraft.set("oil_pressure", flaps / 500.0);
        for (int i = 0; i < 20; ++i) {
            p.panel.update();
            p.panel.draw();
        }
    }
    EXPECT_EQ(p.panel.picture().pixels, first.pixels);
}

TEST(Panel, AMovingElementWithoutEraseLeavesItsOldPictureBehind) {
    FakePanel p([](FakeModule& f) { f.lever.header.image_flags = image_flag_transparent; });
    p.panel.update();
    p.panel.draw();
    p.aircraft.set("flaps", 4096.0);  // 4 pixels right
    p.panel.update();
    p.panel.draw();
    EXPECT_EQ(p.panel.picture().rgba(5 + 2, 5 + 2), red);
    EXPECT_EQ(p.panel.picture().rgba(5 + 6, 5 + 2), red);
}

// At night the lit needle is in the panel lights, turned down to 0.75 of
// each channel; the unlit background and lever, and the panel beneath, in
// the flood light at 0.6. Full panel lights show the needle as by day.
TEST(Panel, AtNightTheLitIsInThePanelLightsAndTheRestInTheDimmerFloodLight) {
    {
        FakePanel p;
        p.aircraft.set("oil_pressure", 10.0);
        p.panel.update();
        p.panel.set_night(true);
        const Image& night = p.panel.draw();
        EXPECT_EQ(night.rgba(5 + 10, 5 + 25), (Rgba{60, 60, 60, 255}));     // the background: 0x0001, not lit
        EXPECT_EQ(night.rgba(5 + 24, 5 + 15), (Rgba{191, 191, 191, 255}));  // the needle: 0x4003, lit
        EXPECT_EQ(night.rgba(5 + 3, 5 + 3), (Rgba{153, 0, 0, 255}));        // the lever: 0x0003
        EXPECT_EQ(night.rgba(2, 2), (Rgba{6, 12, 18, 255}));  // the panel under the gauges is not lit either
        p.panel.set_night(false);
        EXPECT_EQ(p.panel.draw().rgba(5 + 10, 5 + 25), grey);
        EXPECT_EQ(p.panel.picture().rgba(2, 2), panel_colour);
    }
    FakePanel full;
    full.panel.set_panel_lights(1.0);
    full.aircraft.set("oil_pressure", 10.0);
    full.panel.update();
    full.panel.set_night(true);
    EXPECT_EQ(full.panel.draw().rgba(5 + 24, 5 + 15), white);
    EXPECT_EQ(full.panel.picture().rgba(5 + 10, 5 + 25), (Rgba{60, 60, 60, 255}));
}

TEST(Panel, ClickZonesAndHelpFollowTheGaugesPlaceAndSize) {
    // The 40 × 30 gauge drawn at twice its size: its zone (0, 20, 10, 10)
    // covers panel pixels 5 to 24 across and 45 to 64 down.
    FakeModule fake;
    Aircraft aircraft;
    Panel panel(aircraft, {.width = 100, .height = 80});
    ModuleProblem problem;
    ASSERT_TRUE(panel.add(fake.view(), {.x = 5, .y = 5, .width = 80, .height = 60}, problem));
    std::vector<ModuleProblem> problems;
    panel.install(problems);
    const struct {
        int x, y;
        bool over, sends;
    } cases[] = {
        {5, 45, true, true},   {24, 64, true, true},   {25, 45, true, false}, {5, 44, true, false},
        {84, 64, true, false}, {85, 45, false, false}, {4, 45, false, false},
    };
    for (const auto& c : cases) {
        const PointerInfo info = panel.pointer_info(c.x, c.y);
        EXPECT_EQ(info.over_gauge, c.over) << c.x << "," << c.y;
        EXPECT_EQ(info.help, c.over ? "Oil Pressure (PSI)" : "") << c.x << "," << c.y;
        EXPECT_EQ(info.cursor, c.sends ? cursor_hand : cursor_none) << c.x << "," << c.y;
        const double flaps = *aircraft.value(328);
        const auto event = panel.click(c.x, c.y);
        EXPECT_EQ(event.has_value(), c.sends) << c.x << "," << c.y;
        EXPECT_EQ(*aircraft.value(328), c.sends ? flaps + 4096 : flaps) << c.x << "," << c.y;
        if (event) {
            EXPECT_EQ(event->event_id, 0x100DEu);
            EXPECT_TRUE(event->from_click);
        }
    }
    panel.update();
    EXPECT_EQ(panel.report().events.size(), 2u);
}

TEST(Panel, AZoneWithoutTheClickBitAndUnregisteredAreasAreDead) {
    {
        FakePanel without_bit([](FakeModule& f) { f.areas[1].trigger_flags = 0; });
        EXPECT_FALSE(without_bit.panel.click(5 + 2, 5 + 22));
        EXPECT_EQ(without_bit.panel.pointer_info(5 + 2, 5 + 22).cursor, cursor_hand);
    }
    FakePanel p;
    EXPECT_TRUE(p.panel.click(5 + 2, 5 + 22));
    p.fake.header.kill();  // unregisters the areas
    EXPECT_FALSE(p.panel.click(5 + 2, 5 + 22));
    EXPECT_EQ(p.panel.pointer_info(5 + 2, 5 + 22).help, "");
}

FakeModule* fake_calling = nullptr;

TEST(Panel, UnsupportedServicesAndUnknownEventsAreReportedAndAnswered0) {
    FakePanel p;
    fake_calling = &p.fake;
    // The gauge's own update calls slots no gauge uses, passes an element
    // that is no gauge's root, and sends an event nobody knows.
    p.fake.header.update = []() WESK_CALL {
        using Answering = std::uint32_t(WESK_CALL*)();
        const auto* slots = reinterpret_cast<const Answering*>(fake_calling->imports.services);
        EXPECT_EQ(slots[0x78 / 4](), 0u);
        EXPECT_EQ(slots[0xFC / 4](), 0u);
        fake_calling->imports.services->UpdateElements(&fake_calling->needle.header);
        EXPECT_EQ(fake_calling->imports.services->SendEvent(0x12345, 0), 0u);
    };
    p.panel.update();
    p.panel.update();  // the same again is not noted again
    const std::vector<std::string> expected = {
        "Fake_Gauge: called the unsupported service at offset 0x78",
        "Fake_Gauge: called the unsupported service at offset 0xFC",
        "Fake_Gauge: UpdateElements with an element that is not its root",
        "Fake_Gauge: sent event 0x12345, which the aircraft does not know; ignored",
    };
    EXPECT_EQ(p.panel.notices(), expected);
    ASSERT_EQ(p.panel.report().events.size(), 1u);  // but every event is in its update's report
    EXPECT_FALSE(p.panel.report().events[0].known);
    EXPECT_FALSE(p.panel.report().events[0].from_click);
}

// What the fake's update passes on, while its own routine runs.
struct NamedGauge {
    ElementHeader* root = nullptr;
    GaugeHeader* header = nullptr;
};
NamedGauge named_other;  // a gauge on the same panel
NamedGauge named_gone;   // a gauge whose panel is gone

NamedGauge named(const LoadedModule& module) {
    GaugeHeader* header = module.linkage()->gauges[0];
    return {.root = header->root_list[0], .header = header};
}

// A call is mapped to the gauge whose root or header it names, whichever
// gauge's routine is running: one naming another gauge's acts for that one,
// as that gauge's own call would. One naming a root or header that no
// living gauge has, though a gauge had it once, is noted under the calling
// gauge and refused.
TEST(Panel, ACallActsForTheGaugeItNamesAndOneNamingNoLivingGaugeIsRefused) {
    auto other = load_module("Wesk_OAT");
    auto gone = load_module("Wesk_TIT");
    if (other == nullptr || gone == nullptr) GTEST_SKIP() << "the build declares no Wesk_OAT or Wesk_TIT";
    ModuleProblem problem;
    std::vector<ModuleProblem> problems;
    {
        Aircraft aircraft;
        Panel panel(aircraft, {.width = 400, .height = 400});
        ASSERT_TRUE(panel.add(view_of(*gone), {.x = 0, .y = 0, .width = 0, .height = 0}, problem)) << problem.message;
        panel.install(problems);
        panel.update();
    }
    named_gone = named(*gone);
    named_other = named(*other);

    FakePanel p;
    fake_calling = &p.fake;
    ASSERT_TRUE(p.panel.add(view_of(*other), {.x = 60, .y = 0, .width = 40, .height = 40}, problem)) << problem.message;
    p.panel.install(problems);
    p.fake.header.update = []() WESK_CALL {
        const PanelServices& services = *fake_calling->imports.services;
        services.UpdateElements(named_other.root);
        services.RegisterMouseAreas(fake_calling->areas, named_other.header);
        services.UpdateElements(named_gone.root);
        services.UnregisterMouseAreas(fake_calling->areas, named_gone.header);
        services.InstallMouseAreas(fake_calling->areas, named_gone.header, nullptr);
    };
    p.panel.update();
    p.panel.update();

    // The other gauge was updated by its own routine and by the fake's, and
    // the fake's own elements by neither.
    EXPECT_EQ(named_other.header->host_words[1], 4u);
    EXPECT_EQ(p.fake.header.host_words[1], 0u);
    const std::string other_name = named_other.header->name;
    const std::vector<std::string> expected = {
        other_name + ": RegisterMouseAreas with a list that is not installed",
        "Fake_Gauge: UpdateElements with an element that is not its root",
        "Fake_Gauge: UnregisterMouseAreas with a header that is not its own",
        "Fake_Gauge: InstallMouseAreas with a header that is not its own",
    };
    EXPECT_EQ(p.panel.notices(), expected);
    // The fake's own areas are still live: no call reached them.
    EXPECT_TRUE(p.panel.click(5 + 2, 5 + 22));
}

// One module on two panels at once: its root and header are the first
// panel's gauge's while that panel lives, and then the second's.
TEST(Panel, AModuleOnTwoPanelsServesTheFirstThenTheOther) {
    auto module = load_module("Wesk_OAT");
    if (module == nullptr) GTEST_SKIP() << "the build declares no Wesk_OAT";
    const auto needle_value = [](const Panel& panel) {
        for (const auto& e : panel.report().elements)
            if (e.kind == kind_needle) return e.display_value;
        ADD_FAILURE() << "no needle";
        return 0.0;
    };
    Aircraft aircraft;
    aircraft.set("outside_air_temperature", 20);
    ModuleProblem problem;
    std::vector<ModuleProblem> problems;
    auto first = std::make_unique<Panel>(aircraft, PanelSize{.width = 400, .height = 400});
    Panel second(aircraft, {.width = 400, .height = 400});
    ASSERT_TRUE(first->add(view_of(*module), {.x = 0, .y = 0, .width = 0, .height = 0}, problem)) << problem.message;
    ASSERT_TRUE(second.add(view_of(*module), {.x = 0, .y = 0, .width = 0, .height = 0}, problem)) << problem.message;
    first->install(problems);
    second.install(problems);  // installs the first panel's gauge again
    second.update();
    EXPECT_EQ(needle_value(second), 0.0);
    first->update();
    EXPECT_NE(needle_value(*first), 0.0);

    first.reset();
    second.install(problems);
    second.update();
    EXPECT_NE(needle_value(second), 0.0);
    EXPECT_TRUE(second.notices().empty());
}

TEST(Panel, AVariableTheAircraftDoesNotKeepIsReportedOnceAndLeftAlone) {
    FakePanel p([](FakeModule& f) {
        f.needle.variable.id = 999;
        f.needle.variable.value = 10.0;
    });
    for (int i = 0; i < 3; ++i) p.panel.update();
    EXPECT_EQ(p.panel.notices(),
              std::vector<std::string>{"Fake_Gauge: reads variable 999, which the aircraft does not keep"});
    EXPECT_EQ(p.needle().display_value, 10.0);
}

TEST(Panel, ElementsFarOffTheirGaugeAreClipped) {
    FakePanel p([](FakeModule& f) {
        f.lever.header.position = {INT32_MAX, INT32_MIN};
        f.light.header.position = {-30, 28};
        f.needle.header.position = {INT32_MIN, 0};
    });
    for (int i = 0; i < 3; ++i) {
        p.aircraft.set("flaps", i * 1e9);
        p.panel.update();
        p.panel.draw();
    }
    EXPECT_EQ(p.panel.picture().rgba(5 + 10, 5 + 25), grey);
    EXPECT_EQ(p.panel.picture().rgba(2, 2), panel_colour);
}

// Places whose sums of coordinate and size would overflow an int, or whose
// pictures would not fit a 32-bit size_t, are refused before anything is
// computed from them; those at the limits are taken.
TEST(Panel, APlacePastTheLargestIsRefusedAndOneAtTheLimitsTaken) {
    constexpr int far = largest_coordinate;
    constexpr int big = largest_gauge_side;
    struct Case {
        PanelRect place;
        bool taken;
    };
    const Case cases[] = {
        {{.x = 2147483647, .y = 0, .width = 0, .height = 0}, false},
        {{.x = 0, .y = -2147483647 - 1, .width = 0, .height = 0}, false},
        {{.x = far + 1, .y = 0, .width = 10, .height = 10}, false},
        {{.x = 0, .y = -far - 1, .width = 10, .height = 10}, false},
        {{.x = 0, .y = 0, .width = big + 1, .height = 10}, false},
        {{.x = 0, .y = 0, .width = 10, .height = 2147483647}, false},
        {{.x = 0, .y = 0, .width = -1, .height = 10}, false},
        {{.x = far, .y = -far, .width = 10, .height = 10}, true},
        {{.x = -far, .y = far, .width = 0, .height = 40}, true},  // its width from the background's shape
    };
    for (const auto& c : cases) {
        FakeModule fake;
        Aircraft aircraft;
        Panel panel(aircraft, {.width = 60, .height = 50});
        ModuleProblem problem;
        const bool taken = panel.add(fake.view(), c.place, problem).has_value();
        EXPECT_EQ(taken, c.taken) << c.place.x << "," << c.place.y << " " << c.place.width << "x" << c.place.height;
        if (!c.taken) {
            EXPECT_EQ(problem.check, ModuleCheck::place_too_large) << problem.message;
        }
        if (taken) {
            panel.update();
            panel.draw();  // off the panel: nothing of it shows, and nothing overflows
        }
    }
}

TEST(Panel, APanelSizePastTheLargestIsNamedAndHeldWithin) {
    EXPECT_FALSE(Panel::size_problem({.width = largest_panel_side, .height = 1}));
    EXPECT_TRUE(Panel::size_problem({.width = largest_panel_side + 1, .height = 1}));
    EXPECT_TRUE(Panel::size_problem({.width = 2147483647, .height = 2147483647}));
    EXPECT_TRUE(Panel::size_problem({.width = 0, .height = 10}));
    Aircraft aircraft;
    const Panel panel(aircraft, {.width = 2147483647, .height = -5});
    EXPECT_EQ(panel.picture().width, largest_panel_side);
    EXPECT_EQ(panel.picture().height, 1);
}

TEST(Panel, AModuleIsAddedOnce) {
    FakePanel p;
    ModuleProblem problem;
    EXPECT_FALSE(p.panel.add(p.fake.view(), {}, problem));
    EXPECT_EQ(problem.check, ModuleCheck::already_added);
}

TEST(Panel, ABrokenMouseAreaListIsReportedAndLeftOut) {
    FakeModule fake;
    fake.areas[2].kind = 7;
    Aircraft aircraft;
    Panel panel(aircraft, {.width = 60, .height = 50});
    ModuleProblem problem;
    ASSERT_TRUE(panel.add(fake.view(), {}, problem));
    std::vector<ModuleProblem> problems;
    panel.install(problems);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].check, ModuleCheck::bad_mouse_areas);
    EXPECT_EQ(problems[0].message, "fake.gau: mouse area 2 is neither a click zone nor the group end");
    EXPECT_FALSE(panel.click(2, 22));
    EXPECT_EQ(panel.pointer_info(2, 22).help, "");
}

}  // namespace
}  // namespace wesk::host
