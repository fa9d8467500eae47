/*
 * Collects the gauges' expectations in one list filled during static initialization, looks them up
 * by module name, and supplies small builders for bit patterns and the common mouse area list.
 */
#include "tests/module/gauge_expectations.h"

#include <cstring>

namespace wesk::test {

namespace {
// The local static is constructed on first use, so a registration from another file's initializer
// finds it ready, whatever the initialization order.
std::vector<ExpectedGauge>& registry() {
    static std::vector<ExpectedGauge> gauges;
    return gauges;
}
}  // namespace

bool register_expected_gauge(ExpectedGauge (*expectations)()) {
    registry().push_back(expectations());
    return true;
}

const std::vector<ExpectedGauge>& expected_gauges() { return registry(); }

// The result points into the registry's vector, so a later registration may invalidate it; an
// unknown name gives null.
const ExpectedGauge* find_expected_gauge(const std::string& module) {
    for (const auto& gauge : expected_gauges())
        if (gauge.module == module) return &gauge;
    return nullptr;
}

std::uint64_t bits(double value) {
    std::uint64_t result;
    std::memcpy(&result, &value, sizeof result);
    return result;
}

std::uint64_t word_bits(std::uint32_t word, std::uint32_t high) {
    return (static_cast<std::uint64_t>(high) << 32) | word;
}

std::vector<ExpectedMouseArea> help_region_only(std::uint32_t help_id) {
    return {
        {.kind = 1, .box = {0, 0, 0, 0}, .cursor = -1, .help_id = help_id, .trigger_flags = 0, .event_id = 0},
        {.kind = 3, .box = {0, 0, 0, 0}, .cursor = -1, .help_id = 0, .trigger_flags = 0, .event_id = 0},
        {.kind = 0, .box = {0, 0, 0, 0}, .cursor = -1, .help_id = 0, .trigger_flags = 0, .event_id = 0},
    };
}

}  // namespace wesk::test
