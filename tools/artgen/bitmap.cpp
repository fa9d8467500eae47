#include "tools/artgen/bitmap.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

namespace wesk::art {

namespace {

struct ColourCount {
    Rgb8 colour;
    std::uint32_t count;
};

using Box = std::vector<ColourCount>;

int channel(Rgb8 c, int axis) { return axis == 0 ? c.r : axis == 1 ? c.g : c.b; }

struct Extent {
    int axis;
    int range;
};

Extent widest_axis(const Box& box) {
    Extent best{0, -1};
    for (int axis = 0; axis < 3; ++axis) {
        int lo = 255, hi = 0;
        for (const ColourCount& c : box)
            lo = std::min(lo, channel(c.colour, axis)), hi = std::max(hi, channel(c.colour, axis));
        if (hi - lo > best.range) best = {axis, hi - lo};
    }
    return best;
}

Rgb8 mean(const Box& box) {
    double r = 0, g = 0, b = 0, n = 0;
    for (const ColourCount& c : box)
        r += c.colour.r * c.count, g += c.colour.g * c.count, b += c.colour.b * c.count, n += c.count;
    Rgb8 m{static_cast<std::uint8_t>(r / n + 0.5), static_cast<std::uint8_t>(g / n + 0.5),
           static_cast<std::uint8_t>(b / n + 0.5)};
    return m == transparent ? Rgb8{1, 1, 1} : m;
}

int distance(Rgb8 a, Rgb8 b) {
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

void put16(std::vector<std::byte>& out, std::uint16_t v) {
    out.push_back(std::byte(v & 0xFF));
    out.push_back(std::byte(v >> 8));
}
void put32(std::vector<std::byte>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::byte((v >> (8 * i)) & 0xFF));
}
std::uint32_t get32(std::span<const std::byte> in, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | std::to_integer<std::uint32_t>(in[at + i]);
    return v;
}
std::uint16_t get16(std::span<const std::byte> in, std::size_t at) {
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(in[at]) | std::to_integer<unsigned>(in[at + 1]) << 8);
}

constexpr std::size_t file_header_size = 14;
constexpr std::size_t info_header_size = 40;
constexpr std::size_t palette_size = 256 * 4;
constexpr std::int32_t pixels_per_metre = 2835;  // 72 dots per inch

std::size_t row_stride(int width) { return (static_cast<std::size_t>(width) + 3) & ~std::size_t{3}; }

}  // namespace

IndexedBitmap quantised(const Picture& picture) {
    std::map<std::uint32_t, std::uint32_t> counts;
    for (const Rgb8& p : picture.pixels)
        if (p != transparent) ++counts[(std::uint32_t{p.r} << 16) | (std::uint32_t{p.g} << 8) | p.b];

    std::vector<Box> boxes(1);
    for (const auto& [key, n] : counts)
        boxes[0].push_back({{std::uint8_t(key >> 16), std::uint8_t(key >> 8), std::uint8_t(key)}, n});
    if (boxes[0].empty()) boxes.clear();

    // Split the box with the widest channel range at its median, until
    // there are 255 boxes or no box holds more than one colour.
    while (boxes.size() < 255) {
        std::size_t pick = boxes.size();
        int widest = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const Extent e = widest_axis(boxes[i]);
            if (boxes[i].size() > 1 && e.range > widest) pick = i, widest = e.range;
        }
        if (pick == boxes.size()) break;
        Box& box = boxes[pick];
        const int axis = widest_axis(box).axis;
        std::sort(box.begin(), box.end(), [axis](const ColourCount& a, const ColourCount& b) {
            const int ca = channel(a.colour, axis), cb = channel(b.colour, axis);
            if (ca != cb) return ca < cb;
            return std::tie(a.colour.r, a.colour.g, a.colour.b) < std::tie(b.colour.r, b.colour.g, b.colour.b);
        });
        std::uint64_t total = 0, half = 0;
        for (const ColourCount& c : box) total += c.count;
        std::size_t cut = 1;
        for (std::size_t i = 0; i + 1 < box.size(); ++i) {
            half += box[i].count;
            cut = i + 1;
            if (2 * half >= total) break;
        }
        Box upper(box.begin() + static_cast<std::ptrdiff_t>(cut), box.end());
        box.resize(cut);
        boxes.push_back(std::move(upper));
    }

    IndexedBitmap bitmap{.width = picture.width, .height = picture.height};
    std::map<std::uint32_t, std::uint8_t> index_of;
    for (std::size_t i = 0; i < boxes.size(); ++i) bitmap.palette[i + 1] = mean(boxes[i]);
    for (const auto& [key, n] : counts) {
        const Rgb8 c{std::uint8_t(key >> 16), std::uint8_t(key >> 8), std::uint8_t(key)};
        std::uint8_t best = 1;
        for (std::size_t i = 1; i <= boxes.size(); ++i)
            if (distance(c, bitmap.palette[i]) < distance(c, bitmap.palette[best])) best = static_cast<std::uint8_t>(i);
        index_of[key] = best;
    }
    bitmap.indices.reserve(picture.pixels.size());
    for (const Rgb8& p : picture.pixels)
        bitmap.indices.push_back(
            p == transparent ? 0 : index_of[(std::uint32_t{p.r} << 16) | (std::uint32_t{p.g} << 8) | p.b]);
    return bitmap;
}

std::vector<std::byte> bmp_file(const IndexedBitmap& bitmap) {
    const std::size_t stride = row_stride(bitmap.width);
    const std::size_t image_size = stride * bitmap.height;
    const std::size_t offset = file_header_size + info_header_size + palette_size;
    std::vector<std::byte> out;
    out.reserve(offset + image_size);
    out.push_back(std::byte{'B'});
    out.push_back(std::byte{'M'});
    put32(out, static_cast<std::uint32_t>(offset + image_size));
    put32(out, 0);
    put32(out, static_cast<std::uint32_t>(offset));

    put32(out, info_header_size);
    put32(out, static_cast<std::uint32_t>(bitmap.width));
    put32(out, static_cast<std::uint32_t>(bitmap.height));  // positive: bottom-up
    put16(out, 1);
    put16(out, 8);
    put32(out, 0);  // uncompressed
    put32(out, static_cast<std::uint32_t>(image_size));
    put32(out, pixels_per_metre);
    put32(out, pixels_per_metre);
    put32(out, 256);
    put32(out, 0);

    for (const Rgb8& c : bitmap.palette) {
        out.push_back(std::byte{c.b});
        out.push_back(std::byte{c.g});
        out.push_back(std::byte{c.r});
        out.push_back(std::byte{0});
    }
    for (int y = bitmap.height - 1; y >= 0; --y) {
        for (int x = 0; x < bitmap.width; ++x) out.push_back(std::byte{bitmap.index(x, y)});
        for (std::size_t pad = bitmap.width; pad < stride; ++pad) out.push_back(std::byte{0});
    }
    return out;
}

std::optional<IndexedBitmap> read_dib(std::span<const std::byte> dib, std::string& error) {
    if (dib.size() < info_header_size + palette_size)
        return error = "shorter than a header and a palette", std::nullopt;
    if (get32(dib, 0) != info_header_size) return error = "not a BITMAPINFOHEADER", std::nullopt;
    const auto width = static_cast<std::int32_t>(get32(dib, 4));
    const auto height = static_cast<std::int32_t>(get32(dib, 8));
    if (width <= 0 || height <= 0) return error = "not a bottom-up bitmap of positive size", std::nullopt;
    if (get16(dib, 12) != 1 || get16(dib, 14) != 8) return error = "not 8 bits per pixel", std::nullopt;
    if (get32(dib, 16) != 0) return error = "compressed", std::nullopt;
    const std::uint32_t used = get32(dib, 32);
    if (used != 0 && used != 256)
        return error = "a palette of " + std::to_string(used) + " colours, not 256", std::nullopt;
    const std::size_t stride = row_stride(width);
    if (dib.size() < info_header_size + palette_size + stride * height) return error = "missing pixels", std::nullopt;

    IndexedBitmap bitmap{.width = width, .height = height};
    for (std::size_t i = 0; i < 256; ++i) {
        const std::size_t at = info_header_size + 4 * i;
        bitmap.palette[i] = {std::to_integer<std::uint8_t>(dib[at + 2]), std::to_integer<std::uint8_t>(dib[at + 1]),
                             std::to_integer<std::uint8_t>(dib[at])};
    }
    bitmap.indices.resize(static_cast<std::size_t>(width) * height);
    const std::size_t pixels = info_header_size + palette_size;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.indices[static_cast<std::size_t>(y) * width + x] =
                std::to_integer<std::uint8_t>(dib[pixels + (height - 1 - y) * stride + x]);
    return bitmap;
}

std::optional<IndexedBitmap> read_bmp(std::span<const std::byte> file, std::string& error) {
    if (file.size() < file_header_size || file[0] != std::byte{'B'} || file[1] != std::byte{'M'})
        return error = "not a BMP file", std::nullopt;
    if (get32(file, 10) != file_header_size + info_header_size + palette_size)
        return error = "pixels not right after the palette", std::nullopt;
    return read_dib(file.subspan(file_header_size), error);
}

Picture expanded(const IndexedBitmap& bitmap) {
    Picture picture{.width = bitmap.width, .height = bitmap.height};
    picture.pixels.reserve(bitmap.indices.size());
    for (std::uint8_t i : bitmap.indices) picture.pixels.push_back(bitmap.palette[i]);
    return picture;
}

}  // namespace wesk::art
