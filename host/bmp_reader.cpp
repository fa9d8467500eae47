/*
 * Turns the bytes of an 8-bit bitmap into a palette and an array of colour indices, top row first,
 * and gives each error kind its message text. read_bmp_file checks the 14-byte file header, hands
 * the rest to read_dib, then holds the stated pixel offset against the layout read_dib assumed.
 * read_dib checks the header size before the fields, the fields before the palette and the palette
 * before the pixels, so that each read rests on a length already tested. A failure leaves through
 * fail, and nothing is kept between calls.
 */
#include "host/bmp_reader.h"

#include <cstring>

#include "host/little_endian.h"

namespace wesk::host {

namespace {

constexpr std::size_t file_header_size = 14;
constexpr std::size_t palette_entry_size = 4;  // blue, green, red, reserved

bool known_header_size(std::uint32_t size) {
    return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// Sets the error and gives the empty result in one step, so a failed check cannot return empty
// while error still says none.
std::optional<IndexedBitmap> fail(BmpError& error, BmpError what) {
    error = what;
    return std::nullopt;
}

}  // namespace

std::string_view describe(BmpError error) {
    switch (error) {
        case BmpError::none:
            return "the bitmap is well formed";
        case BmpError::truncated_header:
            return "the bitmap is shorter than its information header";
        case BmpError::unknown_header:
            return "the bitmap's information header is of an unknown size";
        case BmpError::bad_size:
            return "the bitmap's width or height is zero, negative or too large";
        case BmpError::not_one_plane:
            return "the bitmap does not have exactly one plane";
        case BmpError::not_8_bits:
            return "the bitmap is not 8 bits per pixel";
        case BmpError::compressed:
            return "the bitmap is compressed";
        case BmpError::palette_too_large:
            return "the bitmap's palette has more than 256 colours";
        case BmpError::truncated_palette:
            return "the bitmap ends inside its palette";
        case BmpError::truncated_pixels:
            return "the bitmap ends inside its pixels";
        case BmpError::index_beyond_palette:
            return "a pixel of the bitmap names a colour beyond its palette";
        case BmpError::not_a_bmp_file:
            return "the file is not a .bmp file with its pixels right after its palette";
    }
    // Reached only for a value outside the enumeration, since the switch has a case for each
    // enumerator and no default.
    return "the bitmap is broken";
}

std::optional<IndexedBitmap> read_dib(std::span<const std::byte> dib, BmpError& error) {
    error = BmpError::none;
    if (dib.size() < 4) return fail(error, BmpError::truncated_header);
    const auto header_size = little_endian<std::uint32_t>(dib, 0);
    if (!known_header_size(header_size)) return fail(error, BmpError::unknown_header);
    if (dib.size() < header_size) return fail(error, BmpError::truncated_header);

    const auto width = little_endian<std::int32_t>(dib, 4);
    const auto stored_height = little_endian<std::int32_t>(dib, 8);
    const auto planes = little_endian<std::uint16_t>(dib, 12);
    const auto bits = little_endian<std::uint16_t>(dib, 14);
    const auto compression = little_endian<std::uint32_t>(dib, 16);
    const auto colours_used = little_endian<std::uint32_t>(dib, 32);

    // A negative height means rows top-down; INT32_MIN has no magnitude.
    if (width <= 0 || width > bmp_largest_side || stored_height == 0 || stored_height < -bmp_largest_side ||
        stored_height > bmp_largest_side)
        return fail(error, BmpError::bad_size);
    if (planes != 1) return fail(error, BmpError::not_one_plane);
    if (bits != 8) return fail(error, BmpError::not_8_bits);
    if (compression != 0) return fail(error, BmpError::compressed);
    // The palette array has 256 slots and the loop below writes one for each colour, so a larger
    // count must stop here.
    if (colours_used > 256) return fail(error, BmpError::palette_too_large);

    // A count of zero stands for a full palette. After a 40-byte header the pixels then start at
    // 40 + 256 * 4 = 1064; with 16 colours they start at 104.
    const std::size_t colours = colours_used == 0 ? 256 : colours_used;
    const std::size_t palette_offset = header_size;
    const std::size_t pixels_offset = palette_offset + colours * palette_entry_size;
    if (dib.size() < pixels_offset) return fail(error, BmpError::truncated_palette);

    const bool top_down = stored_height < 0;
    const int height = top_down ? -stored_height : stored_height;
    // Stored rows are padded to a multiple of four bytes: a width of 5 gives (5 + 3) & ~3 = 8, and
    // a width of 8 stays 8.
    const std::size_t stride = (static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
    // Counts the whole rows present, padding included. With a stride of 8 and a height of 10, 79
    // bytes hold 9 rows and are refused.
    if ((dib.size() - pixels_offset) / stride < static_cast<std::size_t>(height))
        return fail(error, BmpError::truncated_pixels);

    IndexedBitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    for (std::size_t i = 0; i < colours; ++i) {
        const std::size_t at = palette_offset + i * palette_entry_size;
        const auto blue = static_cast<std::uint32_t>(dib[at]);
        const auto green = static_cast<std::uint32_t>(dib[at + 1]);
        const auto red = static_cast<std::uint32_t>(dib[at + 2]);
        bitmap.palette[i] = red << 16 | green << 8 | blue;
    }
    bitmap.indices.resize(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
        // Bottom-up files store the last row first: at height 3, row 0 comes from stored row 2.
        const int stored_row = top_down ? row : height - 1 - row;
        const auto* source = dib.data() + pixels_offset + static_cast<std::size_t>(stored_row) * stride;
        auto* target = bitmap.indices.data() + static_cast<std::size_t>(row) * width;
        std::memcpy(target, source, static_cast<std::size_t>(width));
        // With 16 colours, index 15 passes and 16 fails, although the array has a slot for it.
        for (int x = 0; x < width; ++x)
            if (target[x] >= colours) return fail(error, BmpError::index_beyond_palette);
    }
    return bitmap;
}

std::optional<IndexedBitmap> read_bmp_file(std::span<const std::byte> file, BmpError& error) {
    error = BmpError::none;
    if (file.size() < file_header_size || file[0] != std::byte{'B'} || file[1] != std::byte{'M'})
        return fail(error, BmpError::not_a_bmp_file);
    // The pixels' offset must agree with a palette right after the header:
    // the reader takes them from there, as a DIB resource stores them.
    const auto pixels_at = little_endian<std::uint32_t>(file, 10);
    auto dib = file.subspan(file_header_size);
    auto bitmap = read_dib(dib, error);
    if (!bitmap) return bitmap;
    // These fields can be read again unchecked because read_dib succeeded, which proves the header
    // is all there.
    const auto header_size = little_endian<std::uint32_t>(dib, 0);
    const auto colours_used = little_endian<std::uint32_t>(dib, 32);
    // For a 40-byte header and a full palette this is 14 + 40 + 1024 = 1078.
    const std::size_t expected = file_header_size + header_size + (colours_used == 0 ? 256 : colours_used) * 4;
    if (pixels_at != expected) return fail(error, BmpError::not_a_bmp_file);
    return bitmap;
}

}  // namespace wesk::host
