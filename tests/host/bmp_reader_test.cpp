/*
 * Checks the reader of 8-bit palette bitmaps, both as a bare DIB and behind a .bmp file header.
 * Most tests take a small well-formed DIB, change header fields or bytes in place, and then look
 * at the colours read or at the error named. The last test does the same with seeded random
 * changes and checks only that result and error agree.
 */
#include "host/bmp_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/host/support/module_fixture.h"

namespace wesk::host {
namespace {

using test::make_dib;

// Three palette entries and three rows of two pixels, listed from the top; each digit is a palette
// index. Tests change their own copy.
std::vector<std::byte> sample() { return make_dib({0x000000, 0x102030, 0xFFFFFF}, {"01", "21", "00"}); }

// Offsets count from the start of the DIB, so width is at 4 and height at 8, 14 less than in a
// .bmp file.
void put32(std::vector<std::byte>& bytes, std::size_t at, std::uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
void put16(std::vector<std::byte>& bytes, std::size_t at, std::uint16_t v) { std::memcpy(bytes.data() + at, &v, 2); }

TEST(BmpReader, ReadsBottomUpRowsTopRowFirst) {
    BmpError error;
    const auto bitmap = read_dib(sample(), error);
    ASSERT_TRUE(bitmap) << describe(error);
    EXPECT_EQ(bitmap->width, 2);
    EXPECT_EQ(bitmap->height, 3);
    EXPECT_EQ(bitmap->colour_at(0, 1), 0xFFFFFFu);
    EXPECT_EQ(bitmap->colour_at(1, 0), 0x102030u);
    EXPECT_EQ(bitmap->colour_at(0, 2), 0u);
}

TEST(BmpReader, ReadsTopDownRows) {
    auto dib = sample();
    // Only the sign of the height changes. The same bytes are now read from the top down, which
    // turns the picture over.
    put32(dib, 8, static_cast<std::uint32_t>(-3));
    BmpError error;
    const auto bitmap = read_dib(dib, error);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->colour_at(0, 0), 0u);  // the stored last row comes first
    EXPECT_EQ(bitmap->colour_at(0, 2), 0u);
    EXPECT_EQ(bitmap->colour_at(0, 1), 0xFFFFFFu);
}

TEST(BmpReader, ReadsAWholeFile) {
    const auto dib = sample();
    std::vector<std::byte> file(14);
    file[0] = std::byte{'B'};
    file[1] = std::byte{'M'};
    put32(file, 2, static_cast<std::uint32_t>(14 + dib.size()));
    // The pixels follow both headers and three palette entries of 4 bytes, at 66.
    put32(file, 10, 14 + 40 + 3 * 4);
    file.insert(file.end(), dib.begin(), dib.end());
    BmpError error;
    EXPECT_TRUE(read_bmp_file(file, error)) << describe(error);
    // 54 is where the palette starts, so an offset there would take colours for pixels.
    put32(file, 10, 14 + 40);
    EXPECT_FALSE(read_bmp_file(file, error));
    EXPECT_EQ(error, BmpError::not_a_bmp_file);
    // A bare DIB begins with its header size, not with the letters BM.
    EXPECT_FALSE(read_bmp_file(dib, error));
}

TEST(BmpReader, NamesTheRuleABrokenBitmapBreaks) {
    // Rows of two pixels are padded to 4 bytes, so the sample has 12 bytes of pixels and a height
    // of 4 would need 16. Index 3 is the first one past a palette of three, and is put in the
    // first stored pixel, at byte 52.
    const struct {
        const char* what;
        void (*breaks)(std::vector<std::byte>&);
        BmpError error;
    } cases[] = {
        {"short", [](auto& d) { d.resize(20); }, BmpError::truncated_header},
        {"header 12", [](auto& d) { put32(d, 0, 12); }, BmpError::unknown_header},
        {"width 0", [](auto& d) { put32(d, 4, 0); }, BmpError::bad_size},
        {"width -2", [](auto& d) { put32(d, 4, static_cast<std::uint32_t>(-2)); }, BmpError::bad_size},
        {"height INT_MIN", [](auto& d) { put32(d, 8, 0x80000000u); }, BmpError::bad_size},
        {"huge", [](auto& d) { put32(d, 4, 1u << 30); }, BmpError::bad_size},
        {"2 planes", [](auto& d) { put16(d, 12, 2); }, BmpError::not_one_plane},
        {"24 bits", [](auto& d) { put16(d, 14, 24); }, BmpError::not_8_bits},
        {"RLE", [](auto& d) { put32(d, 16, 1); }, BmpError::compressed},
        {"palette 257", [](auto& d) { put32(d, 32, 257); }, BmpError::palette_too_large},
        {"palette 200", [](auto& d) { put32(d, 32, 200); }, BmpError::truncated_palette},
        {"no last row", [](auto& d) { d.resize(d.size() - 1); }, BmpError::truncated_pixels},
        {"taller", [](auto& d) { put32(d, 8, 4); }, BmpError::truncated_pixels},
        {"index 3", [](auto& d) { d[40 + 3 * 4] = std::byte{3}; }, BmpError::index_beyond_palette},
    };
    for (const auto& c : cases) {
        auto dib = sample();
        c.breaks(dib);
        BmpError error;
        EXPECT_FALSE(read_dib(dib, error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what << ": " << describe(error);
    }
}

// Random bytes changed in a well-formed bitmap, and random lengths: the
// reader either reads it or names a rule, and never reads past the end
// (AddressSanitizer watches every byte, as each case is a fresh copy).
TEST(BmpReader, SurvivesSeededMutations) {
    // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 random(20001);
    const auto original = make_dib({0x000000, 0x808080, 0xFFFFFF, 0x0000FF}, {"01230", "32103", "00000", "12121"});
    int read = 0;
    for (int round = 0; round < 20000; ++round) {
        auto dib = original;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; ++i) {
            // Mostly the header, where the sizes are.
            const std::size_t at = random() % 3 != 0 ? random() % 40 : random() % dib.size();
            dib[at] = std::byte(random() & 0xFF);
        }
        // About one round in five is shortened. The + 1 lets the length be anything from 0 to the
        // full size, and keeps the divisor above zero.
        if (random() % 5 == 0) dib.resize(random() % (dib.size() + 1));
        std::vector<std::byte> exact(dib.begin(), dib.end());  // no spare capacity for the reader to stray into
        BmpError error;
        const auto bitmap = read_dib(exact, error);
        if (bitmap) {
            ++read;
            ASSERT_EQ(bitmap->indices.size(), static_cast<std::size_t>(bitmap->width) * bitmap->height);
            ASSERT_EQ(error, BmpError::none);
        } else {
            ASSERT_NE(error, BmpError::none);
        }
    }
    // Without this, a reader that refused every bitmap would pass.
    EXPECT_GT(read, 0);
}

}  // namespace
}  // namespace wesk::host
