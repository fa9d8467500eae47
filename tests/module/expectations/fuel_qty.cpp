#include <limits>
#include <utility>
#include <vector>

#include "tests/module/gauge_expectations.h"

namespace wesk::test {
namespace {

ExpectedNeedle fuel_needle(std::uint32_t variable_id, std::vector<ExpectedCalibration> calibration) {
    return {.variable = {variable_id, true},
            .axis_end = {50, 3},
            .calibration = std::move(calibration),
            .max_degrees_per_tick = 18};
}

ExpectedGauge expected_fuel_qty() {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();

    std::vector<CallbackCase> callbacks = {
        // Each needle follows its own variable through its own bound: the
        // same contents read differently on each dial.
        {"c_needle", bits(67.0), bits(55.61)},
        {"c_needle", bits(68.0), bits(56.0)},  // 56.44 held at the last mark
        {"f_needle", bits(50.0), bits(41.5)},
        {"f_needle", bits(52.0), bits(43.0)},  // 43.16 held
        {"r_needle", bits(23.0), bits(19.09)},
        {"r_needle", bits(25.0), bits(20.0)},  // 20.75 held
        // The product with the double nearest 0.83, not 10 * 83 / 100.
        {"f_needle", bits(10.0), bits(8.299999999999999)},
        // Contents whose product is exactly the last mark, and one step
        // either side of it.
        {"c_needle", bits(67.46987951807229), bits(56.0)},
        {"c_needle", bits(67.46987951807228), bits(55.999999999999986)},
        {"c_needle", bits(67.4698795180723), bits(56.0)},
        {"f_needle", bits(51.807228915662655), bits(43.0)},
        {"f_needle", bits(51.80722891566265), bits(42.99999999999999)},
        {"r_needle", bits(24.096385542168676), bits(20.0)},
        {"r_needle", bits(24.096385542168672), bits(19.999999999999996)},
    };
    // Every dial rests on E for empty, negative and non-numeric contents,
    // and on its last mark for contents beyond it, infinity included.
    struct Dial {
        const char* needle;
        double hi;
    };
    struct Reading {
        double contents;
        double shown;
    };
    for (const Dial dial : {Dial{"r_needle", 20.0}, Dial{"c_needle", 56.0}, Dial{"f_needle", 43.0}}) {
        for (const Reading reading :
             {Reading{0.0, 0.0}, Reading{-1.0, 0.0}, Reading{-0.001, 0.0}, Reading{nan, 0.0}, Reading{-nan, 0.0},
              Reading{inf, dial.hi}, Reading{-inf, 0.0}, Reading{1.0e300, dial.hi}})
            callbacks.push_back({dial.needle, bits(reading.contents), bits(reading.shown)});
    }

    return {
        .module = "Wesk_Fuel_Qty",
        .name = "Wesk_Fuel_Qty",
        .size_mm = 60,
        .form = LifecycleForm::without_mouse_areas,
        .elements =
            {
                {.role = "background",
                 .kind = 0,
                 .resource_id = 0x1000,
                 .position = {0, 0},
                 .pivot = {0, 0},
                 .image_flags = 0x0001,
                 .children = {"face"}},
                {.role = "face",
                 .kind = 0,
                 .resource_id = 0x1100,
                 .position = {0, 0},
                 .pivot = {0, 0},
                 .image_flags = 0x4001,
                 .children = {"r_needle", "c_needle", "f_needle"}},
                // R dial at the top: E, 5, 10, 15, 20.
                {.role = "r_needle",
                 .kind = 1,
                 .resource_id = 0x1200,
                 .position = {151, 78},
                 .pivot = {8, 3},
                 .image_flags = 0x4003,
                 .failure = ExpectedFailure{20, 2},
                 .needle = fuel_needle(
                     305, {{124, 133, 0.0}, {94, 78, 5.0}, {151, 24, 10.0}, {210, 78, 15.0}, {184, 133, 20.0}})},
                // C dial, lower right: E, 10, 20, 30, 40, 56.
                {.role = "c_needle",
                 .kind = 1,
                 .resource_id = 0x1200,
                 .position = {211, 183},
                 .pivot = {8, 3},
                 .image_flags = 0x4003,
                 .failure = ExpectedFailure{.key = 20, .action = 2, .same_list_as = "r_needle"},
                 .needle = fuel_needle(303, {{185, 233, 0.0},
                                             {154, 183, 10.0},
                                             {183, 132, 20.0},
                                             {242, 132, 30.0},
                                             {270, 183, 40.0},
                                             {245, 233, 56.0}})},
                // F dial, lower left: E, 10, 20, 30, 43.
                {.role = "f_needle",
                 .kind = 1,
                 .resource_id = 0x1200,
                 .position = {90, 183},
                 .pivot = {8, 3},
                 .image_flags = 0x4003,
                 .failure = ExpectedFailure{.key = 20, .action = 2, .same_list_as = "r_needle"},
                 .needle = fuel_needle(
                     304, {{65, 233, 0.0}, {33, 183, 10.0}, {90, 124, 20.0}, {148, 183, 30.0}, {123, 233, 43.0}})},
            },
        .mouse_areas = {},  // no help text, no click zones: no list at all
        .callbacks = std::move(callbacks),
    };
}

const bool registered = register_expected_gauge(expected_fuel_qty);

}  // namespace
}  // namespace wesk::test
