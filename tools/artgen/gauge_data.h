// What the art takes from a gauge's own records: the element tree of its
// native module, walked from `Linkage` in drawing order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/gauge_records.h"
#include "tools/artgen/geometry.h"

namespace wesk::host {
class LoadedModule;
}

namespace wesk::art {

struct Element {
    std::uint32_t kind = 0;
    std::uint32_t resource_id = 0;
    Point position{};
    Point pivot{};
    std::uint32_t image_flags = 0;
    // Needles:
    std::uint32_t variable_id = 0;
    Point axis_end{};
    std::vector<NonlinearityEntry> calibration;
    // Sliders:
    double scale_x = 0;
    double scale_y = 0;
    // Icons:
    int image_count = 0;
};

struct GaugeData {
    std::string module;             // e.g. "Wesk_Oil_Pressure"
    std::vector<Element> elements;  // in drawing order

    // The needle drawn from bitmap `resource_id`, following `variable_id`
    // when that is not 0; throws std::runtime_error if there is none.
    const Element& needle(std::uint32_t resource_id, std::uint32_t variable_id = 0) const;
    const Element& element(std::uint32_t resource_id) const;
};

// Reads the element tree of a loaded module.
GaugeData read_gauge(const std::string& module, const host::LoadedModule& loaded);

}  // namespace wesk::art
