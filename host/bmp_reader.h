// The one reader of Windows bitmaps in the project: 8 bits per pixel, a
// palette of up to 256 colours, uncompressed, bottom-up or top-down rows.
//
// It reads a packed DIB (an information header, the palette, the pixels),
// as a module carries a bitmap resource, or a whole .bmp file (the same
// after a 14-byte file header). It trusts nothing in the bytes: every size
// is checked against what is there before a byte is read, and a bitmap
// that breaks a rule comes back as a named error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace wesk::host {

enum class BmpError {
    none,
    truncated_header,  // fewer bytes than the information header
    unknown_header,    // header size not one of 40, 52, 56, 108, 124
    bad_size,          // width or height zero, negative width, or too large
    not_one_plane,
    not_8_bits,
    compressed,
    palette_too_large,  // more than 256 colours
    truncated_palette,
    truncated_pixels,
    index_beyond_palette,
    not_a_bmp_file,  // a file without the "BM" signature or with a bad offset
};

// What the rule says, for messages: "the bitmap is not 8 bits per pixel".
std::string_view describe(BmpError error);

// The largest width or height accepted; larger is taken for a broken file.
// It is the largest gauge's side, so that a gauge at its background's size
// always fits the host's limits (panel_host.h).
inline constexpr std::int32_t bmp_largest_side = 8192;
// The largest .bmp file of that size: file and information headers, a
// whole palette, the rows. A larger file is not read at all.
inline constexpr std::size_t bmp_largest_file =
    14 + 124 + 256 * 4 + std::size_t{bmp_largest_side} * static_cast<std::size_t>(bmp_largest_side);

struct IndexedBitmap {
    int width = 0;
    int height = 0;
    // Palette colours as 0x00RRGGBB; entries past the file's palette are black.
    std::array<std::uint32_t, 256> palette{};
    std::vector<std::uint8_t> indices;  // width × height, top row first

    std::uint8_t index_at(int x, int y) const { return indices[static_cast<std::size_t>(y) * width + x]; }
    std::uint32_t colour_at(int x, int y) const { return palette[index_at(x, y)]; }
};

std::optional<IndexedBitmap> read_dib(std::span<const std::byte> dib, BmpError& error);
std::optional<IndexedBitmap> read_bmp_file(std::span<const std::byte> file, BmpError& error);

}  // namespace wesk::host
