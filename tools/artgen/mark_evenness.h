// How evenly a face's marks come out where a panel shows it smaller: the
// face bitmap scaled by the host's own resampling, and for each mark the
// brightest panel pixel over it. Marks drawn alike (one scale, one kind,
// width, length and ink) should come out alike whatever their angle and
// wherever they fall across the panel's pixels.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/artgen/artwork.h"
#include "tools/artgen/bitmap.h"
#include "tools/artgen/dial.h"

namespace wesk::art {

struct MarkBrightness {
    std::uint32_t resource_id = 0;
    int scale = 0;  // the index of its scale on the face
    Mark mark;
    int peak = 0;  // the brightest pixel over the mark, the mean of its channels, 0 to 255
};

// Every graduation mark of every dial face of `art` drawn `scale` times its
// size. Red limit lines are left out (each lies over a band of its own
// colour), and so is a white mark a limit line covers at the same value.
std::vector<MarkBrightness> measure_marks(const GaugeArt& art, const GaugeData& data,
                                          const std::map<std::uint32_t, IndexedBitmap>& bitmaps, double scale);

// Marks drawn alike, and how bright they come out.
struct MarkGroup {
    std::uint32_t resource_id = 0;
    int scale = 0;
    Mark like;  // the first of them
    int count = 0;
    MarkBrightness darkest, brightest;
    int spread() const { return brightest.peak - darkest.peak; }
};

std::vector<MarkGroup> group_marks(const std::vector<MarkBrightness>& marks);

}  // namespace wesk::art
