// The host with the build's real modules: the behaviour the gauges' data
// leave to the host.
#include <gtest/gtest.h>

#include <cmath>

#include "host/dial_geometry.h"
#include "host/module_view_of.h"
#include "host/panel_host.h"
#include "tests/host/support/module_fixture.h"

namespace wesk::host {
namespace {

using test::load_module;

// One real module at its background's size at the panel's top left.
struct OneGauge {
    explicit OneGauge(const std::string& name) : module(load_module(name)) {
        if (module == nullptr) return;
        ModuleProblem problem;
        added = panel.add(view_of(*module), {.x = 0, .y = 0, .width = 0, .height = 0}, problem).has_value();
        EXPECT_TRUE(added) << problem.message;
        std::vector<ModuleProblem> problems;
        panel.install(problems);
        EXPECT_TRUE(problems.empty());
    }
    const ElementTrace& element(std::size_t index) const { return panel.report().elements.at(index); }
    void settle() {
        for (int i = 0; i < 200; ++i) panel.update();
    }

    std::unique_ptr<LoadedModule> module;
    Aircraft aircraft;
    Panel panel{aircraft, {.width = 420, .height = 302}};
    bool added = false;
};

#define SKIP_UNLESS_BUILT(g) \
    if (!(g).added) GTEST_SKIP() << "the build declares no such module yet"

TEST(RealModules, At57PercentTheRpmMainNeedlePointsAt57AndTheVernierAt7) {
    OneGauge g("Wesk_RPM");
    SKIP_UNLESS_BUILT(g);
    g.aircraft.set("gas_generator_rpm", 57.0);
    g.settle();
    // Elements in drawing order: background, face, vernier, main needle.
    const auto& vernier = g.element(2);
    const auto& main = g.element(3);
    EXPECT_EQ(main.display_value, 57.0);
    EXPECT_EQ(vernier.display_value, 57.0);  // no callback: the raw value
    // Seven tenths of the way from the 50 mark (135.3) to the 60 mark (161.4).
    EXPECT_NEAR(main.needle_angle, 153.6, 0.1);
    // The sub-dial's 7 mark, 0 at the bottom and 36 degrees apart: 72
    // degrees; the table runs 2 degrees a turn ahead of the marks.
    EXPECT_NEAR(vernier.needle_angle, 81.6, 0.1);
    EXPECT_LT(std::abs(vernier.needle_angle - 72.0), 18.0);
}

// Past its last calibration point (9) the vernier carries on clockwise at
// the table's 36.2 degrees a unit; a counter, it closes a sixth of its way
// each update and never less than its 3 degrees.
TEST(RealModules, TheVernierKeepsTurningAbove9AndClosesASixthOfItsWayEachUpdate) {
    OneGauge g("Wesk_RPM");
    SKIP_UNLESS_BUILT(g);
    g.aircraft.set("gas_generator_rpm", 9.0);
    g.settle();
    EXPECT_NEAR(g.element(2).needle_angle, 144.1, 0.1);
    g.aircraft.set("gas_generator_rpm", 10.0);  // 36.2 degrees on, clockwise
    const double target = g.element(2).needle_angle + 36.2;
    std::vector<double> angles{g.element(2).needle_angle};
    for (int i = 0; i < 20; ++i) {
        g.panel.update();
        angles.push_back(g.element(2).needle_angle);
    }
    EXPECT_NEAR(angles[1] - angles[0], 36.2 / 6, 0.02);
    EXPECT_NEAR(angles[2] - angles[1], 36.2 * 5 / 36, 0.02);
    for (std::size_t i = 1; i < angles.size(); ++i) {
        const double step = angles[i] - angles[i - 1];
        const double left = target - angles[i - 1];
        EXPECT_NEAR(step, std::min(left, std::max(3.0, left / 6)), 0.02) << i;
    }
    EXPECT_NEAR(angles.back(), 180.3, 0.1);
}

// The vernier cannot keep up with a quick change of the RPM; it drops the
// whole turns of its way and slews the rest, so that it shows the units of
// the RPM as it is, not as it was turns ago.
TEST(RealModules, TheVernierDropsTheWholeTurnsOfItsWay) {
    const struct {
        double from, to;
        double rest;  // 36.2 degrees a percent, less the whole turns
        int updates;
    } cases[] = {
        {10, 20, 2.0, 1},      // a turn and 2 degrees
        {10, 57, 261.3, 88},   // four turns and 261.3 degrees, clockwise
        {57, 10, -261.3, 88},  // and back
        {95, 100, 181.0, 61},  // half a turn, all of it
    };
    for (const auto& c : cases) {
        OneGauge g("Wesk_RPM");
        SKIP_UNLESS_BUILT(g);
        g.aircraft.set("gas_generator_rpm", c.from);
        g.settle();
        g.aircraft.set("gas_generator_rpm", c.to);
        double turned = 0;
        double previous = g.element(2).needle_angle;
        for (int i = 0; i < c.updates; ++i) {
            g.panel.update();
            turned += face_direction(g.element(2).needle_angle - previous + 180.0) - 180.0;
            previous = g.element(2).needle_angle;
        }
        EXPECT_NEAR(turned, c.rest, 0.1) << c.from << " to " << c.to;
        g.settle();
        EXPECT_EQ(g.element(2).needle_angle, previous) << c.from << " to " << c.to << ": it had not arrived";
    }
}

TEST(RealModules, OilPressureFollowsItsVariableWithItsHelpTextAndNoZones) {
    OneGauge g("Wesk_Oil_Pressure");
    SKIP_UNLESS_BUILT(g);
    g.aircraft.set("oil_pressure", 7200.0);  // 50 psi, straight up
    g.settle();
    EXPECT_EQ(g.element(2).display_value, 50.0);
    EXPECT_NEAR(g.element(2).needle_angle, face_direction(direction_to({151, 151}, {150, 34})), 1e-9);
    EXPECT_EQ(g.panel.pointer_info(151, 151).help, "Oil Pressure (PSI)");
    EXPECT_EQ(g.panel.pointer_info(151, 151).cursor, cursor_none);
    EXPECT_FALSE(g.panel.click(151, 151));
    g.panel.fail(20);
    g.aircraft.set("oil_pressure", 0.0);
    g.settle();
    EXPECT_NEAR(g.element(2).needle_angle, face_direction(direction_to({151, 151}, {150, 34})), 1e-9);
    g.panel.clear_failure(20);
    g.settle();
    EXPECT_NEAR(g.element(2).needle_angle, 210.0, 0.5);
}

TEST(RealModules, TheTankSelectorShowsTheSelectionAndItsZonesSetIt) {
    OneGauge g("Wesk_Tank_Switch");
    SKIP_UNLESS_BUILT(g);
    const struct {
        int x, y;
        std::uint32_t event;
        double word;
        int image;
    } zones[] = {
        {70, 120, 0x101A3, 0, 0},
        {20, 70, 0x101A5, 2, 1},
        {70, 20, 0x101A6, 3, 2},
        {126, 70, 0x101A9, 6, 3},
    };
    for (const auto& z : zones) {
        EXPECT_EQ(g.panel.pointer_info(z.x, z.y).cursor, cursor_hand);
        EXPECT_EQ(g.panel.pointer_info(z.x, z.y).help, "Fuel Tank Selector");
        const auto event = g.panel.click(z.x, z.y);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->event_id, z.event);
        EXPECT_EQ(g.aircraft.value(307), z.word);
        g.panel.update();
        EXPECT_EQ(g.element(1).icon_image, z.image);
    }
    EXPECT_FALSE(g.panel.click(73, 73));  // the plate's centre lies in no zone
    // A word the switch cannot show: OFF, and the OFF event from its callback at every update.
    g.aircraft.set("fuel_selector", 5);
    g.panel.update();
    ASSERT_EQ(g.panel.report().events.size(), 1u);
    EXPECT_EQ(g.panel.report().events[0].event_id, 0x101A3u);
    EXPECT_FALSE(g.panel.report().events[0].from_click);
    EXPECT_EQ(g.element(1).icon_image, 0);
    EXPECT_EQ(g.aircraft.value(307), 0.0);  // the aircraft performed it
}

TEST(RealModules, EveryDeclaredModuleRunsOnOnePanelSharingOneServicesTable) {
    std::vector<std::unique_ptr<LoadedModule>> modules;
    Aircraft aircraft;
    Panel panel(aircraft, {.width = 2200, .height = 700});
    int x = 0;
    for (const auto& name : test::declared_modules()) {
        modules.push_back(load_module(name));
        ASSERT_NE(modules.back(), nullptr);
        ModuleProblem problem;
        const auto index = panel.add(view_of(*modules.back()), {.x = x, .y = 0, .width = 0, .height = 0}, problem);
        ASSERT_TRUE(index) << problem.message;
        x += panel.place(*index).width;
    }
    std::vector<ModuleProblem> problems;
    panel.install(problems);
    EXPECT_TRUE(problems.empty());
    for (std::size_t i = 1; i < modules.size(); ++i)
        EXPECT_EQ(modules[i]->import_table()->services, modules[0]->import_table()->services);
    for (int i = 0; i < 3; ++i) {
        panel.update();
        panel.draw();
    }
    EXPECT_TRUE(panel.notices().empty()) << panel.notices().front();
    // Each gauge answers for itself: help over it is its own.
    for (std::size_t i = 0; i < panel.gauge_count(); ++i) {
        const PanelRect place = panel.place(i);
        const PointerInfo info = panel.pointer_info(place.x + place.width / 2, place.y + place.height / 2);
        EXPECT_EQ(info.gauge, i);
        if (panel.module_file(i).find("Fuel_Qty") != std::string::npos) {
            EXPECT_EQ(info.help, "");  // no mouse areas at all
        } else if (panel.module_file(i).find("Flaps") == std::string::npos) {
            EXPECT_NE(info.help, "") << panel.module_file(i);
        }
    }
}

}  // namespace
}  // namespace wesk::host

namespace wesk::host {
namespace {

TEST(RealModules, FlapsClicksMoveTheHandleAndTheLeverFollows) {
    OneGauge g("Wesk_Flaps");
    SKIP_UNLESS_BUILT(g);
    // The left zone (0, 0, 75, 180) toward FULL, the right one (345, 0, 75, 180) toward CRUISE.
    EXPECT_EQ(g.panel.pointer_info(30, 90).cursor, cursor_hand);
    EXPECT_EQ(g.panel.pointer_info(30, 90).help, "");  // the group has help id 0
    EXPECT_EQ(g.panel.pointer_info(200, 90).cursor, cursor_none);
    EXPECT_FALSE(g.panel.click(200, 90));
    ASSERT_TRUE(g.panel.click(30, 90));
    EXPECT_EQ(g.aircraft.value(328), 4096.0);
    // The lever's element pass sees the position the module's update left
    // the update before: 200 units (3.53 pixels) further left each update.
    std::vector<int> offsets;
    for (int i = 0; i < 24; ++i) {
        g.panel.update();
        offsets.push_back(g.element(1).slider_x);
    }
    EXPECT_EQ(offsets[0], 0);
    EXPECT_EQ(offsets[1], static_cast<int>(std::lround(-200 * 289.0 / 16384)));
    EXPECT_EQ(offsets[23], static_cast<int>(std::lround(-4096 * 289.0 / 16384)));
    ASSERT_TRUE(g.panel.click(400, 90));
    EXPECT_EQ(g.aircraft.value(328), 0.0);
}

TEST(RealModules, GaugesPartlyOffThePanelAreClipped) {
    auto module = load_module("Wesk_Oil_Pressure");
    if (module == nullptr) GTEST_SKIP();
    Aircraft aircraft;
    Panel panel(aircraft, {.width = 200, .height = 150});
    ModuleProblem problem;
    ASSERT_TRUE(panel.add(view_of(*module), {.x = -100, .y = 50, .width = 400, .height = 400}, problem));
    std::vector<ModuleProblem> problems;
    panel.install(problems);
    for (int i = 0; i < 20; ++i) {
        aircraft.set("oil_pressure", i * 700.0);
        panel.update();
        panel.draw();
    }
    EXPECT_EQ(panel.picture().width, 200);
    EXPECT_TRUE(panel.pointer_info(150, 100).over_gauge);
    EXPECT_TRUE(panel.notices().empty());
}

// The frames of the flaps gauge at `place` on a panel of `size` in a
// colour no gauge draws, its lever moving: each frame's pixels of the
// gauge's place.
std::vector<std::vector<Pixel>> frames_of_place(PanelSize size, PanelRect place) {
    auto module = load_module("Wesk_Flaps");
    if (module == nullptr) return {};
    Aircraft aircraft;
    Panel panel(aircraft, size);
    panel.set_background(Rgba{.r = 255, .g = 0, .b = 255, .a = 255});
    ModuleProblem problem;
    EXPECT_TRUE(panel.add(view_of(*module), place, problem)) << problem.message;
    std::vector<ModuleProblem> problems;
    panel.install(problems);
    std::vector<std::vector<Pixel>> frames;
    for (int i = 0; i < 100; ++i) {
        aircraft.set("flaps", i < 50 ? 16384.0 : 0.0);
        panel.update();
        const Image& picture = panel.draw();
        std::vector<Pixel>& frame = frames.emplace_back();
        for (int y = place.y; y < place.y + place.height; ++y)
            frame.insert(frame.end(), picture.row(y) + place.x, picture.row(y) + place.x + place.width);
    }
    return frames;
}

// A gauge whose place ends at the panel's right and bottom edges keeps its
// last column and row, every frame, at its own size, shrunk and grown: the
// same pixels as on a panel with room around it. The flaps plate is
// opaque to its edges, so a lost column or row shows.
TEST(RealModules, GaugesFlushWithTheRightAndBottomEdgesKeepTheirLastColumnAndRow) {
    for (const int width : {420, 315, 419, 557}) {
        const int height = (width * 215 + 210) / 420;
        const PanelRect place{.x = 17, .y = 9, .width = width, .height = height};
        const auto roomy = frames_of_place({width + 60, height + 50}, place);
        if (roomy.empty()) GTEST_SKIP() << "the build declares no such module yet";
        const auto flush = frames_of_place({place.x + width, place.y + height}, place);
        ASSERT_EQ(flush.size(), roomy.size());
        const auto& last = roomy.back();
        const auto at = [&](int x, int y) { return last[static_cast<std::size_t>(y) * width + x] & 0xFFFFFFu; };
        EXPECT_NE(at(width - 1, height / 2), 0xFF00FFu) << width << ": the plate's last column";
        EXPECT_NE(at(width / 2, height - 1), 0xFF00FFu) << width << ": the plate's last row";
        for (std::size_t f = 0; f < roomy.size(); ++f) {
            for (std::size_t i = 0; i < roomy[f].size(); ++i) {
                if (roomy[f][i] == flush[f][i]) continue;
                ADD_FAILURE() << width << " px, frame " << f << ": pixel " << i % width << "," << i / width << " is "
                              << std::hex << flush[f][i] << " flush with the edges, " << roomy[f][i] << " with room";
                break;
            }
        }
    }
}

}  // namespace
}  // namespace wesk::host

namespace wesk::host {
namespace {

// What one aircraft's flight shows of a gauge: the elements after each
// update and the picture at the end.
struct Flight {
    std::vector<std::vector<ElementTrace>> updates;
    Image picture;
};

// A flight of one gauge on a panel of its own: `values` set, `clicks` made
// (points in the gauge, each followed by updates), `updates` host updates.
Flight fly(LoadedModule& module, const std::vector<std::pair<const char*, double>>& values,
           const std::vector<std::pair<int, int>>& clicks, int updates) {
    Aircraft aircraft;
    for (const auto& [name, value] : values) aircraft.set(name, value);
    Panel panel(aircraft, {.width = 460, .height = 320});
    ModuleProblem problem;
    EXPECT_TRUE(panel.add(view_of(module), {.x = 0, .y = 0, .width = 0, .height = 0}, problem)) << problem.message;
    std::vector<ModuleProblem> problems;
    panel.install(problems);
    EXPECT_TRUE(problems.empty());
    Flight flight;
    for (const auto& [x, y] : clicks) {
        panel.click(x, y);
        for (int i = 0; i < 4; ++i) panel.update();
    }
    for (int i = 0; i < updates; ++i) {
        panel.update();
        flight.updates.push_back(panel.report().elements);
    }
    flight.picture = panel.draw();
    EXPECT_TRUE(panel.notices().empty()) << panel.notices().front();
    return flight;
}

// A simulator that keeps a module loaded when the pilot changes aircraft:
// the first aircraft's panel is killed, the host leaves its own words in
// the header as it likes (here a pattern no install writes), and the next
// aircraft's panel installs the same loaded module. That flight shows what
// the same flight shows on a module loaded afresh: nothing of the first
// aircraft (a lever's travel, a switch's position, a needle's lag) is left.
TEST(RealModules, AModuleKeptLoadedAcrossAnAircraftChangeStartsAfresh) {
    // The first aircraft: far values, and clicks all over the gauge.
    const std::vector<std::pair<const char*, double>> first = {
        {"oil_pressure", 14000},
        {"oil_temperature", 700},
        {"turbine_inlet_temperature", 2300},
        {"torque", 1.3},
        {"gas_generator_rpm", 101},
        {"fuel_front", 40},
        {"fuel_centre", 50},
        {"fuel_rear", 20},
        {"fuel_selector", 6},
        {"airspeed", 190},
        {"outside_air_temperature", 0.15},
        {"flaps", 16384},
    };
    std::vector<std::pair<int, int>> clicks;
    for (int y = 10; y < 300; y += 40)
        for (int x = 10; x < 440; x += 40) clicks.emplace_back(x, y);
    // The next one: engine off, tanks low, flaps up.
    const std::vector<std::pair<const char*, double>> next = {
        {"oil_temperature", 518.67},
        {"turbine_inlet_temperature", 518.67},
        {"fuel_front", 5},
        {"fuel_selector", 2},
        {"airspeed", 40},
        {"outside_air_temperature", 0.02},
    };
    for (const auto& name : test::declared_modules()) {
        SCOPED_TRACE(name);
        Flight fresh;
        {
            auto module = load_module(name);
            ASSERT_NE(module, nullptr);
            fresh = fly(*module, next, {}, 6);
        }
        auto module = load_module(name);
        ASSERT_NE(module, nullptr);
        fly(*module, first, clicks, 100);
        GaugeHeader& header = *module->linkage()->gauges[0];
        for (auto& word : header.host_words) word = 0xCDCDCDCDu;
        const Flight after = fly(*module, next, {}, 6);
        ASSERT_EQ(after.updates.size(), fresh.updates.size());
        for (std::size_t u = 0; u < fresh.updates.size(); ++u) {
            ASSERT_EQ(after.updates[u].size(), fresh.updates[u].size());
            for (std::size_t e = 0; e < fresh.updates[u].size(); ++e) {
                const auto& a = after.updates[u][e];
                const auto& f = fresh.updates[u][e];
                EXPECT_TRUE(a.display_value == f.display_value && a.needle_angle == f.needle_angle &&
                            a.slider_x == f.slider_x && a.slider_y == f.slider_y && a.icon_image == f.icon_image)
                    << "update " << u << ", element " << e << ": value " << a.display_value << " (afresh "
                    << f.display_value << "), angle " << a.needle_angle << " (" << f.needle_angle << "), slider "
                    << a.slider_x << "," << a.slider_y << " (" << f.slider_x << "," << f.slider_y << "), icon "
                    << a.icon_image << " (" << f.icon_image << ")";
            }
        }
        EXPECT_TRUE(after.picture.pixels == fresh.picture.pixels) << "the picture differs";
    }
}

}  // namespace
}  // namespace wesk::host
