// How large the lettering of a gauge comes out where a panel shows it: each
// numeral and caption set alone at its place in its bitmap, scaled to the
// gauge's size on the panel by the host's own resampling, and measured in
// panel pixels. Turned lettering (the flaps labels, the tank selector's
// rim labels) is measured upright: its cap height does not turn with it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/artgen/artwork.h"
#include "tools/artgen/bitmap.h"

namespace wesk::art {

struct LetteringSize {
    std::uint32_t resource_id = 0;
    std::string text;
    double cap_height = 0;  // as set in the bitmap, in its pixels
    double scale = 0;       // panel pixels per bitmap pixel
    // The rows of the panel picture in which the text's brightest pixel is
    // at least half as bright as its brightest anywhere: the cap height as
    // an eye reads it, antialiasing and all.
    int rows = 0;
};

// Every numeral and caption of `art` drawn `scale` times its size.
// `bitmaps` gives each bitmap's size, by resource id.
std::vector<LetteringSize> measure_lettering(const GaugeArt& art, const GaugeData& data,
                                             const std::map<std::uint32_t, IndexedBitmap>& bitmaps, double scale);

// The gauges' widths on the first window of a panel.cfg, by module file
// name; throws std::runtime_error naming the file if it cannot be read.
std::map<std::string, int> panel_widths(const std::string& panel_cfg);

}  // namespace wesk::art
