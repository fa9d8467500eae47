// Every bitmap in the form the host reads: 8 bits per pixel with a
// 256-entry palette, uncompressed, bottom-up; palette entry 0 pure black,
// no drawn pixel pure black, and pure black (transparent) around every
// shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/art/art_test_support.h"

namespace wesk::art::test {
namespace {

// A region of a bitmap that must hold nothing but index 0.
struct Clear {
    // Pixels farther than `radius` from the bitmap's centre, except within
    // `corner` pixels of a corner (the screws' place).
    double radius = 0;
    int corner = 0;
    // Or the pixels of a rectangle, corners inclusive.
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
};

// Leaves the rectangle at its empty default; the positive radius is what selects the disc test
// below.
Clear outside(double radius, int corner = 0) { return {.radius = radius, .corner = corner}; }
// Leaves `radius` at 0, which selects the rectangle test below.
Clear rect(int x0, int y0, int x1, int y1) { return {.x0 = x0, .y0 = y0, .x1 = x1, .y1 = y1}; }

// One row per bitmap, matched on module name and resource id. A bitmap without a row here has only
// its four corners checked for being clear.
struct ClearAreas {
    const char* module;
    std::uint32_t resource_id;
    std::vector<Clear> clear;
};

// Where each bitmap shows nothing, from the shapes the instruments have: a
// round face is black beyond its disc, a needle above and below its blade
// and in its last column beside the tip.
const ClearAreas clear_areas[] = {
    {"Wesk_Oil_Pressure", 0x1000, {outside(151.5, 44)}},
    {"Wesk_Oil_Pressure", 0x1100, {outside(128.5)}},
    {"Wesk_Oil_Pressure",
     0x1200,
     {rect(0, 0, 128, 0), rect(0, 14, 128, 14), rect(128, 0, 128, 5), rect(128, 9, 128, 14)}},
    {"Wesk_Oil_Temp", 0x1100, {outside(128.5)}},
    {"Wesk_TIT", 0x1100, {outside(125.5)}},
    {"Wesk_TIT", 0x1200, {rect(0, 0, 118, 0), rect(0, 14, 118, 14), rect(118, 0, 118, 5), rect(118, 9, 118, 14)}},
    {"Wesk_Torque", 0x1100, {outside(128.5)}},
    {"Wesk_RPM", 0x1100, {outside(128.5)}},
    {"Wesk_RPM", 0x1200, {rect(0, 0, 143, 0), rect(0, 12, 143, 12), rect(143, 0, 143, 4), rect(143, 8, 143, 12)}},
    {"Wesk_RPM", 0x1300, {rect(31, 0, 31, 3), rect(31, 7, 31, 10)}},
    {"Wesk_Fuel_Qty", 0x1100, {outside(133)}},
    {"Wesk_Fuel_Qty", 0x1200, {rect(48, 0, 48, 1), rect(48, 3, 48, 4)}},
    {"Wesk_Tank_Switch", 0x1000, {outside(64)}},
    {"Wesk_Tank_Switch", 0x2000, {outside(64)}},
    {"Wesk_Tank_Switch", 0x2003, {outside(64)}},
    {"Wesk_Tank_Switch", 0x2006, {outside(64)}},
    {"Wesk_Tank_Switch", 0x2009, {outside(64)}},
    {"Wesk_ASI", 0x1000, {outside(151.5, 44)}},
    {"Wesk_ASI", 0x1100, {outside(128.5)}},
    {"Wesk_ASI", 0x1200, {rect(40, 0, 142, 2), rect(40, 14, 142, 16), rect(142, 0, 142, 6), rect(142, 10, 142, 16)}},
    {"Wesk_OAT", 0x1000, {outside(151.5)}},
    {"Wesk_OAT", 0x2000, {outside(126.5)}},
    {"Wesk_OAT", 0x3000, {rect(0, 0, 119, 3), rect(0, 14, 119, 18)}},
    {"Wesk_Flaps", 0x2000, {rect(0, 59, 5, 59), rect(12, 59, 17, 59), rect(0, 55, 1, 59), rect(16, 55, 17, 59)}},
};

// Reads four bytes at `at` as a little-endian number, starting from the highest: 28 00 00 00 gives
// 0x28, or 40. There is no bounds check here, so the caller must know that `at` + 4 bytes exist.
std::uint32_t word(std::span<const std::byte> dib, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | std::to_integer<std::uint32_t>(dib[at + i]);
    return v;
}

// The parameter is a module name, so each test below runs once per gauge and loads that module
// afresh.
class ArtFormat : public ::testing::TestWithParam<std::string> {};

// The host's reader takes more than the gauges carry; the art is held to
// the one form.
TEST_P(ArtFormat, EveryBitmapIsBottomUpUncompressedWithAFullPalette) {
    const LoadedGauge gauge = load_gauge(GetParam());
    // A module that failed to load leaves the map empty, and the loop would then check nothing.
    ASSERT_FALSE(gauge.dibs.empty());
    for (const auto& [id, dib] : gauge.dibs) {
        SCOPED_TRACE(::testing::Message() << "bitmap 0x" << std::hex << id);
        // Fatal, unlike the checks after it, because they read header fields as far as byte 35.
        ASSERT_GE(dib.size(), 40u);
        EXPECT_EQ(word(dib, 0), 40u) << "a BITMAPINFOHEADER";
        // The height is signed: a negative one marks a top-down bitmap, which read as unsigned
        // would pass as a large positive number.
        EXPECT_GT(static_cast<std::int32_t>(word(dib, 8)), 0) << "rows bottom-up";
        // Two 16-bit fields read as one word: planes (1) in the low half, bits per pixel (8) in
        // the high half.
        EXPECT_EQ(word(dib, 12), 0x00080001u) << "one plane, 8 bits per pixel";
        EXPECT_EQ(word(dib, 16), 0u) << "uncompressed";
        // In the header a colour count of 0 stands for the full palette of the bit depth, 2^8 =
        // 256 entries.
        EXPECT_TRUE(word(dib, 32) == 0 || word(dib, 32) == 256) << "256 palette entries, not " << word(dib, 32);
    }
}

TEST_P(ArtFormat, EntryZeroIsBlackAndNoDrawnPixelIsBlackNorAnyCorner) {
    const LoadedGauge gauge = load_gauge(GetParam());
    // Bitmaps the reader rejected are absent from `bitmaps`, so the loop below would pass over
    // them unnoticed.
    for (const auto& [id, why] : gauge.unreadable) ADD_FAILURE() << "bitmap " << std::hex << id << ": " << why;
    ASSERT_FALSE(gauge.bitmaps.empty());
    for (const auto& [id, bitmap] : gauge.bitmaps) {
        SCOPED_TRACE(::testing::Message() << "bitmap 0x" << std::hex << id);
        EXPECT_EQ(bitmap.palette[0], transparent);
        // A second black palette entry counts only if some pixel uses it. The pixels are tallied
        // so that a bad bitmap gives one failure, not thousands.
        int black_drawn = 0;
        for (int y = 0; y < bitmap.height; ++y)
            for (int x = 0; x < bitmap.width; ++x)
                if (bitmap.index(x, y) != 0 && bitmap.colour(x, y) == transparent) ++black_drawn;
        EXPECT_EQ(black_drawn, 0) << "drawn pixels that are pure black, the host's transparent colour";
        for (auto [x, y] :
             {std::pair{0, 0}, {bitmap.width - 1, 0}, {0, bitmap.height - 1}, {bitmap.width - 1, bitmap.height - 1}})
            EXPECT_EQ(bitmap.index(x, y), 0) << "corner (" << std::dec << x << ", " << y << ") is drawn";
    }
}

// Scans each listed region of this gauge's bitmaps and reports a count and the first offending
// pixel for each.
TEST_P(ArtFormat, NothingIsDrawnAroundTheShapes) {
    const LoadedGauge gauge = load_gauge(GetParam());
    for (const ClearAreas& areas : clear_areas) {
        if (areas.module != GetParam()) continue;
        const auto found = gauge.bitmaps.find(areas.resource_id);
        // Must be fatal, since `found` is dereferenced next.
        ASSERT_NE(found, gauge.bitmaps.end()) << "no bitmap 0x" << std::hex << areas.resource_id;
        const IndexedBitmap& b = found->second;
        for (const Clear& clear : areas.clear) {
            int drawn = 0, first_x = -1, first_y = -1;
            for (int y = 0; y < b.height; ++y) {
                for (int x = 0; x < b.width; ++x) {
                    bool inside;
                    if (clear.radius > 0) {
                        // Both x and y must be near an edge, so the exemption is a square at each
                        // corner: with `corner` 44, x and y from 0 to 43 at the first. With 0 it
                        // is never true.
                        const bool near_corner = (x < clear.corner || x >= b.width - clear.corner) &&
                                                 (y < clear.corner || y >= b.height - clear.corner);
                        // Distances run from the pixel's middle, hence the 0.5: in a bitmap 257
                        // wide, column 128 lies exactly on the centre, 128 + 0.5 - 128.5 = 0.
                        inside = !near_corner &&
                                 std::hypot(x + 0.5 - b.width / 2.0, y + 0.5 - b.height / 2.0) > clear.radius;
                    } else {
                        inside = x >= clear.x0 && x <= clear.x1 && y >= clear.y0 && y <= clear.y1;
                    }
                    // The increment is reached only for a drawn pixel inside the region, and its
                    // old value is 0 just once, so the first position is kept while the count goes
                    // on.
                    if (inside && b.index(x, y) != 0 && drawn++ == 0) first_x = x, first_y = y;
                }
            }
            EXPECT_EQ(drawn, 0) << "bitmap 0x" << std::hex << areas.resource_id << std::dec << ": " << drawn
                                << " pixels drawn where it should be clear, the first at (" << first_x << ", "
                                << first_y << ")";
        }
    }
}

// Checks one direction only: a declared module without art fails, while art for an undeclared
// module does not.
TEST(ArtCoverage, EveryModuleOfTheBuildHasItsArtDrawn) {
    const std::vector<std::string> drawn = gauges_with_art();
    std::string declared = WESK_MODULES;
    for (std::size_t from = 0; from < declared.size();) {
        // After the last name `find` returns npos, which `min` cuts to the string's length. For
        // "A,B" the ends are 1 and 3.
        const std::size_t end = std::min(declared.find(',', from), declared.size());
        const std::string module = declared.substr(from, end - from);
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), module), drawn.end())
            << module << " has no art in the generator";
        // Steps over the comma. After the last name this is one past the length, so the loop has
        // to test with less-than.
        from = end + 1;
    }
}

// The module name becomes the test's suffix, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Gauges, ArtFormat, ::testing::ValuesIn(gauges_with_art()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace wesk::art::test
