// Drives the flaps module's own install and update through sequences of
// flaps settings, as the host would, and reads the lever through the
// slider's x callback after every step.
//
//   flaps_test --module=<path to Wesk_Flaps.gau or .so> [gtest flags]
//
// Every sequence runs under each x87 precision a host may leave behind:
// the lever must show the same positions, and install, update and the
// callback must give the host its control word back and leave the stack
// balanced. At every update the element pass, which the host runs inside
// UpdateElements before the gauge's own step, must see the position of
// the update before.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "frame/panel_services.h"
#include "host/module_loader.h"
#include "tests/module/record_bytes.h"
#include "tools/wesk-panel/check/check_services.h"
#include "tools/wesk-panel/check/checked_call.h"

namespace wesk::test {

// The call helper and the recording services table are the validator's, shared here.
using panel_tool::checked_call;
using panel_tool::describe;
using panel_tool::has_x87_control;
using panel_tool::RecordingServices;
using panel_tool::ServiceCall;
using panel_tool::set_x87_control_word;
using panel_tool::x87_control_word;
using panel_tool::x87_precision_24;
using panel_tool::x87_precision_53;
using panel_tool::x87_precision_64;

namespace {

std::string module_path;

constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int32_min = std::numeric_limits<std::int32_t>::min();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------- the table

// One call of the gauge's `install` or `update` with the simulator's flaps
// setting as RefreshVariable hands it over, and the lever position that
// lever_callback returns afterwards.
struct Step {
    bool install;
    double setting;
    std::int32_t shown;
};
using Steps = std::vector<Step>;

Steps install(double setting, std::int32_t shown) { return {{.install = true, .setting = setting, .shown = shown}}; }

// One update per entry of `shown`, the setting unchanged throughout.
Steps updates(double setting, const std::vector<std::int32_t>& shown) {
    Steps steps;
    for (std::int32_t position : shown) steps.push_back({.install = false, .setting = setting, .shown = position});
    return steps;
}

Steps operator+(Steps a, const Steps& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::int32_t> operator+(std::vector<std::int32_t> a, const std::vector<std::int32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// from, from +- 200, ..., to: the positions of a lever on its way.
std::vector<std::int32_t> every_200(std::int32_t from, std::int32_t to) {
    std::vector<std::int32_t> positions;
    const std::int32_t step = from <= to ? 200 : -200;
    for (std::int32_t p = from; from <= to ? p <= to : p >= to; p += step) positions.push_back(p);
    return positions;
}

struct FollowerCase {
    std::string name;
    Steps steps;  // each begins with an install of a number, so no case depends on another
};

void PrintTo(const FollowerCase& c, std::ostream* out) { *out << c.name; }

// Where a case needs to show lever_rest, which the module keeps to itself,
// it changes the setting to one that sends the lever different ways for
// the two values lever_rest might hold.
const std::vector<FollowerCase> follower_cases = {
    // At rest at 0, the setting becomes 1000.
    {"up_to_1000_overshoots_once_and_snaps",
     install(0, 0) + updates(1000, {200, 400, 600, 800, 1000, 1000}) + updates(1000, {1000})},
    // After five updates lever_rest is still 0: 500 lies above it, the lever
    // has passed it and is put on it.
    {"up_to_1000_rest_still_0_after_the_fifth_update",
     install(0, 0) + updates(1000, {200, 400, 600, 800, 1000}) + updates(500, {500})},
    // After the sixth lever_rest is 1000: 500 lies below it, the lever steps down.
    {"up_to_1000_rest_1000_after_the_sixth_update",
     install(0, 0) + updates(1000, {200, 400, 600, 800, 1000, 1000}) + updates(500, {800, 600, 500})},

    // At rest at 1000, the setting becomes 0: 0 is below 200 and ends the
    // movement in the fifth update, with lever_rest 0 (500 then lies above it).
    {"down_to_0", install(1000, 1000) + updates(0, {800, 600, 400, 200, 0}) + updates(500, {200, 400, 500})},
    {"down_from_1050_to_0_never_shows_50", install(1050, 1050) + updates(0, {850, 650, 450, 250, 0})},
    // 400 would pass the target: the third update lands on 500 and ends.
    {"down_to_500_lands_on_it", install(1000, 1000) + updates(500, {800, 600, 500}) + updates(500, {500})},
    // Landing exactly on 600 ends nothing: lever_rest is still 1000 after
    // the second update (900 lies below it and is reached at once) ...
    {"down_to_600_rest_still_1000_after_the_second_update",
     install(1000, 1000) + updates(600, {800, 600}) + updates(900, {900})},
    // ... and 600 after the third (900 lies above it and is climbed to).
    {"down_to_600_rest_600_after_the_third_update",
     install(1000, 1000) + updates(600, {800, 600, 600}) + updates(900, {800, 900})},
    // The last step passes the target and lands on it.
    {"down_to_100_ends_below_200", install(1000, 1000) + updates(100, {800, 600, 400, 200, 100})},

    // Full travel: 0 to 16384 in 82 updates, back in 81, the last from 384 straight to 0.
    {"full_travel_toward_full",
     install(0, 0) + updates(16384, every_200(200, 16200) + std::vector{16384}) + updates(16384, {16384})},
    {"full_travel_toward_cruise",
     install(16384, 16384) + updates(0, every_200(16184, 384) + std::vector{0}) + updates(0, {0})},

    // Reversal on the same side of lever_rest 0: the lever at 4000 has
    // passed 2000 and is put on it, lever_rest 2000 (1000 then lies below it).
    {"reversal_on_the_same_side", install(0, 0) + updates(8000, every_200(200, 4000)) + updates(2000, {2000}) +
                                      updates(1000, {1800, 1600, 1400, 1200, 1000, 1000})},
    // Reversal past lever_rest 8000: from 10000 back to 200, and 0 in the fiftieth update.
    {"reversal_past_the_rest_value",
     install(8000, 8000) + updates(16000, every_200(8200, 10000)) + updates(0, every_200(9800, 200) + std::vector{0})},
    // Reversal on the way down from lever_rest 16000: the lever at 8000 has
    // passed 12000 and is put on it, lever_rest 12000 (13000 then lies above it).
    {"reversal_on_the_way_down", install(16000, 16000) + updates(0, every_200(15800, 8000)) + updates(12000, {12000}) +
                                     updates(13000, {12200, 12400, 12600, 12800, 13000})},

    // Install puts the lever at rest on the truncated setting without
    // travelling: 599.9 gives 599 for all three values (300 then lies
    // below lever_rest 599).
    {"install_truncates_and_rests", install(599.9, 599) + updates(599.9, {599}) + updates(300, {399, 300}) +
                                        install(-0.9, 0) + install(2.9, 2) + install(-2.9, -2) + install(0.7, 0) +
                                        install(16384.0, 16384)},
    // Samples in update are truncated toward zero too.
    {"update_truncates_toward_zero", install(0, 0) + updates(1000.9, {200, 400, 600, 800, 1000, 1000}) +
                                         updates(-199.9, {800, 600, 400, 200, -199}) + updates(-199.9, {-199})},

    // A setting that returns to lever_rest while the lever travels: the
    // lever goes on to it at 200 per update and rests there.
    {"setting_back_to_rest_while_travelling_up", install(0, 0) + updates(8000, every_200(200, 4000)) +
                                                     updates(0, every_200(3800, 200) + std::vector{0, 0}) +
                                                     updates(500, {200, 400, 500})},
    {"setting_back_to_rest_while_travelling_down",
     install(1000, 1000) + updates(0, {800, 600}) + updates(1000, {800, 1000, 1000}) + updates(500, {800, 600, 500})},
    // Back down toward the rest value, a position below 200 ends the
    // movement as on every way down.
    {"setting_back_to_rest_below_200", install(-100, -100) + updates(1000, {100, 300}) + updates(-100, {-100, -100})},

    // Samples beyond a SINT32 less one step are held there, so that no
    // step overflows; the truncation is never asked for a value it cannot
    // give.
    {"install_holds_huge_samples",
     install(1.0e12, int32_max - 200) + install(-1.0e12, int32_min + 200) + install(inf, int32_max - 200) +
         install(-inf, int32_min + 200) + install(2147483647.0, int32_max - 200) +
         install(-2147483648.0, int32_min + 200) + install(2147483447.9, int32_max - 200) +
         install(-2147483448.9, int32_min + 200) + install(2147483446.9, int32_max - 201)},
    // The lever climbs to the highest sample: the overshooting step reaches
    // exactly INT32_MAX and snaps back.
    {"travel_to_the_highest_sample",
     install(int32_max - 400, int32_max - 400) + updates(1.0e300, {int32_max - 200, int32_max - 200, int32_max - 200})},
    {"travel_to_the_lowest_sample",
     install(int32_min + 400, int32_min + 400) + updates(-inf, {int32_min + 200, int32_min + 200})},

    // A setting that is not a number keeps the last target: at rest the
    // lever stays, travelling it goes on, and install rests on it.
    {"nan_at_rest_keeps_the_lever", install(1000, 1000) + updates(nan, {1000, 1000}) + updates(-nan, {1000})},
    {"nan_while_travelling_keeps_the_target",
     install(0, 0) + updates(1000, {200, 400}) + updates(nan, {600, 800, 1000, 1000}) + updates(1000, {1000})},
    {"nan_at_install_rests_on_the_last_target", install(700, 700) + install(nan, 700) + install(0, 0) +
                                                    updates(1000, {200, 400}) + install(nan, 1000) +
                                                    updates(nan, {1000})},
};

// ---------------------------------------------------------------- the host

// What this test's host sees of the loaded module, for the service entries
// that cannot capture.
struct Host {
    RecordingServices recording;
    PanelServices table;
    ValueCallback lever_callback = nullptr;
    ModuleVariable* lever_x_variable = nullptr;
    double setting = 0.0;
    std::vector<double> element_pass;  // what lever_callback returned in each UpdateElements
    std::vector<std::uint32_t> refreshed_ids;
};
Host* active_host = nullptr;

// The host's element pass: the lever's callback, as UpdateElements calls it.
void WESK_CALL update_elements(ElementHeader* root) {
    active_host->element_pass.push_back(active_host->lever_callback(active_host->lever_x_variable));
    active_host->recording.table()->UpdateElements(root);
}

class FlapsLever : public ::testing::TestWithParam<FollowerCase> {
protected:
    void SetUp() override {
        std::string error;
        module_ = host::LoadedModule::open(module_path, error);
        ASSERT_NE(module_, nullptr) << error;
        const void* header = ptr(module_->linkage(), AT(Linkage, gauges, 24));
        install_ = reinterpret_cast<InstallRoutine>(ptr(header, AT(GaugeHeader, install, 16)));
        update_ = reinterpret_cast<LifecycleRoutine>(ptr(header, AT(GaugeHeader, update, 24)));
        const void* plate = ptr(ptr(header, AT(GaugeHeader, root_list, 8)), 0);
        auto* lever =
            const_cast<std::byte*>(static_cast<const std::byte*>(ptr(ptr(plate, AT(ElementHeader, children, 40)), 0)));
        ASSERT_NE(lever, nullptr);

        host_.table = *host_.recording.table();
        host_.table.UpdateElements = update_elements;
        host_.lever_callback = reinterpret_cast<ValueCallback>(ptr(lever, AT(SliderElement, x_callback, 88)));
        host_.lever_x_variable = reinterpret_cast<ModuleVariable*>(lever + AT(SliderElement, x_variable, 60));
        ASSERT_NE(host_.lever_callback, nullptr);
        host_.recording.refresh = [](ModuleVariable& variable) {
            active_host->refreshed_ids.push_back(variable.id);
            variable.value = active_host->setting;
        };
        active_host = &host_;
        connect_services(module_->import_table(), &host_.table);
    }
    void TearDown() override { active_host = nullptr; }

    // The lever as the host's next element pass would see it.
    double shown(std::uint16_t control) {
        set_x87_control_word(control);
        const auto called = checked_call(host_.lever_callback, host_.lever_x_variable);
        expect_host_state_kept(control, called, "lever_callback");
        return called.result;
    }

    // The stack, the registers a routine keeps, the x87 register stack and
    // the host's control word, as the routine found them.
    template <class Called>
    void expect_host_state_kept(std::uint16_t control, const Called& called, const char* routine) {
        const std::uint16_t after = x87_control_word();
        set_x87_control_word(original_control_);
        EXPECT_EQ(called.stack_delta, 0) << routine;
        EXPECT_EQ(called.broken, "") << routine;
        if (has_x87_control) {
            EXPECT_EQ(after, control) << routine << " keeps the host's control word";
        }
    }

    const std::uint16_t original_control_ = x87_control_word();
    std::unique_ptr<host::LoadedModule> module_;
    InstallRoutine install_ = nullptr;
    LifecycleRoutine update_ = nullptr;
    Host host_;
};

TEST_P(FlapsLever, FollowsTheSetting) {
    const FollowerCase& c = GetParam();
    const std::vector<std::uint16_t> controls =
        has_x87_control ? std::vector<std::uint16_t>{x87_precision_24, x87_precision_53, x87_precision_64}
                        : std::vector<std::uint16_t>{0};
    for (const std::uint16_t control : controls) {
        SCOPED_TRACE(::testing::Message() << "x87 control word 0x" << std::hex << control);
        ASSERT_TRUE(c.steps.front().install) << "a case starts from an install";
        double before = 0;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE(::testing::Message() << "step " << i << (step.install ? ": install" : ": update")
                                              << " with setting " << step.setting);
            host_.setting = step.setting;
            host_.element_pass.clear();
            host_.refreshed_ids.clear();
            set_x87_control_word(control);
            if (step.install) {
                const auto called = checked_call(install_, module_->resource_handle());
                expect_host_state_kept(control, called, "install");
                EXPECT_TRUE(host_.element_pass.empty()) << "install runs no element pass";
            } else {
                const auto called = checked_call(update_);
                expect_host_state_kept(control, called, "update");
                EXPECT_EQ(host_.element_pass, std::vector<double>{before})
                    << "the element pass sees the position of the update before";
            }
            EXPECT_EQ(host_.refreshed_ids, std::vector<std::uint32_t>{328}) << "one sample of variable 328";
            const double now = shown(control);
            ASSERT_EQ(now, static_cast<double>(step.shown));
            before = now;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, FlapsLever, ::testing::ValuesIn(follower_cases),
                         [](const ::testing::TestParamInfo<FollowerCase>& info) { return info.param.name; });

}  // namespace
}  // namespace wesk::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--module=", 0) == 0) wesk::test::module_path = argument.substr(9);
    }
    if (wesk::test::module_path.empty()) {
        std::fprintf(stderr, "usage: flaps_test --module=<path to Wesk_Flaps> [gtest flags]\n");
        return 2;
    }
    return RUN_ALL_TESTS();
}
