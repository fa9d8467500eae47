// Marks drawn alike come out alike where the shipped panel shows them: on
// every dial face, at its size on the panel and through the host's own
// scaling, the brightest pixel of equal marks (one scale, kind, width,
// length and ink) differs by a few levels at most, whatever their angle and
// wherever they fall across the panel's pixels.
#include "tools/artgen/mark_evenness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/art/art_test_support.h"
#include "tools/artgen/artwork.h"
#include "tools/artgen/bitmap.h"
#include "tools/artgen/dial.h"
#include "tools/artgen/lettering_size.h"

namespace wesk::art::test {
namespace {

constexpr int few_levels = 6;

const GaugeArt& art_of(const std::string& module) {
    for (const GaugeArt* art : all_gauges())
        if (art->module == module) return *art;
    throw std::runtime_error(module + " has no art");
}

// The groups of equal marks of `art` drawn `panel_width` pixels wide, the
// widest spread first.
std::vector<MarkGroup> groups_at(const GaugeArt& art, const LoadedGauge& gauge, int panel_width) {
    const double scale = double(panel_width) / gauge.bitmaps.at(gauge.data.elements.front().resource_id).width;
    std::vector<MarkGroup> groups = group_marks(measure_marks(art, gauge.data, gauge.bitmaps, scale));
    std::erase_if(groups, [](const MarkGroup& g) { return g.count < 2; });
    std::sort(groups.begin(), groups.end(),
              [](const MarkGroup& a, const MarkGroup& b) { return a.spread() > b.spread(); });
    return groups;
}

std::string described(const MarkGroup& g) {
    char text[200];
    std::snprintf(text, sizeof text, "scale %d, %d %s marks %.1f px wide: %d (at %g) to %d (at %g)", g.scale, g.count,
                  name_of(g.like.kind), g.like.width, g.darkest.peak, g.darkest.mark.value, g.brightest.peak,
                  g.brightest.mark.value);
    return text;
}

TEST(MarkEvenness, EqualMarksComeOutWithinAFewLevelsOnTheShippedPanel) {
    const std::map<std::string, int> widths = panel_widths(WESK_PANEL_CFG);
    int faces = 0;
    for (const GaugeArt* art : all_gauges()) {
        if (std::none_of(art->bitmaps.begin(), art->bitmaps.end(), [](const Artwork& a) { return bool(a.face); }))
            continue;
        ++faces;
        const LoadedGauge gauge = load_gauge(art->module);
        ASSERT_FALSE(gauge.data.elements.empty());
        ASSERT_TRUE(widths.contains(art->module)) << art->module << " is not on the shipped panel";
        const std::vector<MarkGroup> groups = groups_at(*art, gauge, widths.at(art->module));
        EXPECT_FALSE(groups.empty()) << art->module << ": no marks found";
        for (const MarkGroup& g : groups) {
            EXPECT_LE(g.spread(), few_levels)
                << art->module << " at " << widths.at(art->module) << " px, " << described(g);
            EXPECT_GT(g.darkest.peak, 200) << art->module << ": " << described(g) << ": a mark not found";
        }
    }
    EXPECT_EQ(faces, 8);
}

// The measure sees uneven marks: the faces' minor marks as thin as they
// once were (1.6 px), and the panel as it once was laid out (the RPM face
// at 150 px, the outside air temperature face at 100).
struct Uneven {
    const char* what;
    const char* module;
    int panel_width;
    std::function<void(DialFace&)> change;
};

const Uneven uneven[] = {
    {"RPM minor marks 1.6 px wide", "Wesk_RPM", 236, [](DialFace& f) { f.scales[0].graduations[0].width = 1.6; }},
    {"outside air temperature minor marks 1.6 px wide", "Wesk_OAT", 154,
     [](DialFace& f) { f.scales[0].graduations[0].width = 1.6; }},
    {"the RPM face at 150 px", "Wesk_RPM", 150, nullptr},
    {"the outside air temperature face at 100 px", "Wesk_OAT", 100, nullptr},
};

TEST(MarkEvenness, TheMeasureFindsUnevenMarks) {
    for (const Uneven& c : uneven) {
        GaugeArt art = art_of(c.module);
        LoadedGauge redrawn = load_gauge(c.module);
        if (c.change) {
            // The face painted from the changed description, and measured
            // against that description.
            for (Artwork& a : art.bitmaps) {
                if (!a.face) continue;
                DialFace face = a.face(redrawn.data);
                c.change(face);
                const IndexedBitmap& was = redrawn.bitmaps.at(a.resource_id);
                Canvas canvas(was.width, was.height);
                paint(canvas, face, redrawn.data);
                redrawn.bitmaps[a.resource_id] = quantised(canvas.resolve());
                a.face = [face](const GaugeData&) { return face; };
            }
        }
        ASSERT_FALSE(redrawn.data.elements.empty());
        const std::vector<MarkGroup> groups = groups_at(art, redrawn, c.panel_width);
        ASSERT_FALSE(groups.empty()) << c.what;
        EXPECT_GT(groups.front().spread(), few_levels) << c.what << ": " << described(groups.front());
    }
}

}  // namespace
}  // namespace wesk::art::test
