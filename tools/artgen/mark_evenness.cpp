/*
 * Each dial face is rebuilt as a host sprite, shrunk by the host's resampler, and every panel
 * pixel is mapped back into bitmap coordinates to see whether its centre lies on a given mark.
 * measure_marks records one peak per mark that it keeps, and group_marks then folds that flat list
 * into groups of marks drawn alike, holding the two extremes of each. No state outlives a call.
 * The geometry here has to agree with the way the face was drawn, since marks are located by
 * calculation and not by looking for them in the picture.
 */
#include "tools/artgen/mark_evenness.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "host/raster.h"

namespace wesk::art {

std::vector<MarkBrightness> measure_marks(const GaugeArt& art, const GaugeData& data,
                                          const std::map<std::uint32_t, IndexedBitmap>& bitmaps, double scale) {
    std::vector<MarkBrightness> out;
    for (const Artwork& a : art.bitmaps) {
        if (!a.face) continue;
        const DialFace face = a.face(data);
        const IndexedBitmap& bitmap = bitmaps.at(a.resource_id);
        const int w = static_cast<int>(std::lround(bitmap.width * scale));
        const int h = static_cast<int>(std::lround(bitmap.height * scale));
        // As the host draws a face: pure black (entry 0) left out, the rest opaque.
        host::raster::Sprite sprite{.width = bitmap.width, .height = bitmap.height};
        sprite.pixels.reserve(bitmap.indices.size());
        for (const std::uint8_t i : bitmap.indices) {
            const Rgb8 c = bitmap.palette[i];
            sprite.pixels.push_back(i == 0 ? 0u
                                           : 0xFF000000u | std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b);
        }
        const host::raster::Sprite small = host::raster::resized(sprite, w, h);
        // The panel size was rounded to whole pixels, so the true ratios are worked out again from
        // it: 301 pixels at 0.5 become 151, a ratio of 0.5017. Using the requested scale would let
        // the mapping drift towards the far edge.
        const double sx = double(w) / bitmap.width, sy = double(h) / bitmap.height;
        for (std::size_t si = 0; si < face.scales.size(); ++si) {
            const Scale& s = face.scales[si];
            const Dial dial(data.needle(s.needle_bitmap, s.needle_variable));
            for (const Mark& m : s.marks()) {
                if (m.kind == MarkKind::limit) continue;  // red over coloured bands: not alike
                // One pixel of slack at either end lets a limit line count as covering a mark
                // whose radii differ slightly from its own; the values themselves must agree.
                if (std::any_of(s.lines.begin(), s.lines.end(), [&](const RadialLine& l) {
                        return std::abs(l.value - m.value) < 1e-9 && l.inner <= m.inner + 1 && l.outer >= m.outer - 1;
                    }))
                    continue;
                // With follow_scale the mark's radii are offsets from the dial's scale radius at
                // this value; otherwise they are measured from the dial's centre.
                const double base = s.follow_scale ? dial.scale_radius(m.value) : 0.0;
                const double d = dial.direction(m.value);
                const Vec2 along = heading(d), across = heading(d + 90.0), c = dial.centre();
                // The mark's length less a pixel at each end (a short mark
                // keeps a panel pixel's length), and its width and most of
                // a panel pixel either side: every panel pixel that the
                // mark's ink reaches but for its rounded ends.
                const double end = std::clamp((m.outer - m.inner - 1 / std::min(sx, sy)) / 2, 0.0, 1.0);
                // At half size a panel pixel spans 2 bitmap pixels, so a mark from 100 to 112 is
                // searched from 101 to 111. One only 2.5 long loses 0.25 at each end, and one
                // shorter than 2 loses nothing.
                const double from = base + m.inner + end, to = base + m.outer - end;
                const double half = m.width / 2 + 0.75 / std::min(sx, sy);
                int peak = 0;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        // The pixel's centre is taken back to bitmap coordinates, then split into
                        // t along the mark and u across it. At half size, column 10 maps to 21.
                        const Vec2 p = Vec2{(x + 0.5) / sx, (y + 0.5) / sy} - c;
                        const double t = p.x * along.x + p.y * along.y, u = p.x * across.x + p.y * across.y;
                        if (t < from || t > to || std::abs(u) > half) continue;
                        const std::uint32_t px = small.pixels[std::size_t(y) * w + x];
                        peak = std::max(peak, int(((px >> 16 & 0xFF) + (px >> 8 & 0xFF) + (px & 0xFF)) / 3));
                    }
                out.push_back({.resource_id = a.resource_id, .scale = int(si), .mark = m, .peak = peak});
            }
        }
    }
    return out;
}

// Groups come out in the order in which their first marks appear. The key compares widths and
// radii exactly, so marks group together only if their numbers are identical; the mark's value is
// left out of it.
std::vector<MarkGroup> group_marks(const std::vector<MarkBrightness>& marks) {
    std::vector<MarkGroup> groups;
    const auto key = [](const MarkBrightness& b) {
        return std::tuple(b.resource_id, b.scale, int(b.mark.kind), b.mark.width, b.mark.inner, b.mark.outer,
                          b.mark.ink.r, b.mark.ink.g, b.mark.ink.b);
    };
    for (const MarkBrightness& b : marks) {
        auto g =
            std::find_if(groups.begin(), groups.end(), [&](const MarkGroup& g) { return key(g.darkest) == key(b); });
        if (g == groups.end()) {
            groups.push_back({.resource_id = b.resource_id,
                              .scale = b.scale,
                              .like = b.mark,
                              .count = 1,
                              .darkest = b,
                              .brightest = b});
            continue;
        }
        ++g->count;
        // Strict comparisons keep the earliest mark on a tie. Peaks of 180, 200, 175 and 200 give
        // a darkest of 175, the first 200 as brightest, and a spread of 25.
        if (b.peak < g->darkest.peak) g->darkest = b;
        if (b.peak > g->brightest.peak) g->brightest = b;
    }
    return groups;
}

}  // namespace wesk::art
