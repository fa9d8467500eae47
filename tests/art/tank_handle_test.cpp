// The tank selector's handle reads one way only: in each of its four images
// the drawn mass lies well towards the selected label and the grip behind
// the pivot reaches less than half as far as the pointer (a grip as long as
// the pointer reads as pointing the other way: OFF read as CENTRE), the
// white index line runs from the pivot towards it and nowhere else, and no
// label but the selected one has a handle pixel over it.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/art/art_test_support.h"
#include "tools/artgen/artwork.h"
#include "tools/artgen/dial.h"

namespace wesk::art::test {
namespace {

struct HandleImage {
    std::uint32_t resource_id;
    const char* selects;
    double direction;  // of the selected label from the pivot, clockwise from up
};

const HandleImage images[] = {
    {0x2000, "OFF", 180},
    {0x2003, "FRONT", 270},
    {0x2006, "CENTRE", 0},
    {0x2009, "REAR", 90},
};

bool is_white(Rgb8 c) { return std::min({c.r, c.g, c.b}) >= 200; }

// The pixels of `label` that the handle covers: where the plate's label
// has ink and the handle bitmap is drawn.
int covered(const IndexedBitmap& handle, const IndexedBitmap& plate_label) {
    int count = 0;
    for (int y = 0; y < handle.height; ++y)
        for (int x = 0; x < handle.width; ++x)
            if (plate_label.index(x, y) != 0 && handle.index(x, y) != 0) ++count;
    return count;
}

TEST(TankHandle, PointsOneWayAndHidesNoOtherLabel) {
    const LoadedGauge gauge = load_gauge("Wesk_Tank_Switch");
    ASSERT_FALSE(gauge.data.elements.empty());
    const GaugeArt* art = nullptr;
    for (const GaugeArt* a : all_gauges())
        if (a->module == "Wesk_Tank_Switch") art = a;
    ASSERT_NE(art, nullptr);
    std::vector<Lettering> labels;
    for (const Artwork& a : art->bitmaps)
        if (a.lettering) labels = a.lettering(gauge.data);
    ASSERT_GE(labels.size(), 4u);
    const IndexedBitmap& plate = gauge.bitmaps.at(0x1000);
    const Vec2 pivot{plate.width / 2.0, plate.height / 2.0};
    for (const HandleImage& image : images) {
        SCOPED_TRACE(image.selects);
        ASSERT_TRUE(gauge.bitmaps.contains(image.resource_id));
        const IndexedBitmap& handle = gauge.bitmaps.at(image.resource_id);
        const Vec2 towards = heading(image.direction);
        double mass = 0, lean = 0, ahead = 0, behind = 0;
        int white = 0, white_behind = 0;
        for (int y = 0; y < handle.height; ++y)
            for (int x = 0; x < handle.width; ++x) {
                if (handle.index(x, y) == 0) continue;
                const double along = dot(pixel_centre(x, y) - pivot, towards);
                mass += 1, lean += along;
                ahead = std::max(ahead, along), behind = std::max(behind, -along);
                if (is_white(handle.colour(x, y))) ++white, white_behind += along < 0 ? 1 : 0;
            }
        EXPECT_GT(lean / mass, 5.0) << "the handle's mass does not lie towards the selected label";
        EXPECT_LT(behind, ahead / 2) << "the grip reaches " << behind << " px behind the pivot, the pointer " << ahead;
        EXPECT_GT(white, 20) << "no white index line";
        EXPECT_EQ(white_behind, 0) << "white on the grip's side of the pivot";
        for (const Lettering& label : labels) {
            if (label.text == image.selects || label.text == "TANK SELECT") continue;
            Canvas canvas(plate.width, plate.height);
            canvas.fill(label.outline(), ink::white);
            EXPECT_EQ(covered(handle, quantised(canvas.resolve())), 0) << "the handle covers " << label.text;
        }
    }
}

}  // namespace
}  // namespace wesk::art::test
