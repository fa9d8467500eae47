// What each gauge module must hold and do, written out once per gauge and
// checked on the loaded module: natively on the .so, under Wine on the
// real .gau.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/gauge_records.h"

namespace wesk::test {

struct ExpectedPoint {
    std::int32_t x;
    std::int32_t y;
};

struct ExpectedCalibration {
    std::int32_t x;
    std::int32_t y;
    double value;
};

struct ExpectedVariable {
    std::uint32_t id = 0;
    bool has_callback = false;
};

struct ExpectedNeedle {
    ExpectedVariable variable;
    ExpectedPoint axis_end;
    std::vector<ExpectedCalibration> calibration;
    std::int32_t max_degrees_per_tick;
};

struct ExpectedSlider {
    ExpectedVariable x;
    double scale_x;
    ExpectedVariable y;
    double scale_y;
};

struct ExpectedIcon {
    ExpectedVariable variable;
    std::int32_t image_count;
};

struct ExpectedFailure {
    std::uint32_t key;
    std::uint32_t action;
    std::string same_list_as = {};  // the role of another element whose list this one points at
};

struct ExpectedElement {
    std::string role;  // names the element in messages and in `children`
    std::uint32_t kind;
    std::uint32_t resource_id;
    ExpectedPoint position;
    ExpectedPoint pivot;
    std::uint32_t image_flags;
    std::vector<std::string> children;  // roles, in list order
    std::optional<ExpectedFailure> failure;
    std::optional<ExpectedNeedle> needle;
    std::optional<ExpectedSlider> slider;
    std::optional<ExpectedIcon> icon;
};

struct ExpectedMouseArea {
    std::uint32_t kind;
    MouseBox box;
    std::int32_t cursor;
    std::uint32_t help_id;
    std::uint32_t trigger_flags;
    std::uint32_t event_id;
};

enum class LifecycleForm { without_mouse_areas, with_mouse_areas, own_install_and_update };

// One call of an element's callback: the value field's 64 bits as the host
// writes them, the display value's bits, and the events the call sends.
struct CallbackCase {
    std::string role;
    std::uint64_t value_bits;
    std::uint64_t expected_bits;
    std::vector<std::uint32_t> events = {};
};

std::uint64_t bits(double value);
// A value field whose low 32 bits hold `word` and whose high bits hold `high`.
std::uint64_t word_bits(std::uint32_t word, std::uint32_t high = 0);

struct ExpectedGauge {
    std::string module;  // file name without extension
    std::string name;    // the header's gauge name
    std::uint32_t size_mm;
    LifecycleForm form;
    std::vector<ExpectedElement> elements;       // drawing order: depth first from the root
    std::vector<ExpectedMouseArea> mouse_areas;  // the whole list, end entry included; empty for none
    std::vector<CallbackCase> callbacks;
    // Calls the gauge's own `install` and `update` add after the standard ones.
    std::vector<std::string> own_install_calls = {};
    std::vector<std::string> own_update_calls = {};
};

// Each file in expectations/ registers its gauge:
//   const bool registered = register_expected_gauge(expected_oil_pressure);
bool register_expected_gauge(ExpectedGauge (*expectations)());

// Every gauge's expectations, by module name.
const std::vector<ExpectedGauge>& expected_gauges();
const ExpectedGauge* find_expected_gauge(const std::string& module);

// The common mouse area list of a gauge with help text and no click zones.
std::vector<ExpectedMouseArea> help_region_only(std::uint32_t help_id);

}  // namespace wesk::test
