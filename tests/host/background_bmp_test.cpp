// The background reader on files made byte by byte: the edges of each form
// and every rule a broken file can break. The forms as real writers save
// them are the fixtures of tests/tool/backgrounds, drawn by the tool.
#include "host/background_bmp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

namespace wesk::host {
namespace {

// Copies in the host's byte order, which matches the format's on a little-endian machine. memcpy
// is used because fields such as the one at offset 10 are not aligned for their type. The vector
// must already reach past the field, as nothing here grows it.
void put32(std::vector<std::byte>& d, std::size_t at, std::uint32_t v) { std::memcpy(d.data() + at, &v, 4); }
void put16(std::vector<std::byte>& d, std::size_t at, std::uint16_t v) { std::memcpy(d.data() + at, &v, 2); }

std::vector<std::byte> bytes(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (const int v : values) out.push_back(std::byte(v));
    return out;
}

// A .bmp file with the 40-byte header: `masks` (if any) after it, then the
// palette (0x00RRGGBB), then `pixels` as they are stored.
std::vector<std::byte> bmp(int width, int height, int bits, std::uint32_t compression,
                           const std::vector<std::uint32_t>& palette, const std::vector<std::byte>& pixels,
                           const std::vector<std::uint32_t>& masks = {}) {
    std::vector<std::byte> file(14 + 40 + 4 * masks.size() + 4 * palette.size());
    file[0] = std::byte{'B'};
    file[1] = std::byte{'M'};
    // Taken before the pixels are appended, so the size so far is the offset at which they start:
    // 54 + 4 * 4 = 70 for rle8().
    put32(file, 10, static_cast<std::uint32_t>(file.size()));
    put32(file, 14, 40);
    put32(file, 18, static_cast<std::uint32_t>(width));
    put32(file, 22, static_cast<std::uint32_t>(height));
    put16(file, 26, 1);
    put16(file, 28, static_cast<std::uint16_t>(bits));
    put32(file, 30, compression);
    put32(file, 46, static_cast<std::uint32_t>(palette.size()));
    for (std::size_t i = 0; i < masks.size(); ++i) put32(file, 54 + 4 * i, masks[i]);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const std::uint32_t c = palette[i];
        // Palette entries are stored blue, green, red, then a zero byte. Written low byte first,
        // 0xFF0000 becomes 00 00 FF 00, so the value needs only its top byte cleared.
        put32(file, 54 + 4 * masks.size() + 4 * i, (c & 0xFF) | (c >> 8 & 0xFF) << 8 | (c >> 16 & 0xFF) << 16);
    }
    file.insert(file.end(), pixels.begin(), pixels.end());
    // The total length is known only now that the pixels are in.
    put32(file, 2, static_cast<std::uint32_t>(file.size()));
    return file;
}

constexpr std::uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, grey = 0x808080;

// 3 x 2, RLE8: the bottom row a run of two and one pixel, the top row an
// absolute run of three.
std::vector<std::byte> rle8() {
    // Pairs are a count and a palette index: 2,1 is two reds and 1,2 one green, then 0,0 ends the
    // bottom row. 0,3 announces three literal indices, 3 2 1, with a zero byte after them because
    // literal runs are padded to an even length. 0,0 ends that row and 0,1 the picture.
    return bmp(3, 2, 8, 1, {grey, red, green, blue}, bytes({2, 1, 1, 2, 0, 0, 0, 3, 3, 2, 1, 0, 0, 0, 0, 1}));
}

// Gives an empty list when the reader refuses the file. The callers expect at least one pixel, so
// their comparison fails as well, after the named rule has been reported here.
std::vector<std::uint32_t> read(const std::vector<std::byte>& file) {
    BackgroundError error;
    const auto bitmap = read_background_bmp(file, error);
    EXPECT_TRUE(bitmap) << describe(error);
    if (!bitmap) return {};
    EXPECT_EQ(bitmap->pixels.size(), static_cast<std::size_t>(bitmap->width) * bitmap->height);
    return bitmap->pixels;
}

using Pixels = std::vector<std::uint32_t>;

TEST(BackgroundBmp, ReadsRunsTopRowFirst) { EXPECT_EQ(read(rle8()), (Pixels{blue, green, red, red, red, green})); }

TEST(BackgroundBmp, ReadsTheEdgesOfEachForm) {
    // Some of the less plain results: the move 0,2,2,1 goes two right and one row up, so its red
    // pixel lands at the end of the top row. In 2-bit pixels 0x18 is 00 01 10, entries 0, 1 and 2.
    // Channels are widened to the full 8 bits: in 5-6-5, 0x8410 holds 16, 32 and 16, which become
    // 0x84, 0x82 and 0x84, and a 10-bit 0x3FF becomes 0xFF.
    const struct {
        const char* what;
        std::vector<std::byte> file;
        // Expected colours as 0x00RRGGBB, top row first whatever the order in the file.
        Pixels pixels;
    } cases[] = {
        // A row run on into the padding its uncompressed form would have.
        {"RLE8 into the padding", bmp(3, 1, 8, 1, {grey, red}, bytes({4, 1, 0, 1})), {red, red, red}},
        // A move skips pixels: they take palette entry 0.
        {"RLE8 move",
         bmp(3, 2, 8, 1, {grey, red}, bytes({0, 2, 2, 1, 1, 1, 0, 1})),
         {grey, grey, red, grey, grey, grey}},
        {"RLE8 without its end mark", bmp(1, 1, 8, 1, {grey, red}, bytes({1, 1, 0, 0})), {red}},
        {"RLE4 runs alternate", bmp(3, 1, 4, 2, {grey, red, green}, bytes({3, 0x12, 0, 1})), {red, green, red}},
        {"RLE4 absolute, odd",
         bmp(3, 1, 4, 2, {grey, red, green}, bytes({0, 3, 0x21, 0x20, 0, 1})),
         {green, red, green}},
        {"1 bit, high bit first",
         bmp(9, 1, 1, 0, {red, blue}, bytes({0x80, 0x80, 0, 0})),
         {blue, red, red, red, red, red, red, red, blue}},
        {"2 bits", bmp(3, 1, 2, 0, {red, green, blue}, bytes({0x18, 0, 0, 0})), {red, green, blue}},
        {"a palette of two for 8 bits", bmp(2, 1, 8, 0, {red, green}, bytes({1, 0, 0, 0})), {green, red}},
        {"24 bits, the last row's padding left off",
         bmp(1, 2, 24, 0, {}, bytes({1, 2, 3, 0, 4, 5, 6})),
         {0x060504, 0x030201}},
        {"16 bits 5-5-5", bmp(2, 1, 16, 0, {}, bytes({0x1F, 0x7C, 0xE0, 0x03})), {0xFF00FF, 0x00FF00}},
        {"16 bits 5-6-5 masks",
         bmp(2, 1, 16, 3, {}, bytes({0x00, 0xF8, 0x10, 0x84}), {0xF800, 0x07E0, 0x001F}),
         {0xFF0000, 0x848284}},
        {"32 bits, alpha passed over", bmp(1, 1, 32, 0, {}, bytes({1, 2, 3, 0x80})), {0x030201}},
        {"32 bits, 10-bit masks",
         bmp(1, 1, 32, 3, {}, bytes({0xFF, 0x03, 0, 0}), {0x3FF00000, 0xFFC00, 0x3FF}),
         {0x0000FF}},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.file), c.pixels) << c.what;
}

TEST(BackgroundBmp, ReadsTheCoreHeaderAndTheLongerOnes) {
    // The core header: 16-bit sizes, 3-byte palette entries.
    std::vector<std::byte> core = bytes({'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 32,   0,    0, 0, 12, 0, 0, 0,
                                         2,   0,   1, 0, 1, 0, 8, 0, 0, 0, 0xFF, 0xFF, 0, 0, 1,  0, 0, 0});
    // The pixels start at 32: 14 bytes of file header, 12 of core header and two palette entries
    // of 3 bytes. Entry 0 is red and entry 1 blue, so the stored indices 1, 0 read as blue, red.
    EXPECT_EQ(read(core), (Pixels{0x0000FF, 0xFF0000}));
    // Version 4 and 5 headers with masks inside them, top-down rows.
    for (const std::uint32_t size : {52u, 56u, 108u, 124u}) {
        // The negative height marks the first stored row as the top one, so the colours come out
        // in file order.
        auto file = bmp(1, -2, 16, 3, {}, {}, {0xF800, 0x07E0, 0x001F});
        // The masks right after the 40-byte header's fields are where the longer headers hold them.
        std::vector<std::byte> longer(file.begin(), file.begin() + 54 + 12);
        // Even the shortest size, 52, covers the 40 bytes of fields and the three masks, so this
        // never cuts a mask off; the larger sizes gain zero bytes.
        longer.resize(14 + size);
        put32(longer, 14, size);
        put32(longer, 10, static_cast<std::uint32_t>(longer.size()));
        // Added after the pixel offset is set, so that it points here. Each row is one 2-byte
        // pixel padded to 4 bytes: 0xF800 and two zeros, then 0x001F with its padding left off.
        for (const int b : {0x00, 0xF8, 0, 0, 0x1F, 0x00}) longer.push_back(std::byte(b));
        EXPECT_EQ(read(longer), (Pixels{0xFF0000, 0x0000FF})) << size;
    }
}

TEST(BackgroundBmp, NamesTheRuleABrokenFileBreaks) {
    using E = BackgroundError;
    // A 3 x 2 picture with two palette entries, so index 2 is already out of range and a second
    // row end leaves the picture.
    const auto rle = [](std::initializer_list<int> stream) { return bmp(3, 2, 8, 1, {grey, red}, bytes(stream)); };
    // Works on its own copy, so rgb24 can serve many cases. 16-bit fields need size 2: a 4-byte
    // write to the planes at 26 would also overwrite the depth at 28.
    const auto changed = [](std::vector<std::byte> file, std::size_t at, std::uint32_t value, int size = 4) {
        size == 4 ? put32(file, at, value) : put16(file, at, static_cast<std::uint16_t>(value));
        return file;
    };
    // Shortens the bytes only; the sizes and offsets in the header still describe the whole file.
    const auto cut = [](std::vector<std::byte> file, std::size_t length) {
        file.resize(length);
        return file;
    };
    // A row of two pixels is 6 bytes, padded to 8, so two rows take 16. As the last row may omit
    // its padding, 14 are enough, and the case that cuts 3 bytes leaves 13.
    const auto rgb24 = bmp(2, 2, 24, 0, {}, std::vector<std::byte>(16));
    // Several cases sit just past a limit. A run of 4 in a row of 3 is accepted as padding, so the
    // failing run has 5. Mask 0x0501 has gaps between its bits, 0x0FE0 shares bit 0x0800 with
    // 0xF800, and 0xF8000 reaches above bit 15. Cutting at 60 bytes ends the file in the middle of
    // the second mask.
    const struct {
        const char* what;
        std::vector<std::byte> file;
        E error;
    } cases[] = {
        {"no BM", changed(rle8(), 0, 0x4142, 2), E::not_a_bmp_file},
        {"a file header alone", cut(rle8(), 14), E::truncated_header},
        {"cut in the header", cut(rle8(), 40), E::truncated_header},
        {"an OS/2 2.x header", changed(rle8(), 14, 64), E::unknown_header},
        {"width 0", changed(rle8(), 18, 0), E::bad_size},
        {"negative width", changed(rle8(), 18, static_cast<std::uint32_t>(-3)), E::bad_size},
        {"width 8193", changed(rle8(), 18, 8193), E::bad_size},
        {"height INT32_MIN", changed(rle8(), 22, 0x80000000u), E::bad_size},
        {"two planes", changed(rle8(), 26, 2, 2), E::not_one_plane},
        {"3 bits", changed(rgb24, 28, 3, 2), E::unknown_depth},
        {"64 bits", changed(rgb24, 28, 64, 2), E::unknown_depth},
        {"a JPEG inside", changed(rgb24, 30, 4), E::unread_compression},
        {"CMYK", changed(rgb24, 30, 11), E::unread_compression},
        {"RLE8 of 4 bits", changed(rle8(), 28, 4, 2), E::compression_mismatch},
        {"masks on 24 bits", changed(rgb24, 30, 3), E::compression_mismatch},
        {"RLE top-down", changed(rle8(), 22, static_cast<std::uint32_t>(-2)), E::compressed_top_down},
        {"an empty mask", bmp(1, 1, 16, 3, {}, bytes({0, 0, 0, 0}), {0xF800, 0, 0x1F}), E::bad_masks},
        {"a mask in pieces", bmp(1, 1, 16, 3, {}, bytes({0, 0, 0, 0}), {0xF800, 0x0501, 0x1E}), E::bad_masks},
        {"overlapping masks", bmp(1, 1, 16, 3, {}, bytes({0, 0, 0, 0}), {0xF800, 0x0FE0, 0x1F}), E::bad_masks},
        {"a mask past 16 bits", bmp(1, 1, 16, 3, {}, bytes({0, 0, 0, 0}), {0xF8000, 0x7E0, 0x1F}), E::bad_masks},
        {"masks cut off", cut(bmp(1, 1, 16, 3, {}, bytes({0, 0, 0, 0}), {0xF800, 0x7E0, 0x1F}), 60),
         E::truncated_header},
        {"257 colours", changed(rle8(), 46, 257), E::palette_too_large},
        {"no room for a palette", changed(rle8(), 10, 54), E::no_palette},
        {"pixels offset into the header", changed(rgb24, 10, 20), E::bad_pixels_offset},
        {"pixels offset past the end", changed(rgb24, 10, 0xFFFFFFF0u), E::bad_pixels_offset},
        {"24 bits cut short", cut(rgb24, rgb24.size() - 3), E::truncated_pixels},
        // Nothing is allocated for the size the header claims before the bytes are there.
        {"8192 x 8192 in 70 bytes", changed(changed(rgb24, 18, 8192), 22, 8192), E::truncated_pixels},
        {"an index past a palette of two", bmp(2, 1, 8, 0, {red, green}, bytes({1, 2, 0, 0})), E::index_beyond_palette},
        {"a run's index past the palette", rle({2, 5, 0, 1}), E::index_beyond_palette},
        {"a run past the row's padding", rle({5, 1, 0, 1}), E::run_past_row},
        {"an absolute run past the row", rle({2, 1, 0, 3, 1, 1, 1, 0, 0, 1}), E::run_past_row},
        {"a move past the row", rle({0, 2, 5, 0, 0, 1}), E::run_past_row},
        {"a run after the last row", rle({0, 0, 0, 0, 1, 1, 0, 1}), E::run_past_picture},
        {"a row end after the last row", rle({0, 0, 0, 0, 0, 0, 0, 1}), E::run_past_picture},
        {"a move past the last row", rle({0, 2, 0, 3, 0, 1}), E::run_past_picture},
        {"ending inside an absolute run", rle({0, 3, 1, 1}), E::truncated_runs},
        {"ending inside a move", rle({0, 2, 1}), E::truncated_runs},
        {"ending before the last row", rle({3, 1, 0, 0}), E::truncated_runs},
        {"no runs at all", rle({}), E::truncated_runs},
    };
    for (const auto& c : cases) {
        // No spare capacity for the reader to stray into unseen.
        const std::vector<std::byte> exact(c.file.begin(), c.file.end());
        BackgroundError error;
        EXPECT_FALSE(read_background_bmp(exact, error)) << c.what;
        // A refusal alone is not enough: a file turned down for another reason would hide that the
        // intended check no longer works.
        EXPECT_EQ(error, c.error) << c.what << ": " << describe(error);
    }
}

}  // namespace
}  // namespace wesk::host
