/*
 * Turns a resolved picture into palette indices and writes such a bitmap out as BMP bytes.
 * Quantising counts the distinct drawn colours, divides them into boxes, averages each box into a
 * palette entry and sends every pixel through a nearest-entry table. Index 0 stays reserved for
 * transparent pixels throughout, so the boxes' entries start at 1. Bitmaps read by the host are
 * converted to the same structure.
 */
#include "tools/artgen/bitmap.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

namespace wesk::art {

namespace {

// A distinct colour and the number of pixels that have it, so that splits and averages weigh
// colours by area.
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

// Finds the channel with the largest spread. The strict comparison lets red win ties over green,
// and green over blue, which keeps the choice repeatable.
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

// Averages by pixel count, rounding to nearest; the box must not be empty. A mean can round to
// black though no member is black: equal counts of (1,0,0), (0,1,0) and (0,0,1) give 0.33 per
// channel, hence the lift to (1,1,1).
Rgb8 mean(const Box& box) {
    double r = 0, g = 0, b = 0, n = 0;
    for (const ColourCount& c : box)
        r += c.colour.r * c.count, g += c.colour.g * c.count, b += c.colour.b * c.count, n += c.count;
    Rgb8 m{static_cast<std::uint8_t>(r / n + 0.5), static_cast<std::uint8_t>(g / n + 0.5),
           static_cast<std::uint8_t>(b / n + 0.5)};
    return m == transparent ? Rgb8{1, 1, 1} : m;
}

// Squared distance with green weighted most and blue least. It serves only for comparison, so no
// root is taken; the largest result, 9 * 255 * 255, fits an int.
int distance(Rgb8 a, Rgb8 b) {
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

// BMP fields are little-endian; writing byte by byte gives the same file on any machine.
void put16(std::vector<std::byte>& out, std::uint16_t v) {
    out.push_back(std::byte(v & 0xFF));
    out.push_back(std::byte(v >> 8));
}
void put32(std::vector<std::byte>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::byte((v >> (8 * i)) & 0xFF));
}

constexpr std::size_t info_header_size = 40;
constexpr std::size_t palette_size = 256 * 4;
constexpr std::int32_t pixels_per_metre = 2835;  // 72 dots per inch

// Rounds up to a multiple of four, as BMP rows require: 5 becomes 8, and 8 stays 8.
std::size_t row_stride(int width) { return (static_cast<std::size_t>(width) + 3) & ~std::size_t{3}; }

}  // namespace

IndexedBitmap quantised(const Picture& picture) {
    // Keyed by 0xRRGGBB. The ordered map makes the starting order of the colours independent of
    // where they stand in the picture.
    std::map<std::uint32_t, std::uint32_t> counts;
    for (const Rgb8& p : picture.pixels)
        if (p != transparent) ++counts[(std::uint32_t{p.r} << 16) | (std::uint32_t{p.g} << 8) | p.b];

    std::vector<Box> boxes(1);
    for (const auto& [key, n] : counts)
        boxes[0].push_back({{std::uint8_t(key >> 16), std::uint8_t(key >> 8), std::uint8_t(key)}, n});
    // A fully transparent picture has no colours to average, so it gets no boxes and its palette
    // stays black.
    if (boxes[0].empty()) boxes.clear();

    // Split the box with the widest channel range at its median, until
    // there are 255 boxes or no box holds more than one colour.
    while (boxes.size() < 255) {
        // An index equal to boxes.size() means that nothing can be split. Colours within a box are
        // distinct, so a box of two or more always has a range above 0.
        std::size_t pick = boxes.size();
        int widest = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const Extent e = widest_axis(boxes[i]);
            if (boxes[i].size() > 1 && e.range > widest) pick = i, widest = e.range;
        }
        if (pick == boxes.size()) break;
        Box& box = boxes[pick];
        const int axis = widest_axis(box).axis;
        // Ties on the chosen channel are settled by the whole colour, since std::sort may
        // otherwise leave equal elements in any order and change the cut.
        std::sort(box.begin(), box.end(), [axis](const ColourCount& a, const ColourCount& b) {
            const int ca = channel(a.colour, axis), cb = channel(b.colour, axis);
            if (ca != cb) return ca < cb;
            return std::tie(a.colour.r, a.colour.g, a.colour.b) < std::tie(b.colour.r, b.colour.g, b.colour.b);
        });
        std::uint64_t total = 0, half = 0;
        for (const ColourCount& c : box) total += c.count;
        std::size_t cut = 1;
        // Stopping before the last element leaves both halves non-empty. Counts 5, 1, 1 cut after
        // the first colour (10 >= 7); counts 1, 1, 5 never reach half and cut after the second.
        for (std::size_t i = 0; i + 1 < box.size(); ++i) {
            half += box[i].count;
            cut = i + 1;
            if (2 * half >= total) break;
        }
        Box upper(box.begin() + static_cast<std::ptrdiff_t>(cut), box.end());
        // Shrink before push_back, which may reallocate boxes and leave this reference dangling.
        box.resize(cut);
        boxes.push_back(std::move(upper));
    }

    IndexedBitmap bitmap{.width = picture.width, .height = picture.height};
    std::map<std::uint32_t, std::uint8_t> index_of;
    for (std::size_t i = 0; i < boxes.size(); ++i) bitmap.palette[i + 1] = mean(boxes[i]);
    // The nearest entry may come from a box other than the colour's own. Searching once per
    // distinct colour, not per pixel, keeps this cheap; on a tie the lowest index stays.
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
    // The pixels start after 14 + 40 + 1024 = 1078 bytes.
    const std::size_t offset = bmp_file_header_size + info_header_size + palette_size;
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
    // One plane, then 8 bits per pixel.
    put16(out, 1);
    put16(out, 8);
    put32(out, 0);  // uncompressed
    put32(out, static_cast<std::uint32_t>(image_size));
    put32(out, pixels_per_metre);
    put32(out, pixels_per_metre);
    // The number of palette entries, then 0 to mark all of them as important.
    put32(out, 256);
    put32(out, 0);

    // Palette entries are stored blue, green, red and a reserved zero.
    for (const Rgb8& c : bitmap.palette) {
        out.push_back(std::byte{c.b});
        out.push_back(std::byte{c.g});
        out.push_back(std::byte{c.r});
        out.push_back(std::byte{0});
    }
    // Rows are held from the top but written from the bottom, to agree with the positive height in
    // the header.
    for (int y = bitmap.height - 1; y >= 0; --y) {
        for (int x = 0; x < bitmap.width; ++x) out.push_back(std::byte{bitmap.index(x, y)});
        for (std::size_t pad = bitmap.width; pad < stride; ++pad) out.push_back(std::byte{0});
    }
    return out;
}

// Unpacks palette words laid out as 0xRRGGBB; the casts drop any higher bits. Indices are copied
// unchanged.
IndexedBitmap from_host(const host::IndexedBitmap& bitmap) {
    IndexedBitmap out{.width = bitmap.width, .height = bitmap.height, .indices = bitmap.indices};
    for (std::size_t i = 0; i < out.palette.size(); ++i) {
        const std::uint32_t c = bitmap.palette[i];
        out.palette[i] = {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)};
    }
    return out;
}

}  // namespace wesk::art
