// Resampling, against values worked out by hand at scales whose weights
// are unequal, and the property it is there for: marks drawn alike come
// out alike, wherever they fall on the smaller picture's pixels.
#include "host/raster.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// GCC 12 at -O3 takes the tables of cases below, aggregates holding
// vectors, for half-initialised (a false maybe-uninitialized in the
// vector's own code) and would fail the optimised build.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace wesk::host::raster {
namespace {

// An opaque grey picture, one value per pixel, top row first.
struct Greys {
    int width = 0;
    int height = 0;
    std::vector<int> values;
};

Sprite sprite_of_greys(const Greys& g) {
    Sprite s{.width = g.width, .height = g.height, .pixels = {}};
    for (const int v : g.values) {
        const auto c = static_cast<Pixel>(v);
        s.pixels.push_back(0xFF000000u | c << 16 | c << 8 | c);
    }
    return s;
}

Greys greys_of(const Sprite& s) {
    Greys g{.width = s.width, .height = s.height, .values = {}};
    for (const Pixel p : s.pixels) {
        // Every channel alike, opaque: anything else is a fault of its own.
        const auto c = static_cast<int>(p & 0xFF);
        EXPECT_EQ(p, 0xFF000000u | static_cast<Pixel>(c) << 16 | static_cast<Pixel>(c) << 8 | static_cast<Pixel>(c));
        g.values.push_back(c);
    }
    return g;
}

// Weights per axis, in the comments as (source pixel: share). A shrinking
// axis weighs each source pixel by the share of the result pixel it covers;
// a growing one is bilinear, with 7-bit weights (share out of 128) about
// the point ((2i + 1)·source / result - 1) / 2, edges held. Sums round
// half up, except where both axes grow: then they are cut, as pixman's
// bilinear filter cuts them.
TEST(Resized, MatchesValuesWorkedOutByHand) {
    const struct {
        const char* name;
        Greys source;
        int width, height;
        std::vector<int> expected;
    } cases[] = {
        // Both axes 4 -> 3: pixel 0 takes (0: 3/4, 1: 1/4), pixel 1 (1: 1/2,
        // 2: 1/2), pixel 2 (2: 1/4, 3: 3/4). The top left is
        // (3·(3·0 + 40) + (3·120 + 240)) / 16 = 45.
        {"4x4 to 3x3",
         {4, 4, {0, 40, 80, 200, 120, 240, 20, 60, 100, 0, 160, 220, 30, 90, 250, 10}},
         3,
         3,
         {45, 78, 140, 113, 105, 128, 53, 148, 104}},
        // Across 6 -> 5: (0: 5/6, 1: 1/6), (1: 4/6, 2: 2/6), (2: 3/6, 3: 3/6),
        // (3: 2/6, 4: 4/6), (4: 1/6, 5: 5/6); down 5 -> 4: (0: 4/5, 1: 1/5),
        // (1: 3/5, 2: 2/5), (2: 2/5, 3: 3/5), (3: 1/5, 4: 4/5). The top left is
        // (4·(5·10 + 50) + (5·250 + 0)) / 30 = 55.
        {"6x5 to 5x4",
         {6, 5, {10,  50, 90,  130, 170, 210, 250, 0,  100, 20, 200, 60, 30,  30, 240,
                 240, 0,  120, 90,  180, 60,  150, 30, 210, 0,  255, 0,  255, 0,  255}},
         5,
         4,
         {55, 57, 100, 153, 179, 137, 60, 132, 116, 90, 75, 124, 159, 74, 148, 55, 164, 123, 82, 206}},
        // Across 2 -> 5 about 0 (held), 0.1, 0.5, 0.9, 1 (held): (0: 116, 1: 12),
        // (0: 64, 1: 64), (0: 13, 1: 115); down 2 -> 4 about 0 (held), 0.25,
        // 0.75, 1 (held): (0: 96, 1: 32), (0: 32, 1: 96). Row 1, column 1 is
        // (96·(116·0 + 12·200) + 32·(116·80 + 12·250)) / 16384 = 38.05, and
        // row 0, column 1 (96·0 + 12·200) / 128 = 18.75.
        {"2x2 to 5x4", {2, 2, {0, 200, 80, 250}}, 5, 4, {0,  18, 100, 179, 200, 20, 38, 116, 192, 212,
                                                         60, 76, 148, 219, 237, 80, 95, 165, 232, 250}},
        // Across 4 -> 3 averaged, down 2 -> 4 bilinear, at once.
        {"4x2 to 3x4",
         {4, 2, {0, 40, 80, 200, 120, 240, 20, 60}},
         3,
         4,
         {10, 60, 170, 45, 78, 140, 115, 113, 80, 150, 130, 50}},
        // Down to a single pixel: the average of all of them, 405 / 4 = 101.25.
        {"2x2 to 1x1", {2, 2, {0, 200, 80, 125}}, 1, 1, {101}},
    };
    for (const auto& c : cases) {
        const Greys out = greys_of(resized(sprite_of_greys(c.source), c.width, c.height));
        EXPECT_EQ(out.width, c.width) << c.name;
        EXPECT_EQ(out.height, c.height) << c.name;
        EXPECT_EQ(out.values, c.expected) << c.name;
    }
}

// Colours are premultiplied: a pixel half covered by an opaque colour is
// that colour at half alpha, not a darker opaque one.
TEST(Resized, AveragesCoverageAndColourTogether) {
    const struct {
        const char* name;
        Sprite source;
        int width, height;
        Pixel expected;
    } cases[] = {
        {"red beside clear", {.width = 2, .height = 1, .pixels = {0xFFFF0000u, 0}}, 1, 1, 0x80800000u},
        {"half-clear green over clear", {.width = 1, .height = 2, .pixels = {0x80008000u, 0}}, 1, 1, 0x40004000u},
        {"four colours",
         {.width = 2, .height = 2, .pixels = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}},
         1,
         1,
         0xFF808080u},
    };
    for (const auto& c : cases) {
        const Sprite out = resized(c.source, c.width, c.height);
        ASSERT_EQ(out.pixels.size(), 1u) << c.name;
        EXPECT_EQ(out.pixels[0], c.expected) << c.name << ": 0x" << std::hex << out.pixels[0];
    }
}

// Shrinking by a ratio that does not divide the size: pixels exactly
// from/to wide, the last one partly past the sprite and that part clear.
TEST(Shrunk, KeepsTheScaleExactAndCountsWhatLiesPastTheEdgeAsClear) {
    const Pixel white = 0xFFFFFFFFu;
    const struct {
        const char* name;
        Sprite source;
        Ratio across, down;
        int width, height;
        std::vector<Pixel> expected;
    } cases[] = {
        // 5 pixels in steps of 2: the third covers pixel 4 and one clear pixel.
        {"5 by halves",
         {.width = 5, .height = 1, .pixels = std::vector<Pixel>(5, white)},
         {1, 2},
         {1, 1},
         3,
         1,
         {white, white, 0x80808080u}},
        // 5 pixels in steps of 7/3: [0, 2.33) [2.33, 4.67) [4.67, 7).
        {"greys by 3/7",
         {.width = 5, .height = 1, .pixels = {0xFF000000u, 0xFF151515u, 0xFF2A2A2Au, 0xFF3F3F3Fu, 0xFF545454u}},
         {3, 7},
         {1, 1},
         3,
         1,
         // (3·0 + 3·21 + 1·42) / 7 = 15, (2·42 + 3·63 + 2·84) / 7 = 63, (1·84 + 6·0) / 7 = 12, alpha 255·1/7 = 36.
         {0xFF0F0F0Fu, 0xFF3F3F3Fu, 0x240C0C0Cu}},
        // A ratio of 1 or more leaves its axis as it is.
        {"down only",
         {.width = 2, .height = 2, .pixels = {white, 0, 0, white}},
         {3, 2},
         {1, 2},
         2,
         1,
         {0x80808080u, 0x80808080u}},
    };
    for (const auto& c : cases) {
        const Sprite out = shrunk(c.source, c.across, c.down);
        EXPECT_EQ(out.width, c.width) << c.name;
        EXPECT_EQ(out.height, c.height) << c.name;
        EXPECT_EQ(out.pixels, c.expected) << c.name;
    }
}

// One-pixel white lines on black, one every 7 pixels so that they fall at
// every phase of the smaller picture's pixels, across or down.
Sprite lines(int count, bool vertical) {
    const int length = 7 * count;
    Sprite s{.width = vertical ? length : 4, .height = vertical ? 4 : length, .pixels = {}};
    s.pixels.assign(static_cast<std::size_t>(s.width) * s.height, 0xFF000000u);
    for (int i = 0; i < count; ++i)
        for (int across = 0; across < 4; ++across) {
            const int at = 7 * i + 3;
            s.pixels[vertical ? static_cast<std::size_t>(across) * s.width + at
                              : static_cast<std::size_t>(at) * s.width + across] = 0xFFFFFFFFu;
        }
    return s;
}

// What a line comes to in the smaller picture: its brightest pixel and the
// sum over the pixels it reaches (its ink), along the middle row or column.
struct Mark {
    int peak = 0;
    int ink = 0;
};

std::vector<Mark> marks(const Sprite& s, int count, bool vertical, double scale) {
    std::vector<Mark> found;
    const int length = vertical ? s.width : s.height;
    const int across = (vertical ? s.height : s.width) / 2;
    for (int i = 0; i < count; ++i) {
        Mark m;
        // The result pixels that cover any of source pixels 7i + 1 to 7i + 5.
        const int first = static_cast<int>((7 * i + 1) * scale);
        const int last = std::min(length - 1, static_cast<int>((7 * i + 6) * scale));
        for (int at = first; at <= last; ++at) {
            const Pixel p = vertical ? s.pixels[static_cast<std::size_t>(across) * s.width + at]
                                     : s.pixels[static_cast<std::size_t>(at) * s.width + across];
            m.peak = std::max(m.peak, static_cast<int>(p & 0xFF));
            m.ink += static_cast<int>(p & 0xFF);
        }
        found.push_back(m);
    }
    return found;
}

TEST(Resized, EqualLinesComeOutEqualAtEveryPhase) {
    constexpr int count = 24;
    const struct {
        int to, from;
        bool whole;  // the scale divides a pixel: each line falls in one result pixel
    } scales[] = {{1, 2, true}, {1, 3, true}, {1, 4, true}, {100, 302, false}, {110, 302, false}};
    for (const bool vertical : {true, false}) {
        const Sprite source = lines(count, vertical);
        for (const auto& scale : scales) {
            const int length = 7 * count * scale.to / scale.from;
            const Sprite out = vertical ? resized(source, length, 2) : resized(source, 2, length);
            const double s = static_cast<double>(length) / (7 * count);
            const std::string what =
                std::to_string(scale.to) + "/" + std::to_string(scale.from) + (vertical ? " across" : " down");
            for (const Mark& m : marks(out, count, vertical, s)) {
                // Its share of the area, 255 · s, to within the rounding of the one or two pixels it reaches.
                EXPECT_NEAR(m.ink, 255.0 * s, 1.0) << what;
                if (scale.whole) {
                    EXPECT_NEAR(m.peak, 255.0 * s, 0.5) << what;
                }
            }
        }
    }
}

}  // namespace
}  // namespace wesk::host::raster
