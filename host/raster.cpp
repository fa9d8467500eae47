#include "host/raster.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wesk::host::raster {

namespace {

constexpr double fixed_one = 65536.0;

// Bilinear weights carry 7 bits, as pixman's do.
constexpr int weight_bits = 7;

// The two lanes of a pixel that a 64-bit word holds 32 bits apart.
inline std::uint64_t blue_red(Pixel p) { return (p & 0xFFu) | static_cast<std::uint64_t>(p & 0x00FF0000u) << 16; }
inline std::uint64_t green_alpha(Pixel p) { return blue_red(p >> 8); }

inline Pixel bilinear(Pixel tl, Pixel tr, Pixel bl, Pixel br, int weight_x, int weight_y) {
    const std::uint64_t dx = static_cast<std::uint64_t>(weight_x) << (8 - weight_bits);
    const std::uint64_t dy = static_cast<std::uint64_t>(weight_y) << (8 - weight_bits);
    const std::uint64_t w_br = dx * dy;
    const std::uint64_t w_bl = (256 - dx) * dy;
    const std::uint64_t w_tr = dx * (256 - dy);
    const std::uint64_t w_tl = (256 - dx) * (256 - dy);
    const std::uint64_t br_lanes =
        blue_red(tl) * w_tl + blue_red(tr) * w_tr + blue_red(bl) * w_bl + blue_red(br) * w_br;
    const std::uint64_t ga_lanes =
        green_alpha(tl) * w_tl + green_alpha(tr) * w_tr + green_alpha(bl) * w_bl + green_alpha(br) * w_br;
    const auto lane = [](std::uint64_t lanes, int at) { return static_cast<Pixel>(lanes >> (16 + at) & 0xFF); };
    return lane(ga_lanes, 32) << 24 | lane(br_lanes, 32) << 16 | lane(ga_lanes, 0) << 8 | lane(br_lanes, 0);
}

#if defined(__SSE2__)
// The same sample and "over" as bilinear() and over(), on all four channels
// at once: the vertical mix first, exact in 16 bits, then the horizontal
// one in 32; the sums are those of bilinear(), so the results agree.
inline Pixel sample_over(const Pixel* top, const Pixel* bottom, int weight_x, int weight_y, Pixel dst) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i t = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top)), zero);
    const __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bottom)), zero);
    const __m128i wb = _mm_set1_epi16(static_cast<short>(weight_y));
    const __m128i wt = _mm_set1_epi16(static_cast<short>((1 << weight_bits) - weight_y));
    const __m128i v = _mm_add_epi16(_mm_mullo_epi16(t, wt), _mm_mullo_epi16(b, wb));
    const __m128i pairs = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));  // left and right of each channel
    const __m128i wx = _mm_set1_epi32(weight_x << 16 | ((1 << weight_bits) - weight_x));
    const __m128i sum = _mm_srli_epi32(_mm_madd_epi16(pairs, wx), 2 * weight_bits);
    const __m128i src16 = _mm_packs_epi32(sum, zero);
    // dst·(255 - alpha)/255, rounded as over() rounds, plus the source,
    // saturating; without a branch, which an opaque or an empty sample
    // would take at random along a needle's edges, and exact for both.
    const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(255), _mm_shufflelo_epi16(src16, 0xFF));
    const __m128i d = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(dst)), zero);
    __m128i m = _mm_add_epi16(_mm_mullo_epi16(d, keep), _mm_set1_epi16(0x80));
    m = _mm_srli_epi16(_mm_add_epi16(m, _mm_srli_epi16(m, 8)), 8);
    return static_cast<Pixel>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_add_epi16(m, src16), zero)));
}
#else
inline Pixel sample_over(const Pixel* top, const Pixel* bottom, int weight_x, int weight_y, Pixel dst) {
    return over(bilinear(top[0], top[1], bottom[0], bottom[1], weight_x, weight_y), dst);
}
#endif

// How one axis of a resampled picture reads its source: for each pixel of
// the result, the source pixels it takes and their whole-number weights,
// which add up to `total` wherever the source lies all around.
struct Taps {
    std::vector<std::size_t> begin;  // per result pixel, into `index` and `weight`; one more at the end
    std::vector<int> index;
    std::vector<std::uint32_t> weight;
    std::uint32_t total = 1;
};

// A shrinking axis. In units in which source pixel j spans [j·to, (j+1)·to),
// result pixel i spans [i·from, (i+1)·from); each source pixel weighs what
// it shares with that span. Source pixels past the end are transparent.
Taps box_taps(int source, int result, Ratio ratio) {
    Taps t;
    t.total = static_cast<std::uint32_t>(ratio.from);
    t.begin.reserve(static_cast<std::size_t>(result) + 1);
    for (int i = 0; i < result; ++i) {
        t.begin.push_back(t.index.size());
        const std::int64_t lo = static_cast<std::int64_t>(i) * ratio.from;
        const std::int64_t hi = lo + ratio.from;
        for (std::int64_t j = lo / ratio.to; j < source && j * ratio.to < hi; ++j) {
            const std::int64_t shared = std::min(hi, (j + 1) * ratio.to) - std::max(lo, j * ratio.to);
            t.index.push_back(static_cast<int>(j));
            t.weight.push_back(static_cast<std::uint32_t>(shared));
        }
    }
    t.begin.push_back(t.index.size());
    return t;
}

// A growing axis: the two source pixels about result pixel i's centre,
// which lies at ((2i + 1)·from - to) / (2·to) in source pixel indices,
// with 7-bit weights as the needles have; edges held.
Taps bilinear_taps(int source, int result, Ratio ratio) {
    Taps t;
    t.total = 1u << weight_bits;
    const std::int64_t denominator = 2 * static_cast<std::int64_t>(ratio.to);
    for (int i = 0; i < result; ++i) {
        t.begin.push_back(t.index.size());
        const std::int64_t numerator = (2 * static_cast<std::int64_t>(i) + 1) * ratio.from - ratio.to;
        const std::int64_t left =
            numerator >= 0 ? numerator / denominator : -((denominator - 1 - numerator) / denominator);
        const auto right_weight =
            static_cast<std::uint32_t>((numerator - left * denominator) * (1 << weight_bits) / denominator);
        for (const std::int64_t j : {left, left + 1})
            t.index.push_back(static_cast<int>(std::clamp<std::int64_t>(j, 0, source - 1)));
        t.weight.push_back(t.total - right_weight);
        t.weight.push_back(right_weight);
    }
    t.begin.push_back(t.index.size());
    return t;
}

// `out` (its size set) from `sprite` through the taps of each axis: rows
// first, in whole numbers throughout, rounded once at the end.
void resample(const Sprite& sprite, const Taps& across, const Taps& down, Sprite& out) {
    constexpr int channels = 4;
    const auto columns = static_cast<std::size_t>(out.width);
    std::vector<std::uint64_t> rows(static_cast<std::size_t>(sprite.height) * columns * channels);
    for (int y = 0; y < sprite.height; ++y) {
        const Pixel* source = sprite.pixels.data() + static_cast<std::size_t>(y) * sprite.width;
        std::uint64_t* sums = rows.data() + static_cast<std::size_t>(y) * columns * channels;
        for (std::size_t x = 0; x < columns; ++x, sums += channels) {
            for (std::size_t k = across.begin[x]; k < across.begin[x + 1]; ++k) {
                const Pixel p = source[across.index[k]];
                const std::uint32_t w = across.weight[k];
                for (int c = 0; c < channels; ++c) sums[c] += (p >> (8 * c) & 0xFFu) * w;
            }
        }
    }
    const std::uint64_t total = static_cast<std::uint64_t>(across.total) * down.total;
    out.pixels.assign(columns * out.height, 0);
    for (int y = 0; y < out.height; ++y) {
        for (std::size_t x = 0; x < columns; ++x) {
            std::uint64_t sums[channels] = {};
            for (std::size_t k = down.begin[y]; k < down.begin[y + 1]; ++k) {
                const std::uint64_t* row =
                    rows.data() + (static_cast<std::size_t>(down.index[k]) * columns + x) * channels;
                for (int c = 0; c < channels; ++c) sums[c] += row[c] * down.weight[k];
            }
            Pixel p = 0;
            for (int c = 0; c < channels; ++c) p |= static_cast<Pixel>((sums[c] + total / 2) / total) << (8 * c);
            out.pixels[static_cast<std::size_t>(y) * columns + x] = p;
        }
    }
}

// `out` (its size set, larger on both axes) sampled bilinearly from
// `sprite` about each pixel's centre, edges held, with bilinear()'s 7-bit
// weights and truncation: pixman's bilinear filter.
void bilinear_resized(const Sprite& sprite, Sprite& out) {
    const Taps across = bilinear_taps(sprite.width, out.width, {.to = out.width, .from = sprite.width});
    const Taps down = bilinear_taps(sprite.height, out.height, {.to = out.height, .from = sprite.height});
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    const auto at = [&](int x, int y) { return sprite.pixels[static_cast<std::size_t>(y) * sprite.width + x]; };
    for (int y = 0; y < out.height; ++y) {
        const int top = down.index[2 * y];
        const int bottom = down.index[2 * y + 1];
        const auto weight_y = static_cast<int>(down.weight[2 * y + 1]);
        for (int x = 0; x < out.width; ++x) {
            const int left = across.index[2 * x];
            const int right = across.index[2 * x + 1];
            out.pixels[static_cast<std::size_t>(y) * out.width + x] =
                bilinear(at(left, top), at(right, top), at(left, bottom), at(right, bottom),
                         static_cast<int>(across.weight[2 * x + 1]), weight_y);
        }
    }
}

// A double in 16.16 fixed point, cut toward zero as pixman_double_to_fixed cuts it.
// Held within 32 bits, where a map of wild records could reach past them.
inline std::int64_t to_fixed(double value) {
    constexpr double largest = 2147483647.0;
    const double scaled = value * fixed_one;
    return std::isnan(scaled) ? 0 : static_cast<std::int32_t>(std::clamp(scaled, -largest, largest));
}

struct Corner {
    double u, v;
};

// The convex hull of `points` by Andrew's monotone chain, its corners in
// the order that turns from u toward v.
std::vector<Corner> convex_hull(std::vector<Corner> points) {
    std::sort(points.begin(), points.end(),
              [](const Corner& a, const Corner& b) { return a.u < b.u || (a.u == b.u && a.v < b.v); });
    if (points.size() < 3) return points;
    const auto turn = [](const Corner& o, const Corner& a, const Corner& b) {
        return (a.u - o.u) * (b.v - o.v) - (a.v - o.v) * (b.u - o.u);
    };
    std::vector<Corner> hull(2 * points.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && turn(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
        hull[k++] = points[i];
    }
    for (std::size_t i = points.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && turn(hull[k - 2], hull[k - 1], points[i - 1]) <= 0) --k;
        hull[k++] = points[i - 1];
    }
    hull.resize(k - 1);
    return hull;
}

}  // namespace

Sprite sprite_of(const IndexedBitmap& bitmap, bool transparent_black, double brightness) {
    return sprite_of(bitmap, transparent_black, {brightness, brightness, brightness});
}

Sprite sprite_of(const IndexedBitmap& bitmap, bool transparent_black, const std::array<double, 3>& brightness) {
    std::array<Pixel, 256> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const std::uint32_t c = bitmap.palette[i];
        if (transparent_black && c == 0) continue;
        const auto dim = [&](std::uint32_t v, double by) {
            return static_cast<Pixel>(std::lround(static_cast<double>(v) * by)) & 0xFF;
        };
        colours[i] = 0xFF000000u | dim(c >> 16 & 0xFF, brightness[0]) << 16 | dim(c >> 8 & 0xFF, brightness[1]) << 8 |
                     dim(c & 0xFF, brightness[2]);
    }
    Sprite sprite{.width = bitmap.width, .height = bitmap.height, .pixels = {}};
    sprite.pixels.reserve(bitmap.indices.size());
    for (const std::uint8_t index : bitmap.indices) sprite.pixels.push_back(colours[index]);
    return sprite;
}

Sprite resized(const Sprite& sprite, int width, int height) {
    if (width == sprite.width && height == sprite.height) return sprite;
    Sprite out{.width = std::max(width, 0), .height = std::max(height, 0), .pixels = {}};
    if (sprite.width == 0 || sprite.height == 0 || out.width == 0 || out.height == 0) {
        out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
        return out;
    }
    if (out.width >= sprite.width && out.height >= sprite.height) {
        bilinear_resized(sprite, out);
        return out;
    }
    const auto taps = [](int source, int result) {
        const Ratio ratio{.to = result, .from = source};
        return result < source ? box_taps(source, result, ratio) : bilinear_taps(source, result, ratio);
    };
    resample(sprite, taps(sprite.width, out.width), taps(sprite.height, out.height), out);
    return out;
}

Sprite shrunk(const Sprite& sprite, Ratio scale_x, Ratio scale_y) {
    const auto at_most_one = [](Ratio r) {
        if (r.to <= 0 || r.from <= 0 || r.to >= r.from) return Ratio{};
        // Weights stay small enough to sum a whole picture's.
        constexpr int finest = 1 << 16;
        if (r.from > finest)
            r = {.to = std::max(1, static_cast<int>(static_cast<std::int64_t>(r.to) * finest / r.from)),
                 .from = finest};
        return r;
    };
    scale_x = at_most_one(scale_x);
    scale_y = at_most_one(scale_y);
    const auto size = [](int source, Ratio r) {
        return static_cast<int>((static_cast<std::int64_t>(source) * r.to + r.from - 1) / r.from);
    };
    Sprite out{.width = size(sprite.width, scale_x), .height = size(sprite.height, scale_y), .pixels = {}};
    if (out.width == 0 || out.height == 0) return out;
    resample(sprite, box_taps(sprite.width, out.width, scale_x), box_taps(sprite.height, out.height, scale_y), out);
    return out;
}

NeedleSprite needle_sprite_of(const Sprite& sprite, bool magnified) {
    int left = sprite.width;
    int right = 0;
    int top = sprite.height;
    int bottom = 0;
    for (int y = 0; y < sprite.height; ++y) {
        for (int x = 0; x < sprite.width; ++x) {
            if (sprite.pixels[static_cast<std::size_t>(y) * sprite.width + x] == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x + 1);
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
        }
    }
    if (right <= left) left = right = top = bottom = 0;  // nothing drawn at all
    NeedleSprite needle{
        .width = right - left, .height = bottom - top, .left = left, .top = top, .stride = right - left + 2};
    needle.padded.assign(static_cast<std::size_t>(needle.stride) * (needle.height + 2), 0);
    for (int y = 0; y < needle.height; ++y)
        std::copy_n(sprite.pixels.data() + static_cast<std::size_t>(y + top) * sprite.width + left, needle.width,
                    needle.padded.data() + static_cast<std::size_t>(y + 1) * needle.stride + 1);
    // A sample whose centre falls at u takes columns floor(u - 0.5) and the
    // next, so drawn pixel i is among its taps for u in [i - 0.5, i + 1.5):
    // the drawn pixels of each row grown by 1.5 pixels, and a little more
    // for the rounding of the map.
    // Cut along the bitmap into convex pieces, so that a tapering blade and
    // its hub are not taken for one triangle: slabs a few columns wide, each
    // joined to the piece before it while their hull is hardly larger than
    // the two apart (a straight taper stays one piece).
    constexpr double grow = 0.5 + 1.0 / 1024;
    constexpr int slab_columns = 4;
    // Each piece's edges cost about as much to reckon in every frame as a
    // few more pixels to sample: a needle drawn at its bitmap's size or
    // smaller, whose pixels are few, joins pieces more readily.
    const double join_within = magnified ? 1.02 : 1.05;
    const auto hull_of = [&](int from, int to) {
        std::vector<Corner> corners;
        for (int y = 0; y < needle.height; ++y) {
            const Pixel* row = needle.padded.data() + static_cast<std::size_t>(y + 1) * needle.stride + 1;
            int first = from;
            while (first < to && row[first] == 0) ++first;
            if (first == to) continue;
            int last = to - 1;
            while (row[last] == 0) --last;
            for (const double u : {first - grow, last + 1 + grow})
                for (const double v : {y - grow, y + 1 + grow}) corners.push_back({.u = u, .v = v});
        }
        return convex_hull(std::move(corners));
    };
    const auto area = [](const std::vector<Corner>& hull) {
        double twice = 0;
        for (std::size_t i = 0; i < hull.size(); ++i) {
            const auto& p = hull[i];
            const auto& q = hull[(i + 1) % hull.size()];
            twice += p.u * q.v - q.u * p.v;
        }
        return std::abs(twice) / 2;
    };
    const auto add_piece = [&](const std::vector<Corner>& corners) {
        for (const auto& c : corners) {
            needle.reach.u.push_back(c.u);
            needle.reach.v.push_back(c.v);
        }
        needle.reach.ends.push_back(needle.reach.u.size());
    };
    int piece_from = 0;
    std::vector<Corner> piece;
    for (int from = 0; from < needle.width; from += slab_columns) {
        const int to = std::min(needle.width, from + slab_columns);
        auto slab = hull_of(from, to);
        if (slab.empty()) continue;
        if (!piece.empty()) {
            // The two overlap by the taps' reach across the seam.
            double top = INFINITY, bottom = -INFINITY;
            for (const auto& c : slab) {
                top = std::min(top, c.v);
                bottom = std::max(bottom, c.v);
            }
            const double seam = 2 * grow * (bottom - top);
            auto joined = hull_of(piece_from, to);
            if (area(joined) <= join_within * (area(piece) + area(slab) - seam)) {
                piece = std::move(joined);
                continue;
            }
            add_piece(piece);
        }
        piece = std::move(slab);
        piece_from = from;
    }
    if (!piece.empty()) add_piece(piece);
    return needle;
}

InverseMap needle_map(double pivot_x, double pivot_y, double axis_x, double axis_y, double direction, double centre_x,
                      double centre_y, double scale_x, double scale_y) {
    // Screen angles grow clockwise because y grows downward; straight up is -90.
    // Most needles are drawn along their bitmap's rows, where the angle is exactly 0.
    const double axis_angle = axis_y == 0 && axis_x > 0 ? 0.0 : std::atan2(axis_y, axis_x);
    const double turn = (direction - 90.0) * (std::numbers::pi / 180.0) - axis_angle;
    const double c = std::cos(turn);
    const double s = std::sin(turn);
    // source = pivot + R(-turn) · ((x - centre_x) / scale_x, (y - centre_y) / scale_y), at pixel centres.
    InverseMap map;
    map.du_dx = c / scale_x;
    map.du_dy = s / scale_y;
    map.dv_dx = -s / scale_x;
    map.dv_dy = c / scale_y;
    const double qx = 0.5 - centre_x;
    const double qy = 0.5 - centre_y;
    map.u0 = pivot_x + map.du_dx * qx * 1.0 + map.du_dy * qy;
    map.v0 = pivot_y + map.dv_dx * qx + map.dv_dy * qy;
    return map;
}

FixedMap fixed_map(const InverseMap& map) {
    // pixman maps a pixel centre (x + 0.5, y + 0.5) through the matrix cut
    // to fixed point, rounding once; stepping by a matrix column after that
    // is exact, so the whole is linear in x and y.
    const auto row = [](double d_dx, double d_dy, double at0, std::int64_t& dx, std::int64_t& dy, std::int64_t& at) {
        dx = to_fixed(d_dx);
        dy = to_fixed(d_dy);
        const std::int64_t offset = to_fixed(at0 - 0.5 * d_dx - 0.5 * d_dy);
        at = ((dx * 0x8000 + dy * 0x8000 + offset * 0x10000 + 0x8000) >> 16) - 0x8000;
    };
    FixedMap fixed;
    row(map.du_dx, map.du_dy, map.u0, fixed.u_dx, fixed.u_dy, fixed.u_0);
    row(map.dv_dx, map.dv_dy, map.v0, fixed.v_dx, fixed.v_dy, fixed.v_0);
    return fixed;
}

FixedWalk walk_from(const FixedMap& map, int x0, int y) {
    return {.u = map.u_dx * x0 + map.u_dy * y + map.u_0,
            .v = map.v_dx * x0 + map.v_dy * y + map.v_0,
            .du = map.u_dx,
            .dv = map.v_dx};
}

namespace {

// Rounded down and up, for values well inside an int (without a call,
// where the instruction set has no rounding of its own).
inline int floor_int(double x) {
    const int i = static_cast<int>(x);
    return i - (x < i);
}
inline int ceil_int(double x) {
    const int i = static_cast<int>(x);
    return i + (x > i);
}

}  // namespace

namespace {

// The corners of every piece on the destination, into `px` and `py`:
// solve (u - 0.5, v - 0.5)·65536 = M·(x, y) + (u_0, v_0) for (x, y), M the
// map's (a b; c d) and `inverse` one over its determinant.
void corners_on_page(const NeedleSprite::Reach& reach, const FixedMap& map, double inverse, double* px, double* py) {
    const double a = static_cast<double>(map.u_dx), b = static_cast<double>(map.u_dy);
    const double c = static_cast<double>(map.v_dx), d = static_cast<double>(map.v_dy);
    const double u_0 = static_cast<double>(map.u_0) + 0.5 * fixed_one;
    const double v_0 = static_cast<double>(map.v_0) + 0.5 * fixed_one;
    for (std::size_t k = 0; k < reach.u.size(); ++k) {
        const double u = reach.u[k] * fixed_one - u_0;
        const double v = reach.v[k] * fixed_one - v_0;
        px[k] = (d * u - b * v) * inverse;
        py[k] = (a * v - c * u) * inverse;
    }
}

// The pieces all turn the same way, so that every edge running down
// the page bounds its piece on the same side: its left if they turn
// clockwise on the page (y down), its right if not. Which it is, from the
// first piece.
bool down_is_left_side(const NeedleSprite::Reach& reach, const double* px, const double* py) {
    double twice_area = 0;
    for (std::size_t i = 0, n = reach.ends.front(); i < n; ++i) {
        const std::size_t j = i + 1 == n ? 0 : i + 1;
        twice_area += px[i] * py[j] - px[j] * py[i];
    }
    return twice_area < 0;
}

// One edge of a piece: the rows it takes and where it crosses the first
// of them, its column negated on the right side.
struct CoverEdge {
    double x, step;
    int rows;  // less than 1: none
    int from;  // row, from `first`
    bool left;
};

// Every edge first, the rows it takes and where it crosses the first of
// them, then the rows (row_bounds): so that no edge waits on the one
// before. A convex piece's columns on a row run from where it crosses its
// left side to where it crosses its right, each edge taken from its upper
// corner. An edge along a row ends where the edges on either side begin.
void cover_edges(const NeedleSprite::Reach& reach, const double* px, const double* py, double row_lo, double row_hi,
                 int first, bool down_is_left, CoverEdge* edges) {
    for (std::size_t piece = 0, from = 0; piece < reach.ends.size(); from = reach.ends[piece++]) {
        const std::size_t to = reach.ends[piece];
        for (std::size_t i = from; i < to; ++i) {
            const std::size_t j = i + 1 == to ? from : i + 1;
            const bool down = py[i] < py[j];
            const double ux = down ? px[i] : px[j];
            const double uy = down ? py[i] : py[j];
            const double lx = down ? px[j] : px[i];
            const double ly = down ? py[j] : py[i];
            const double slope = (lx - ux) / (ly - uy);
            const int y0 = ceil_int(uy > row_lo ? uy : row_lo);
            const int y1 = uy < ly ? floor_int(ly < row_hi ? ly : row_hi) : y0 - 1;
            const bool left_side = down == down_is_left;
            const double sign = left_side ? 1.0 : -1.0;
            edges[i] = {.x = sign * (ux + slope * (y0 - uy)),
                        .step = sign * slope,
                        .rows = y1 - y0 + 1,
                        .from = y0 - first,
                        .left = left_side};
        }
    }
}

// The least column of each row that any edge reaches (`lo_of`), and the
// greatest, negated (`hi_of`): both only ever come down.
void row_bounds(const CoverEdge* edges, std::size_t count, double* lo_of, double* hi_of) {
    for (std::size_t i = 0; i < count; ++i) {
        const CoverEdge& e = edges[i];
        double x = e.x;
        double* bound = (e.left ? lo_of : hi_of) + e.from;
        for (int n = e.rows; n > 0; --n, ++bound, x += e.step) *bound = x < *bound ? x : *bound;
    }
}

// Each row's span of whole columns between its bounds, held to the columns.
void spans_of_rows(const double* lo_of, const double* hi_of, std::size_t rows, int columns_first, int columns_last,
                   std::vector<ColumnSpan>& spans) {
    spans.resize(rows);
    const double left = columns_first;
    const double right = columns_last;
    const auto held = [](double x, double low, double high) {
        x = x > low ? x : low;
        return x < high ? x : high;
    };
    for (std::size_t r = 0; r < rows; ++r) {
        // Held to the columns first, so that they convert to int.
        const int lo = ceil_int(held(lo_of[r], left, right));
        const int hi = floor_int(held(-hi_of[r], left - 1, right - 1)) + 1;
        spans[r] = hi > lo ? ColumnSpan{.x0 = lo, .x1 = hi} : ColumnSpan{};
    }
}

}  // namespace

void needle_cover(const NeedleSprite& needle, const FixedMap& map, int rows_first, int rows_last, int columns_first,
                  int columns_last, int& first, std::vector<ColumnSpan>& spans) {
    first = rows_first;
    spans.clear();
    const NeedleSprite::Reach& reach = needle.reach;
    const double a = static_cast<double>(map.u_dx), b = static_cast<double>(map.u_dy);
    const double c = static_cast<double>(map.v_dx), d = static_cast<double>(map.v_dy);
    const double det = a * d - b * c;
    if (reach.ends.empty() || det == 0.0 || !std::isfinite(det)) return;
    // The corners on the page, on the stack where there are few.
    const std::size_t corners = reach.u.size();
    double x_on_stack[256];
    double y_on_stack[256];
    std::vector<double> on_heap;
    double* px = x_on_stack;
    double* py = y_on_stack;
    if (corners > std::size(x_on_stack)) {
        on_heap.resize(2 * corners);
        px = on_heap.data();
        py = px + corners;
    }
    corners_on_page(reach, map, 1.0 / det, px, py);
    double top = INFINITY;
    double bottom = -INFINITY;
    double sum = 0;  // not finite if any corner is not
    for (std::size_t k = 0; k < corners; ++k) {
        top = py[k] < top ? py[k] : top;
        bottom = py[k] > bottom ? py[k] : bottom;
        sum += px[k];
    }
    if (!std::isfinite(sum + top + bottom)) return;
    const double row_lo = std::max(std::ceil(top), static_cast<double>(rows_first));
    const double row_hi = std::min(std::floor(bottom), rows_last - 1.0);
    if (row_hi < row_lo) return;
    first = static_cast<int>(row_lo);
    const int last = static_cast<int>(row_hi);
    // Each row's columns from every piece it crosses, lowest to highest.
    const auto rows = static_cast<std::size_t>(last - first + 1);
    double lo_on_stack[512];
    double hi_on_stack[512];
    std::vector<double> lo_on_heap;
    std::vector<double> hi_on_heap;
    double* lo_of = lo_on_stack;
    double* hi_of = hi_on_stack;
    if (rows > std::size(lo_on_stack)) {
        lo_on_heap.resize(rows);
        hi_on_heap.resize(rows);
        lo_of = lo_on_heap.data();
        hi_of = hi_on_heap.data();
    }
    std::fill_n(lo_of, rows, INFINITY);
    std::fill_n(hi_of, rows, INFINITY);
    CoverEdge edges_on_stack[256];
    std::vector<CoverEdge> edges_on_heap;
    CoverEdge* edges = edges_on_stack;
    if (corners > std::size(edges_on_stack)) {
        edges_on_heap.resize(corners);
        edges = edges_on_heap.data();
    }
    cover_edges(reach, px, py, row_lo, row_hi, first, down_is_left_side(reach, px, py), edges);
    row_bounds(edges, corners, lo_of, hi_of);
    spans_of_rows(lo_of, hi_of, rows, columns_first, columns_last, spans);
}

namespace {

// One bilinear sample and "over" for each of `count` pixels from `row` on.
inline void sample_run(Pixel* row, int count, const Pixel* bitmap, int stride, FixedWalk w) {
    for (int i = 0; i < count; ++i, w.u += w.du, w.v += w.dv) {
        const Pixel* top = bitmap + (w.v >> 16) * stride + (w.u >> 16);
        const int wx = static_cast<int>(w.u >> (16 - weight_bits)) & ((1 << weight_bits) - 1);
        const int wy = static_cast<int>(w.v >> (16 - weight_bits)) & ((1 << weight_bits) - 1);
        row[i] = sample_over(top, top + stride, wx, wy, row[i]);
    }
}

// Draws the needle over the pixels [x0, x1) of a row whose samples start
// at `w`; the ends where the taps leave the bitmap (the cover's margin for
// rounding) are left alone.
inline void draw_run(Pixel* row, int x0, int x1, const NeedleSprite& needle, FixedWalk w) {
    const auto width = static_cast<std::uint64_t>(needle.width);
    const auto height = static_cast<std::uint64_t>(needle.height);
    // Taps at column cx and cx + 1 of the bitmap, cx from -1 (the padding)
    // to width - 1, and rows likewise. The taps move linearly along the
    // span, so those that lie in the bitmap make one run.
    const auto inside = [&](std::int64_t u, std::int64_t v) {
        return static_cast<std::uint64_t>((u >> 16) + 1) <= width &&
               static_cast<std::uint64_t>((v >> 16) + 1) <= height;
    };
    while (x0 < x1 && !inside(w.u, w.v)) {
        ++x0;
        w.u += w.du;
        w.v += w.dv;
    }
    while (x1 > x0 && !inside(w.u + (x1 - 1 - x0) * w.du, w.v + (x1 - 1 - x0) * w.dv)) --x1;
    if (x1 > x0) sample_run(row + x0, x1 - x0, needle.padded.data() + needle.stride + 1, needle.stride, w);
}

}  // namespace

void draw_needle_span(Pixel* row, int y, int x0, int x1, const NeedleSprite& needle, const FixedMap& map) {
    if (x1 > x0) draw_run(row, x0, x1, needle, walk_from(map, x0, y));
}

void draw_needle_rows(Pixel* pixels, std::size_t stride, int first, const ColumnSpan* spans, const int* lo,
                      const int* hi, int count, const NeedleSprite& needle, const FixedMap& map) {
    // Where each row's samples start, stepped a row at a time.
    std::int64_t u = map.u_dy * first + map.u_0;
    std::int64_t v = map.v_dy * first + map.v_0;
    Pixel* row = pixels + static_cast<std::size_t>(first) * stride;
    for (int k = 0; k < count; ++k, u += map.u_dy, v += map.v_dy, row += stride) {
        const int x0 = std::max(spans[k].x0, lo[k]);
        const int x1 = std::min(spans[k].x1, hi[k]);
        if (x1 <= x0) continue;
        draw_run(row, x0, x1, needle, {.u = u + map.u_dx * x0, .v = v + map.v_dx * x0, .du = map.u_dx, .dv = map.v_dx});
    }
}

void sample_span(Pixel* row, int count, const Pixel* bitmap, int stride, FixedWalk w) {
    sample_run(row, count, bitmap, stride, w);
}

}  // namespace wesk::host::raster
