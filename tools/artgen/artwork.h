// The art of every gauge: which bitmaps each module carries, where they are
// kept under art/, how each is drawn, and what the preview shows.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tools/artgen/canvas.h"
#include "tools/artgen/dial.h"
#include "tools/artgen/gauge_data.h"

namespace wesk::art {

struct Artwork {
    std::uint32_t resource_id = 0;
    std::string path;  // under art/; a picture that several modules share has one path
    std::function<Picture(const GaugeData&)> draw;
    // A dial face's description, from which `draw` paints it; empty for
    // every other bitmap.
    std::function<DialFace(const GaugeData&)> face;
    // The lettering of a bitmap that is not a dial face.
    std::function<std::vector<Lettering>(const GaugeData&)> lettering;
};

// A simulator variable's value, in the simulator's units.
struct VariableSetting {
    std::uint32_t id = 0;
    double value = 0;
};

// What the aircraft's variables hold for one picture of the preview.
using PreviewFrame = std::vector<VariableSetting>;

struct GaugeArt {
    std::string module;  // the native module the art reads: <module>.so
    std::vector<Artwork> bitmaps;
    std::vector<PreviewFrame> preview;
};

// The ten gauges, each defined in tools/artgen/gauges/<gauge>.cpp.
std::span<const GaugeArt* const> all_gauges();

extern const GaugeArt oil_pressure_art;
extern const GaugeArt oil_temp_art;
extern const GaugeArt tit_art;
extern const GaugeArt torque_art;
extern const GaugeArt rpm_art;
extern const GaugeArt fuel_qty_art;
extern const GaugeArt tank_switch_art;
extern const GaugeArt asi_art;
extern const GaugeArt oat_art;
extern const GaugeArt flaps_art;

}  // namespace wesk::art
