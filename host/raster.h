// The host's drawing primitives, on premultiplied 0xAARRGGBB pixels.
//
// Needles are drawn by inverse mapping: every panel pixel that the turned
// needle may cover is mapped back into the needle bitmap and sampled there
// bilinearly, with 7-bit weights and transparent pixels around the bitmap,
// the convention pixman follows, so that the two agree to within rounding.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/bmp_reader.h"
#include "host/image.h"

namespace wesk::host::raster {

struct Sprite {
    int width = 0;
    int height = 0;
    std::vector<Pixel> pixels;  // width × height, top row first
};

// A bitmap as premultiplied pixels: pure black left out where
// `transparent_black`, colours scaled by `brightness` (1: as drawn).
Sprite sprite_of(const IndexedBitmap& bitmap, bool transparent_black, double brightness);
// The same with each of red, green and blue scaled by its own factor.
Sprite sprite_of(const IndexedBitmap& bitmap, bool transparent_black, const std::array<double, 3>& brightness);

// A scale kept as a ratio of whole numbers, `to` pixels drawn for every
// `from` pixels of the bitmap, so that every pixel's share of the area it
// covers is exact.
struct Ratio {
    int to = 1;
    int from = 1;
};

// `sprite` resampled to width × height; a copy when the size is unchanged.
// Along an axis that shrinks, each pixel is the average of the area of the
// sprite that it covers (a box filter, exact in whole numbers), so that
// marks drawn alike carry the same ink at any size however they fall on
// the pixels; along an axis that grows, bilinear with 7-bit weights, edges
// held (grown on both axes, exactly what pixman's bilinear filter draws).
Sprite resized(const Sprite& sprite, int width, int height);

// `sprite` shrunk by `scale` on each axis with the same averaging (a ratio
// of 1 or more, or not positive, leaves its axis alone), each pixel
// covering exactly from/to of the sprite's: ceil(width·to/from) wide, the
// last column counting whatever lies past the sprite as transparent. A
// needle is shrunk once so, then turned at the size it is drawn.
Sprite shrunk(const Sprite& sprite, Ratio scale_x, Ratio scale_y);

// A needle bitmap cut down to its drawn pixels (the transparent rows and
// columns around them add nothing but work), with a one-pixel transparent
// border so that the four taps of a sample never leave it.
struct NeedleSprite {
    int width = 0;  // of the cut bitmap
    int height = 0;
    int left = 0;  // where the cut begins in the whole bitmap
    int top = 0;
    int stride = 0;             // width + 2
    std::vector<Pixel> padded;  // (width + 2) × (height + 2)
    // Where in the cut bitmap a sample can take a drawn pixel among its
    // taps: convex polygons, all turning the same way, their corners in the
    // bitmap's coordinates (pixel i spans [i, i + 1)), one polygon after
    // another: polygon k has corners [ends[k - 1], ends[k]) (from 0 for
    // the first); none if the bitmap draws nothing.
    struct Reach {
        std::vector<double> u;
        std::vector<double> v;
        std::vector<std::size_t> ends;
        bool operator==(const Reach&) const = default;
    };
    Reach reach;
};
// `magnified`: whether the needle is drawn larger than `sprite`, where each
// pixel its pieces reach more costs more to sample and the pieces are cut
// finer.
NeedleSprite needle_sprite_of(const Sprite& sprite, bool magnified = false);

// Where a destination pixel's centre (x + 0.5, y + 0.5) falls in the needle
// bitmap, whose pixel i spans [i, i + 1): u = u0 + du_dx·x + du_dy·y, and
// likewise v.
struct InverseMap {
    double u0 = 0, du_dx = 0, du_dy = 0;
    double v0 = 0, dv_dx = 0, dv_dy = 0;
    bool operator==(const InverseMap&) const = default;
};

// The map that turns a needle bitmap about `pivot` (a pixel centre of the
// bitmap) to `direction` (degrees clockwise from up) along the axis
// (axis_x, axis_y) of the bitmap, puts the pivot on (centre_x, centre_y) of
// the destination, and scales it by (scale_x, scale_y).
InverseMap needle_map(double pivot_x, double pivot_y, double axis_x, double axis_y, double direction, double centre_x,
                      double centre_y, double scale_x, double scale_y);

// An InverseMap as it is drawn: cut to 16.16 fixed point as pixman reckons
// a transform, the filter's half pixel taken off, so that the taps of the
// sample at (x, y) are columns u >> 16 and the next, rows v >> 16 and the
// next, u = u_dx·x + u_dy·y + u_0 (and v likewise) in fixed point.
struct FixedMap {
    std::int64_t u_dx = 0, u_dy = 0, u_0 = 0;
    std::int64_t v_dx = 0, v_dy = 0, v_0 = 0;
    bool operator==(const FixedMap&) const = default;
};
FixedMap fixed_map(const InverseMap& map);

// Where the samples of row y fall from column x0 on, stepped a pixel at a
// time as pixman steps them.
struct FixedWalk {
    std::int64_t u = 0, v = 0;
    std::int64_t du = 0, dv = 0;  // per pixel
};
FixedWalk walk_from(const FixedMap& map, int x0, int y);

// A run of columns [x0, x1) on one row; empty where x1 <= x0.
struct ColumnSpan {
    int x0 = 0;
    int x1 = 0;
};
// The rows [rows_first, rows_last) and columns [columns_first,
// columns_last) of a destination that the needle drawn by `map` reaches,
// row by row: `first` is the first row it reaches, and `spans` holds from
// it on the columns of each row where a sample can take a drawn pixel
// among its taps (no pixel outside them is changed by drawing it).
void needle_cover(const NeedleSprite& needle, const FixedMap& map, int rows_first, int rows_last, int columns_first,
                  int columns_last, int& first, std::vector<ColumnSpan>& spans);
// Draws the needle over the pixels [x0, x1) of row y.
void draw_needle_span(Pixel* row, int y, int x0, int x1, const NeedleSprite& needle, const FixedMap& map);
// Draws the needle over `count` rows of a picture from row `first` on
// (`pixels` its first pixel, `stride` pixels a row): on row first + k,
// over the columns of spans[k] that lie within [lo[k], hi[k]).
void draw_needle_rows(Pixel* pixels, std::size_t stride, int first, const ColumnSpan* spans, const int* lo,
                      const int* hi, int count, const NeedleSprite& needle, const FixedMap& map);
// One bilinear sample and "over" for each of `count` pixels from `row` on,
// the walk stepped a pixel each time. `bitmap` is the cut needle's first
// pixel (`stride` pixels a row); every tap must lie in it or its padding.
void sample_span(Pixel* row, int count, const Pixel* bitmap, int stride, FixedWalk walk);

// `src` over `dst`, both premultiplied.
inline Pixel over(Pixel src, Pixel dst) {
    const std::uint32_t alpha = src >> 24;
    if (alpha == 0xFF) return src;
    if (src == 0) return dst;
    const std::uint32_t keep = 255 - alpha;
    std::uint32_t rb = (dst & 0x00FF00FFu) * keep + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    std::uint32_t ag = ((dst >> 8) & 0x00FF00FFu) * keep + 0x00800080u;
    ag = ((ag + ((ag >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    // Add the source, each channel saturating at 255.
    rb += src & 0x00FF00FFu;
    rb |= 0x01000100u - ((rb >> 8) & 0x00010001u);
    rb &= 0x00FF00FFu;
    ag += (src >> 8) & 0x00FF00FFu;
    ag |= 0x01000100u - ((ag >> 8) & 0x00010001u);
    ag &= 0x00FF00FFu;
    return rb | ag << 8;
}

// `count` pixels of `src` over `dst`.
inline void over_row(Pixel* dst, const Pixel* src, int count) {
    int i = 0;
#if defined(__SSE2__)
    // Two at a time, each channel in 16 bits, with over()'s sums and
    // without its branches, which a sprite's edges take at random: an
    // opaque source keeps none of the destination and a clear one all of
    // it, exactly.
    const __m128i zero = _mm_setzero_si128();
    for (; i + 2 <= count; i += 2) {
        const __m128i s = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i)), zero);
        const __m128i d = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst + i)), zero);
        const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
        const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(255), alpha);
        __m128i m = _mm_add_epi16(_mm_mullo_epi16(d, keep), _mm_set1_epi16(0x80));
        m = _mm_srli_epi16(_mm_add_epi16(m, _mm_srli_epi16(m, 8)), 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(_mm_add_epi16(m, s), zero));
    }
#endif
    for (; i < count; ++i) dst[i] = over(src[i], dst[i]);
}

}  // namespace wesk::host::raster
