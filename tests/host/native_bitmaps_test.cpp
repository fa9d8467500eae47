#include "host/native_bitmaps.h"

#include <gtest/gtest.h>

#include <cstring>

namespace wesk::host {
namespace {

// A module's image as the test lays it out: a bitmaps table, then the .bmp
// files it points at.
struct Image {
    NativeResource table[4];
    unsigned char files[2][32];

    Image() {
        for (auto& file : files) {
            std::memset(file, 0, sizeof file);
            file[0] = 'B';
            file[1] = 'M';
        }
        table[0] = {.id = 0x1000, .begin = files[0], .end = files[0] + sizeof files[0]};
        table[1] = {.id = 0x1200, .begin = files[1], .end = files[1] + sizeof files[1]};
        table[2] = {.id = 0, .begin = nullptr, .end = nullptr};
        table[3] = {.id = 0x2000, .begin = files[0], .end = files[0] + sizeof files[0]};  // past the end entry
    }
    std::vector<std::span<const std::byte>> ranges() const {
        return {std::span<const std::byte>(reinterpret_cast<const std::byte*>(this), sizeof *this)};
    }
};

TEST(NativeBitmaps, AnEntryIsReadOnlyWhereItAndItsBytesLieInTheImage) {
    Image image;
    const auto found = native_bitmap(image.table, 4, 0x1200, image.ranges());
    EXPECT_EQ(found.data(), reinterpret_cast<const std::byte*>(image.files[1]) + 14);
    EXPECT_EQ(found.size(), 32u - 14u);
    EXPECT_TRUE(native_bitmap(image.table, 4, 0x2000, image.ranges()).empty());  // after the end entry

    const struct {
        const char* what;
        void (*damage)(Image&);
    } cases[] = {
        {"bytes that begin outside the image",
         [](Image& i) { i.table[1].begin = reinterpret_cast<const unsigned char*>(std::uintptr_t{16}); }},
        {"bytes that end outside the image", [](Image& i) { i.table[1].end = i.files[1] + 4096; }},
        {"an end before the beginning", [](Image& i) { i.table[1].end = i.files[1] - 1; }},
        {"bytes that are no .bmp file", [](Image& i) { i.files[1][0] = 'X'; }},
        {"bytes too few for a file header", [](Image& i) { i.table[1].end = i.files[1] + 13; }},
    };
    for (const auto& c : cases) {
        Image damaged;
        c.damage(damaged);
        EXPECT_TRUE(native_bitmap(damaged.table, 4, 0x1200, damaged.ranges()).empty()) << c.what;
        EXPECT_FALSE(native_bitmap(damaged.table, 4, 0x1000, damaged.ranges()).empty()) << c.what;
    }
}

TEST(NativeBitmaps, ATableWithoutItsEndIsReadNoFurtherThanItsSizeOrTheImage) {
    Image image;
    image.table[2].id = 0x1300;  // the end entry gone: the next is read as an entry
    EXPECT_TRUE(native_bitmap(image.table, 3, 0x2000, image.ranges()).empty());   // the symbol's size: 3 entries
    EXPECT_FALSE(native_bitmap(image.table, 4, 0x2000, image.ranges()).empty());  // 4: the fourth is read
    // Its size unknown, the table runs up to the end of the image and no further.
    std::vector<std::span<const std::byte>> just_the_table = {
        std::span<const std::byte>(reinterpret_cast<const std::byte*>(image.table), 3 * sizeof(NativeResource))};
    EXPECT_TRUE(native_bitmap(image.table, longest_native_table, 0x2000, just_the_table).empty());
    EXPECT_TRUE(native_bitmap(nullptr, 4, 0x1000, image.ranges()).empty());
}

}  // namespace
}  // namespace wesk::host
