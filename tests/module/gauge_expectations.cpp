#include "tests/module/gauge_expectations.h"

#include <cstring>

namespace wesk::test {

// One function per gauge, each in expectations/<gauge>.cpp.
ExpectedGauge expected_oil_pressure();

const std::vector<ExpectedGauge>& expected_gauges() {
    static const std::vector<ExpectedGauge> gauges = {
        expected_oil_pressure(),
    };
    return gauges;
}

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
