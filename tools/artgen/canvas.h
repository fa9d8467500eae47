// A supersampled drawing surface. Shapes are filled at `samples` x `samples`
// points per pixel and box-filtered down when the picture is resolved, so
// every edge is anti-aliased against pure black, the host's transparent
// colour.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tools/artgen/geometry.h"

namespace wesk::art {

// A colour with channels from 0 to 255; fractions are kept until the
// picture is resolved.
struct Rgb {
    double r = 0;
    double g = 0;
    double b = 0;
};

constexpr Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
constexpr Rgb scaled(Rgb a, double k) { return {a.r * k, a.g * k, a.b * k}; }

// The colour at a point, for gradients and textures.
using Shader = std::function<Rgb(Vec2)>;

struct Rgb8 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(Rgb8, Rgb8) = default;
};

inline constexpr Rgb8 transparent{0, 0, 0};

// A resolved picture: pure black where nothing is drawn, and no drawn pixel
// is pure black.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb8> pixels;  // row by row from the top

    Rgb8& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    Rgb8 at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

class Canvas {
public:
    Canvas(int width, int height, int samples = 4);

    int width() const { return width_; }
    int height() const { return height_; }

    // Paints the inside of `path` (nonzero winding), opaque or with an
    // opacity from 0 to 1 over what is there.
    void fill(const Path& path, Rgb colour, double opacity = 1.0);
    void fill(const Path& path, const Shader& shader, double opacity = 1.0);

    // Box-filters the samples down to pixels. A pixel less than a quarter
    // covered stays transparent; a covered pixel that would round to pure
    // black is lifted just above it.
    Picture resolve() const;

private:
    template <class Paint>
    void for_each_sample(const Path& path, Paint paint);

    int width_;
    int height_;
    int samples_;
    std::vector<Rgb> colour_;
    std::vector<std::uint8_t> drawn_;
};

}  // namespace wesk::art
