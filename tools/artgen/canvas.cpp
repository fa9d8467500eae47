/*
 * Rasterises paths onto a grid of samples finer than the pixels, then averages the samples into a
 * picture. Both fills share one scanline walk, which hands them each inside sample by index; they
 * blend into the colour buffer and flag the sample as drawn. Later fills therefore lie over
 * earlier ones, and resolving reads both buffers without changing them.
 */
#include "tools/artgen/canvas.h"

#include <algorithm>
#include <cmath>

namespace wesk::art {

Canvas::Canvas(int width, int height, int samples)
    : width_(width),
      height_(height),
      samples_(samples),
      colour_(static_cast<std::size_t>(width) * height * samples * samples),
      drawn_(colour_.size(), 0) {}

// Calls paint at most once per sample, even where contours overlap, so a translucent fill is not
// applied twice at one spot.
template <class Paint>
void Canvas::for_each_sample(const Path& path, Paint paint) {
    // From here on, rows and columns count samples, while path coordinates stay in pixels.
    const int sw = width_ * samples_, sh = height_ * samples_;
    double top = 1e300, bottom = -1e300;
    for (const Contour& c : path)
        for (const Vec2& p : c) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    const int row_begin = std::max(0, static_cast<int>(std::floor(top * samples_)));
    const int row_end = std::min(sh, static_cast<int>(std::ceil(bottom * samples_)) + 1);

    struct Crossing {
        double x;
        int winding;
    };
    std::vector<Crossing> crossings;
    for (int row = row_begin; row < row_end; ++row) {
        // Test at the sample's centre, in pixel units.
        const double y = (row + 0.5) / samples_;
        crossings.clear();
        for (const Contour& c : path) {
            for (std::size_t i = 0, n = c.size(); i < n; ++i) {
                const Vec2 a = c[i], b = c[(i + 1) % n];
                // Counting an end on the line as above it makes a vertex shared by two edges count
                // once as the outline passes through. It also skips horizontal edges, which would
                // divide by zero below.
                if ((a.y <= y) == (b.y <= y)) continue;
                const double x = a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x);
                crossings.push_back({x, b.y > a.y ? 1 : -1});
            }
        }
        std::sort(crossings.begin(), crossings.end(), [](const Crossing& l, const Crossing& r) {
            return l.x < r.x || (l.x == r.x && l.winding < r.winding);
        });
        // A span is inside while the running sum is not zero, so contours of opposite direction
        // cut holes. After the last crossing of a closed outline the sum is back at zero.
        int winding = 0;
        for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
            winding += crossings[i].winding;
            if (winding == 0) continue;
            // Sample columns whose centres lie in [x0, x1).
            const int c0 = std::max(0, static_cast<int>(std::ceil(crossings[i].x * samples_ - 0.5)));
            // The half-open range lets touching spans meet without overlap. With 4 samples, x from
            // 1.0 to 2.0 gives columns 4 to 7.
            const int c1 = std::min(sw, static_cast<int>(std::ceil(crossings[i + 1].x * samples_ - 0.5)));
            for (int col = c0; col < c1; ++col) paint(static_cast<std::size_t>(row) * sw + col, col, row);
        }
    }
}

void Canvas::fill(const Path& path, Rgb colour, double opacity) {
    for_each_sample(path, [&](std::size_t i, int, int) {
        // A sample not yet drawn takes the full colour whatever the opacity, so nothing blends
        // with the empty background.
        colour_[i] = drawn_[i] ? mix(colour_[i], colour, opacity) : colour;
        drawn_[i] = 1;
    });
}

void Canvas::fill(const Path& path, const Shader& shader, double opacity) {
    for_each_sample(path, [&](std::size_t i, int col, int row) {
        const Rgb colour = shader({(col + 0.5) / samples_, (row + 0.5) / samples_});
        colour_[i] = drawn_[i] ? mix(colour_[i], colour, opacity) : colour;
        drawn_[i] = 1;
    });
}

Picture Canvas::resolve() const {
    Picture picture{
        .width = width_, .height = height_, .pixels = std::vector<Rgb8>(static_cast<std::size_t>(width_) * height_)};
    const int sw = width_ * samples_;
    const double per_pixel = samples_ * samples_;
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            Rgb sum;
            int covered = 0;
            for (int sy = 0; sy < samples_; ++sy) {
                for (int sx = 0; sx < samples_; ++sx) {
                    const std::size_t i = static_cast<std::size_t>(y * samples_ + sy) * sw + x * samples_ + sx;
                    if (!drawn_[i]) continue;
                    ++covered;
                    sum = {sum.r + colour_[i].r, sum.g + colour_[i].g, sum.b + colour_[i].b};
                }
            }
            // With 4 x 4 samples, a pixel needs at least 4 drawn ones to show.
            if (covered * 4 < per_pixel) continue;
            auto channel = [&](double v) {
                // Dividing by all samples, not just the drawn ones, fades edges towards black: 4
                // white samples of 16 give 64. The clamp also catches shaders that go above 255.
                return static_cast<std::uint8_t>(std::clamp(std::lround(v / per_pixel), 0L, 255L));
            };
            Rgb8 p{channel(sum.r), channel(sum.g), channel(sum.b)};
            if (p == transparent) p = {1, 1, 1};
            picture.at(x, y) = p;
        }
    }
    return picture;
}

}  // namespace wesk::art
