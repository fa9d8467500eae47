// The host's own drawing, incremental as it is, against the same frame
// composed from scratch by pixman, and against pixman drawing only what
// changed, in every layout of the benchmark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "bench/fair_pixman.h"
#include "bench/full_panel.h"
#include "bench/pixman_reference.h"
#include "host/module_view_of.h"

namespace wesk::host {
namespace {

struct Difference {
    int largest = 0;  // per channel
    long pixels = 0;  // that differ at all
};

Difference compare(const Image& a, const Image& b) {
    Difference d;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        if (a.pixels[i] == b.pixels[i]) continue;
        ++d.pixels;
        for (int shift = 0; shift < 32; shift += 8) {
            const int ca = static_cast<int>(a.pixels[i] >> shift & 0xFF);
            const int cb = static_cast<int>(b.pixels[i] >> shift & 0xFF);
            d.largest = std::max(d.largest, std::abs(ca - cb));
        }
    }
    return d;
}

class PixmanMatch : public ::testing::Test {
protected:
    void SetUp() override {
        full_ = std::make_unique<bench::FullPanel>(WESK_BENCH_MODULE_DIR, ".so", error_);
        ASSERT_TRUE(error_.empty()) << error_;
    }
    void expect_same_frame(const char* when) {
        Image reference;
        bench::compose_with_pixman(*full_->panel, reference);
        const Image& own = full_->panel->picture();
        ASSERT_EQ(own.pixels.size(), reference.pixels.size());
        const Difference d = compare(own, reference);
        EXPECT_LE(d.largest, 2) << when << ": " << d.pixels << " pixels differ";
        largest_ = std::max(largest_, d.largest);
        RecordProperty("largest_difference", largest_);
    }

    int largest_ = 0;
    std::string error_;
    std::unique_ptr<bench::FullPanel> full_;
};

TEST_F(PixmanMatch, TheFirstFrameAndEveryFrameAfterMovingParts) {
    full_->drive(0);
    full_->panel->update();
    full_->panel->draw();
    expect_same_frame("first frame");
    for (long frame = 1; frame <= 130; ++frame) {
        full_->drive(frame);
        full_->panel->update();
        full_->panel->draw();
        if (frame % 13 == 0) expect_same_frame(("frame " + std::to_string(frame)).c_str());
    }
}

TEST_F(PixmanMatch, AtNight) {
    full_->drive(40);
    full_->panel->update();
    full_->panel->set_night(true);
    full_->panel->draw();
    expect_same_frame("night");
    full_->drive(41);
    full_->panel->update();
    full_->panel->draw();
    expect_same_frame("night, one frame on");
}

// Every layout of the benchmark, scaled up and down and with forty gauges,
// frame after frame with every needle moving: the host against pixman
// drawing the damage from cached layers, within a level per channel. A
// needle's faint edge far out on a large panel is where a cover reckoned
// apart from the drawing loses pixels.
class FairPixmanMatch : public ::testing::TestWithParam<bench::Layout> {};

TEST_P(FairPixmanMatch, WithinOneLevelInEveryFrame) {
    std::string error;
    bench::FullPanel full(WESK_BENCH_MODULE_DIR, ".so", error, GetParam());
    ASSERT_TRUE(error.empty()) << error;
    Panel& panel = *full.panel;
    full.drive(0);
    panel.update();
    panel.draw();
    bench::FairPixman fair(panel);
    // Four of the sweep's steps a frame, to see many angles in few frames.
    for (long frame = 1; frame <= 12; ++frame) {
        full.drive(4 * frame);
        panel.update();
        panel.draw();
        fair.draw(panel);
        const Difference d = compare(panel.picture(), fair.picture());
        EXPECT_LE(d.largest, 1) << "frame " << frame << ": " << d.pixels << " pixels differ";
        if (d.largest > 1) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, FairPixmanMatch, ::testing::ValuesIn(bench::layouts), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.name; *c != 0; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return "at_" + name;
});

// Gauges laid over one another, one of them scaled: each later one is drawn
// over the earlier ones, their moving parts included, as pixman layers them.
TEST(PixmanMatchOverlapping, LaterGaugesLieOverEarlierOnes) {
    const struct {
        const char* module;
        PanelRect place;
    } gauges[] = {
        {"Wesk_Oil_Pressure", {.x = 0, .y = 0, .width = 302, .height = 302}},
        {"Wesk_Tank_Switch", {.x = 200, .y = 150, .width = 146, .height = 146}},
        {"Wesk_RPM", {.x = 250, .y = 0, .width = 151, .height = 151}},
        {"Wesk_Torque", {.x = 420, .y = 0, .width = 200, .height = 200}},  // alone
    };
    std::vector<std::unique_ptr<LoadedModule>> modules;  // unloaded after the panel has killed its gauges
    Aircraft aircraft;
    Panel panel(aircraft, {.width = 640, .height = 320});
    panel.set_background({.r = 38, .g = 41, .b = 46, .a = 255});
    for (const auto& g : gauges) {
        std::string error;
        modules.push_back(LoadedModule::open(std::string(WESK_BENCH_MODULE_DIR) + "/" + g.module + ".so", error));
        if (modules.back() == nullptr) GTEST_SKIP() << error;
        ModuleProblem problem;
        ASSERT_TRUE(panel.add(view_of(*modules.back()), g.place, problem)) << problem.message;
    }
    std::vector<ModuleProblem> problems;
    panel.install(problems);
    for (int frame = 0; frame < 40; ++frame) {
        aircraft.set("oil_pressure", 300.0 * frame);
        aircraft.set("gas_generator_rpm", 2.5 * frame);
        aircraft.set("torque", 0.03 * frame);
        aircraft.set("fuel_selector", frame % 20 < 10 ? 2 : 6);
        panel.update();
        panel.draw();
        if (frame % 7 != 0) continue;
        Image reference;
        bench::compose_with_pixman(panel, reference);
        const Difference d = compare(panel.picture(), reference);
        EXPECT_LE(d.largest, 2) << "frame " << frame << ": " << d.pixels << " pixels differ";
    }
}

}  // namespace
}  // namespace wesk::host
