#include "tools/artgen/preview.h"

#include <cmath>
#include <stdexcept>

#include "stb/stb_image_write.h"
#include "tools/artgen/dial.h"

namespace wesk::art {

namespace {

// Draws `bitmap` with its pixel `anchor` on `at`, turned clockwise by
// `rotation` degrees; index 0 is transparent. Each target pixel takes the
// mean of 4 x 4 samples for smooth rotated edges.
void draw(Picture& target, const IndexedBitmap& bitmap, Vec2 anchor, Vec2 at, double rotation) {
    const double c = std::cos(radians(rotation)), s = std::sin(radians(rotation));
    constexpr int n = 4;
    const double reach = std::hypot(bitmap.width, bitmap.height) + 2;
    for (int y = std::max(0, int(at.y - reach)); y < std::min(target.height, int(at.y + reach)); ++y) {
        for (int x = std::max(0, int(at.x - reach)); x < std::min(target.width, int(at.x + reach)); ++x) {
            double r = 0, g = 0, b = 0;
            int hits = 0;
            for (int sy = 0; sy < n; ++sy) {
                for (int sx = 0; sx < n; ++sx) {
                    const Vec2 d = Vec2{x + (sx + 0.5) / n, y + (sy + 0.5) / n} - at;
                    const Vec2 q = anchor + Vec2{d.x * c + d.y * s, -d.x * s + d.y * c};
                    const int qx = static_cast<int>(std::floor(q.x)), qy = static_cast<int>(std::floor(q.y));
                    if (qx < 0 || qy < 0 || qx >= bitmap.width || qy >= bitmap.height || bitmap.index(qx, qy) == 0)
                        continue;
                    const Rgb8 p = bitmap.colour(qx, qy);
                    r += p.r, g += p.g, b += p.b, ++hits;
                }
            }
            if (hits == 0) continue;
            const Rgb8 old = target.at(x, y);
            const double k = static_cast<double>(hits) / (n * n);
            auto blend = [&](double sum, std::uint8_t under) {
                return static_cast<std::uint8_t>(std::lround(sum / (n * n) + under * (1 - k)));
            };
            target.at(x, y) = {blend(r, old.r), blend(g, old.g), blend(b, old.b)};
        }
    }
}

}  // namespace

Picture compose_preview(const GaugeData& gauge, const std::map<std::uint32_t, IndexedBitmap>& bitmaps,
                        const std::vector<PreviewFrame>& frames) {
    const IndexedBitmap& background = bitmaps.at(gauge.elements.front().resource_id);
    const int gap = 8;
    Picture out{.width = static_cast<int>(frames.size()) * (background.width + gap) - gap,
                .height = background.height + gap + background.height / 2};
    out.pixels.assign(static_cast<std::size_t>(out.width) * out.height, Rgb8{});
    for (std::size_t f = 0; f < frames.size(); ++f) {
        Picture frame{.width = background.width,
                      .height = background.height,
                      .pixels = std::vector<Rgb8>(background.indices.size())};
        std::size_t next_value = 0;
        auto value = [&] {
            if (next_value >= frames[f].size()) throw std::runtime_error(gauge.module + ": a preview frame is short");
            return frames[f][next_value++];
        };
        for (const Element& e : gauge.elements) {
            const Vec2 position{static_cast<double>(e.position.x), static_cast<double>(e.position.y)};
            if (e.kind == kind_needle) {
                const double direction = needle_direction(e, value());
                const Vec2 anchor = pixel_centre(e.pivot.x, e.pivot.y);
                draw(frame, bitmaps.at(e.resource_id), anchor, pixel_centre(e.position.x, e.position.y),
                     direction - 90);
            } else if (e.kind == kind_slider) {
                const double v = value();
                draw(frame, bitmaps.at(e.resource_id), {0, 0}, position + Vec2{v * e.scale_x, v * e.scale_y}, 0);
            } else if (e.kind == kind_icon && e.image_count > 1) {
                const auto image = static_cast<std::uint32_t>(value());
                draw(frame, bitmaps.at(e.resource_id + icon_resource_step * image), {0, 0}, position, 0);
            } else {
                draw(frame, bitmaps.at(e.resource_id), {0, 0}, position, 0);
            }
        }
        const int left = static_cast<int>(f) * (background.width + gap);
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) out.at(left + x, y) = frame.at(x, y);
        // Below it the frame at half size, about as a panel shows the gauge.
        for (int y = 0; y < frame.height / 2; ++y)
            for (int x = 0; x < frame.width / 2; ++x) {
                int r = 0, g = 0, b = 0;
                for (int k = 0; k < 4; ++k) {
                    const Rgb8 p = frame.at(2 * x + k % 2, 2 * y + k / 2);
                    r += p.r, g += p.g, b += p.b;
                }
                out.at(left + x, frame.height + gap + y) = {std::uint8_t(r / 4), std::uint8_t(g / 4),
                                                            std::uint8_t(b / 4)};
            }
    }
    return out;
}

Picture bitmap_sheet(const std::map<std::uint32_t, IndexedBitmap>& bitmaps, int zoom) {
    constexpr int gap = 6;
    // Needles and levers are small: enlarge them further.
    auto zoom_of = [&](const IndexedBitmap& b) { return std::min(b.width, b.height) < 64 ? zoom * 3 : zoom; };
    int width = 0, height = 0;
    for (const auto& [id, b] : bitmaps)
        width += b.width * zoom_of(b) + gap, height = std::max(height, b.height * zoom_of(b));
    Picture out{.width = width,
                .height = height,
                .pixels = std::vector<Rgb8>(static_cast<std::size_t>(width) * height, Rgb8{30, 30, 30})};
    int left = 0;
    for (const auto& [id, b] : bitmaps) {
        const int zoom = zoom_of(b);
        for (int y = 0; y < b.height * zoom; ++y)
            for (int x = 0; x < b.width * zoom; ++x) {
                const int i = b.index(x / zoom, y / zoom);
                out.at(left + x, y) = i == 0 ? Rgb8{90, 30, 90} : b.palette[i];
            }
        left += b.width * zoom + gap;
    }
    return out;
}

bool write_png(const std::string& path, const Picture& picture) {
    return stbi_write_png(path.c_str(), picture.width, picture.height, 3, picture.pixels.data(), picture.width * 3) !=
           0;
}

}  // namespace wesk::art
