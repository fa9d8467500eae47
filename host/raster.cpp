#include "host/raster.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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

inline std::int64_t to_fixed(double value) { return std::llround(value * fixed_one); }

// The x range where lo < base + slope·x < hi, intersected with [x0, x1].
void clip_linear(double base, double slope, double lo, double hi, double& x0, double& x1) {
    if (slope == 0.0) {
        if (!(base > lo && base < hi)) x1 = x0 - 1;
        return;
    }
    double a = (lo - base) / slope;
    double b = (hi - base) / slope;
    if (a > b) std::swap(a, b);
    x0 = std::max(x0, a);
    x1 = std::min(x1, b);
}

}  // namespace

Sprite sprite_of(const IndexedBitmap& bitmap, bool transparent_black, double brightness) {
    std::array<Pixel, 256> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const std::uint32_t c = bitmap.palette[i];
        if (transparent_black && c == 0) continue;
        const auto dim = [&](std::uint32_t v) {
            return static_cast<Pixel>(std::lround(static_cast<double>(v) * brightness)) & 0xFF;
        };
        colours[i] = 0xFF000000u | dim(c >> 16 & 0xFF) << 16 | dim(c >> 8 & 0xFF) << 8 | dim(c & 0xFF);
    }
    Sprite sprite{.width = bitmap.width, .height = bitmap.height, .pixels = {}};
    sprite.pixels.reserve(bitmap.indices.size());
    for (const std::uint8_t index : bitmap.indices) sprite.pixels.push_back(colours[index]);
    return sprite;
}

Sprite resized(const Sprite& sprite, int width, int height) {
    if (width == sprite.width && height == sprite.height) return sprite;
    Sprite out{.width = std::max(width, 0), .height = std::max(height, 0), .pixels = {}};
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    if (sprite.width == 0 || sprite.height == 0) return out;
    const double step_x = static_cast<double>(sprite.width) / out.width;
    const double step_y = static_cast<double>(sprite.height) / out.height;
    const auto at = [&](int x, int y) {
        x = std::clamp(x, 0, sprite.width - 1);
        y = std::clamp(y, 0, sprite.height - 1);
        return sprite.pixels[static_cast<std::size_t>(y) * sprite.width + x];
    };
    for (int y = 0; y < out.height; ++y) {
        const double sy = (y + 0.5) * step_y - 0.5;
        const int y1 = static_cast<int>(std::floor(sy));
        const int wy = static_cast<int>((sy - y1) * (1 << weight_bits));
        for (int x = 0; x < out.width; ++x) {
            const double sx = (x + 0.5) * step_x - 0.5;
            const int x1 = static_cast<int>(std::floor(sx));
            const int wx = static_cast<int>((sx - x1) * (1 << weight_bits));
            out.pixels[static_cast<std::size_t>(y) * out.width + x] =
                bilinear(at(x1, y1), at(x1 + 1, y1), at(x1, y1 + 1), at(x1 + 1, y1 + 1), wx, wy);
        }
    }
    return out;
}

NeedleSprite needle_sprite_of(const Sprite& sprite) {
    NeedleSprite needle{.width = sprite.width, .height = sprite.height, .stride = sprite.width + 2, .padded = {}};
    needle.padded.assign(static_cast<std::size_t>(needle.stride) * (sprite.height + 2), 0);
    for (int y = 0; y < sprite.height; ++y)
        std::copy_n(sprite.pixels.data() + static_cast<std::size_t>(y) * sprite.width, sprite.width,
                    needle.padded.data() + static_cast<std::size_t>(y + 1) * needle.stride + 1);
    return needle;
}

InverseMap needle_map(double pivot_x, double pivot_y, double axis_x, double axis_y, double direction, double centre_x,
                      double centre_y, double scale_x, double scale_y) {
    // Screen angles grow clockwise because y grows downward; straight up is -90.
    const double axis_angle = std::atan2(axis_y, axis_x);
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

void needle_rows(const NeedleSprite& needle, const InverseMap& map, int rows, int& first, int& last) {
    // The forward map of the bitmap's corners, grown by a pixel for the filter.
    const double det = map.du_dx * map.dv_dy - map.du_dy * map.dv_dx;
    first = 0;
    last = 0;
    if (det == 0.0 || !std::isfinite(det)) return;
    double lo = INFINITY;
    double hi = -INFINITY;
    for (const double u : {-1.0, needle.width + 1.0}) {
        for (const double v : {-1.0, needle.height + 1.0}) {
            // Solve u = u0 + du_dx·x + du_dy·y, v likewise, for the pixel centre's y.
            const double y = (map.du_dx * (v - map.v0) - map.dv_dx * (u - map.u0)) / det;
            lo = std::min(lo, y);
            hi = std::max(hi, y);
        }
    }
    first = static_cast<int>(std::clamp(std::floor(lo - 0.5), 0.0, static_cast<double>(rows)));
    last = static_cast<int>(std::clamp(std::ceil(hi + 0.5), 0.0, static_cast<double>(rows)));
}

bool needle_span(const NeedleSprite& needle, const InverseMap& map, int y, int columns, int& x0, int& x1) {
    double lo = 0.0;
    double hi = columns - 1.0;
    // A sample touches the bitmap while u - 0.5 lies in (-1, width), v likewise.
    clip_linear(map.u0 + map.du_dy * y, map.du_dx, -0.5, needle.width + 0.5, lo, hi);
    clip_linear(map.v0 + map.dv_dy * y, map.dv_dx, -0.5, needle.height + 0.5, lo, hi);
    if (!(hi >= lo)) return false;
    x0 = std::max(0, static_cast<int>(std::floor(lo)) - 1);
    x1 = std::min(columns, static_cast<int>(std::ceil(hi)) + 2);
    return x1 > x0;
}

void draw_needle_span(Pixel* row, int y, int x0, int x1, const NeedleSprite& needle, const InverseMap& map) {
    const std::int64_t half = 1 << 15;
    std::int64_t u = to_fixed(map.u0 + map.du_dy * y + map.du_dx * x0) - half;
    std::int64_t v = to_fixed(map.v0 + map.dv_dy * y + map.dv_dx * x0) - half;
    const std::int64_t du = to_fixed(map.du_dx);
    const std::int64_t dv = to_fixed(map.dv_dx);
    const Pixel* pixels = needle.padded.data();
    const auto width = static_cast<std::uint64_t>(needle.width);
    const auto height = static_cast<std::uint64_t>(needle.height);
    for (int x = x0; x < x1; ++x, u += du, v += dv) {
        // Taps at column cx and cx + 1 of the bitmap; cx runs from -1.
        const std::int64_t cx = u >> 16;
        const std::int64_t cy = v >> 16;
        if (static_cast<std::uint64_t>(cx + 1) > width || static_cast<std::uint64_t>(cy + 1) > height) continue;
        const Pixel* top = pixels + (cy + 1) * needle.stride + (cx + 1);
        const Pixel* bottom = top + needle.stride;
        if ((top[0] | top[1] | bottom[0] | bottom[1]) == 0) continue;
        const int wx = static_cast<int>(u >> (16 - weight_bits)) & ((1 << weight_bits) - 1);
        const int wy = static_cast<int>(v >> (16 - weight_bits)) & ((1 << weight_bits) - 1);
        row[x] = over(bilinear(top[0], top[1], bottom[0], bottom[1], wx, wy), row[x]);
    }
}

}  // namespace wesk::host::raster
