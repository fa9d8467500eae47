// The host's pictures: the panel it draws and the layers it keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wesk::host {

struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    bool operator==(const Rgba&) const = default;
};

// One pixel as the host stores it: 0xAARRGGBB with the colour premultiplied
// by alpha (an opaque pixel is its plain colour), the layout of pixman's
// a8r8g8b8.
using Pixel = std::uint32_t;

constexpr Pixel pack(Rgba c) {
    const auto premultiply = [&](std::uint8_t v) { return static_cast<Pixel>((v * c.a + 127) / 255); };
    return static_cast<Pixel>(c.a) << 24 | premultiply(c.r) << 16 | premultiply(c.g) << 8 | premultiply(c.b);
}

constexpr Rgba unpack(Pixel p) {
    const auto a = static_cast<std::uint8_t>(p >> 24);
    const auto straight = [&](unsigned v) {
        if (a == 0) return std::uint8_t{0};
        const unsigned plain = (v * 255 + a / 2) / a;
        return static_cast<std::uint8_t>(plain > 255 ? 255 : plain);
    };
    return {straight(p >> 16 & 0xFF), straight(p >> 8 & 0xFF), straight(p & 0xFF), a};
}

struct Image {
    int width = 0;
    int height = 0;
    std::vector<Pixel> pixels;  // row by row, top row first

    Image() = default;
    Image(int w, int h, Pixel fill = 0) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}

    Pixel& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    Pixel at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    Rgba rgba(int x, int y) const { return unpack(at(x, y)); }
    Pixel* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * width; }
    const Pixel* row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * width; }
};

}  // namespace wesk::host
