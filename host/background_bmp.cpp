/*
 * Decodes the bytes of a .bmp file into a ColourBitmap of 0x00RRGGBB pixels, top row first, or
 * reports why it cannot. read_background_bmp checks the headers step by step and gathers what it
 * learns in a Layout, then hands over to plain_pixels or to run_length_picture. Both decoders
 * depend on those checks: sides above zero, a pixel offset inside the file, and a palette or
 * channels that suit the depth. What only the pixel data can show, such as a short file or an
 * index beyond the palette, they check themselves.
 */
#include "host/background_bmp.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "host/little_endian.h"

namespace wesk::host {

namespace {

// The information header starts here, so field offsets below are counted from this point.
constexpr std::size_t file_header_size = 14;
// The short header has 16-bit sides, no compression field and three-byte palette entries.
constexpr std::uint32_t core_header_size = 12;

// The information header's compression methods.
enum Compression : std::uint32_t {
    plain = 0,
    rle8 = 1,
    rle4 = 2,
    bitfields = 3,
    // This value and the next are named only for completeness: read_background_bmp turns both away
    // as unread compression.
    jpeg = 4,
    png = 5,
    alpha_bitfields = 6,
};

// Size 12 selects the short layout; the others share the fields of the 40-byte header at the same
// offsets, and those from 52 up carry the colour masks at offset 40.
bool known_header_size(std::uint32_t size) {
    return size == core_header_size || size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// Sets the error and gives the empty result in one expression, so a caller can leave with a single
// return.
std::optional<ColourBitmap> fail(BackgroundError& error, BackgroundError what) {
    error = what;
    return std::nullopt;
}

// One colour of a masked pixel, widened or narrowed to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    // 64 bits wide because `value * 255` would overflow 32 bits for a wide mask; the default of 1
    // keeps the division defined.
    std::uint64_t largest = 1;  // the mask's value with every bit set, shifted down

    std::uint32_t of(std::uint32_t pixel) const {
        const std::uint64_t value = (pixel & mask) >> shift;
        // Scales to 0..255, rounding to nearest. With a 5-bit mask `largest` is 31, so 16 becomes
        // (4080 + 15) / 31 = 132 and 31 becomes 255.
        return static_cast<std::uint32_t>((value * 255 + largest / 2) / largest);
    }
};

// A mask's channel: its bits must be one unbroken run.
std::optional<Channel> channel_of(std::uint32_t mask) {
    // Must come first: a zero mask has 32 trailing zeros, and shifting a 32-bit value by 32 is
    // undefined.
    if (mask == 0) return std::nullopt;
    const int shift = std::countr_zero(mask);
    const std::uint32_t bits = mask >> shift;
    // Adding one to an unbroken run carries past its top, leaving no common bit: 0x1F and 0x20
    // share none, while 5 and 6 share bit 2. A full 32-bit mask wraps to 0 and passes.
    if ((bits & (bits + 1)) != 0) return std::nullopt;
    return Channel{.mask = mask, .shift = shift, .largest = bits};
}

// Everything the headers say that the pixels' decoding needs.
struct Layout {
    int width = 0;
    // Greater than zero once filled; the direction of the rows is kept in `top_down`.
    int height = 0;
    bool top_down = false;
    int bits = 0;
    std::uint32_t compression = plain;
    // May hold fewer than 2^bits colours, so every index is checked against its size before use.
    std::vector<std::uint32_t> palette;  // 0x00RRGGBB
    std::array<Channel, 3> channels{};   // red, green, blue of a 16- or 32-bit pixel
    // At most the file's size, so subtracting it from that size cannot wrap.
    std::size_t pixels_at = 0;
};

// Each part must already be within 0 to 255, since a larger one would spill into its neighbour.
std::uint32_t colour(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return red << 16 | green << 8 | blue;
}

// The index of pixel `x` in a row of 1-, 2-, 4- or 8-bit indices, the
// leftmost pixel in the highest bits of its byte.
unsigned index_in_row(const std::byte* row, int x, int bits) {
    const std::size_t bit = static_cast<std::size_t>(x) * bits;
    const auto byte = static_cast<unsigned>(row[bit / 8]);
    // For x = 5 at 2 bits, `bit` is 10: byte 1, two bits in, so the shift is 8 - 2 - 2 = 4.
    const int shift = 8 - bits - static_cast<int>(bit % 8);
    return (byte >> shift) & ((1u << bits) - 1);
}

std::optional<ColourBitmap> plain_pixels(std::span<const std::byte> file, const Layout& l, BackgroundError& error) {
    // Rows are padded to whole 32-bit words: 10 pixels at 24 bits are 240 bits, which take 8 words
    // or 32 bytes, of which `last_row` counts 30.
    const std::size_t stride = (static_cast<std::size_t>(l.width) * l.bits + 31) / 32 * 4;
    // The last row needs its pixels, not its padding: some writers leave it off.
    const std::size_t last_row = (static_cast<std::size_t>(l.width) * l.bits + 7) / 8;
    const std::size_t needed = stride * static_cast<std::size_t>(l.height - 1) + last_row;
    // Tested before the picture is allocated, so a short file claiming a large picture costs no
    // memory for it. It also keeps the row reads below within the file.
    if (file.size() - l.pixels_at < needed) return fail(error, BackgroundError::truncated_pixels);

    ColourBitmap bitmap{.width = l.width, .height = l.height};
    bitmap.pixels.resize(static_cast<std::size_t>(l.width) * l.height);
    for (int y = 0; y < l.height; ++y) {
        // A bottom-up file stores the lowest row first, so output row 0 comes from stored row
        // height - 1.
        const int stored_row = l.top_down ? y : l.height - 1 - y;
        const std::byte* row = file.data() + l.pixels_at + static_cast<std::size_t>(stored_row) * stride;
        std::uint32_t* out = bitmap.pixels.data() + static_cast<std::size_t>(y) * l.width;
        for (int x = 0; x < l.width; ++x) {
            if (l.bits <= 8) {
                const unsigned index = index_in_row(row, x, l.bits);
                if (index >= l.palette.size()) return fail(error, BackgroundError::index_beyond_palette);
                out[x] = l.palette[index];
            } else if (l.bits == 24) {
                const std::byte* p = row + static_cast<std::size_t>(x) * 3;
                // The file stores blue, green, red.
                out[x] = colour(static_cast<std::uint32_t>(p[2]), static_cast<std::uint32_t>(p[1]),
                                static_cast<std::uint32_t>(p[0]));
            } else {
                const std::size_t at = static_cast<std::size_t>(x) * (l.bits / 8);
                // Starting from zero leaves the upper half clear when only two bytes are copied.
                // The copy needs no alignment, and it puts those bytes in the low half on a
                // little-endian machine.
                std::uint32_t pixel = 0;
                std::memcpy(&pixel, row + at, static_cast<std::size_t>(l.bits / 8));
                out[x] = colour(l.channels[0].of(pixel), l.channels[1].of(pixel), l.channels[2].of(pixel));
            }
        }
    }
    return bitmap;
}

// RLE8 and RLE4: pairs of (count, value) runs and escapes (0, 0) end of
// row, (0, 1) end of picture, (0, 2, dx, dy) a move, (0, n) n indices
// as they are, padded to a whole 16-bit word. Rows are stored bottom-up.
// Decodes into `pixels` (width x height, top row first), or with none only
// checks the runs: a few broken bytes claiming a large picture cost no
// picture's memory.
BackgroundError run_length_pixels(std::span<const std::byte> file, const Layout& l, std::uint32_t* pixels) {
    const bool eight = l.compression == rle8;
    const auto byte = [&](std::size_t at) { return static_cast<unsigned>(file[at]); };
    // A row may run on into the padding an uncompressed row would have
    // (ImageMagick's writer encodes it); what falls there is not drawn.
    const int row_room = static_cast<int>((static_cast<std::size_t>(l.width) * l.bits + 31) / 32 * 32 / l.bits);
    // Stays within 0 to `row_room`, so the room left, `row_room - x`, is never negative when it is
    // cast to unsigned.
    int x = 0;
    int y = 0;  // stored row, from the bottom
    // Puts `count` indices at (x, y); index_of(i) gives the i-th.
    const auto put = [&](unsigned count, auto index_of) {
        // `y` may equal the height after the last row's end mark, but no index may be placed
        // there.
        if (y >= l.height) return BackgroundError::run_past_picture;
        if (count > static_cast<unsigned>(row_room - x)) return BackgroundError::run_past_row;
        std::uint32_t* out = pixels ? pixels + static_cast<std::size_t>(l.height - 1 - y) * l.width : nullptr;
        for (unsigned i = 0; i < count; ++i, ++x) {
            const unsigned index = index_of(i);
            // Checked for padding pixels too, and with or without a picture, so both passes come
            // to the same verdict.
            if (index >= l.palette.size()) return BackgroundError::index_beyond_palette;
            if (out && x < l.width) out[x] = l.palette[index];
        }
        return BackgroundError::none;
    };
    std::size_t at = l.pixels_at;
    while (true) {
        // `at` never passes the file's end, so the subtraction cannot wrap. A single byte left
        // over counts as the end of the data.
        if (file.size() - at < 2) {
            // Without an end-of-picture mark the rows must all have ended.
            if (y >= l.height) break;
            return BackgroundError::truncated_runs;
        }
        const unsigned count = byte(at);
        const unsigned value = byte(at + 1);
        at += 2;
        if (count > 0) {
            // In RLE4 the two halves of the byte alternate, high half first: count 5 with value
            // 0x12 gives 1, 2, 1, 2, 1.
            const auto repeated = [&](unsigned i) { return eight ? value : (i % 2 == 0 ? value >> 4 : value & 0xF); };
            if (const auto broken = put(count, repeated); broken != BackgroundError::none) return broken;
        } else if (value == 0) {
            x = 0;
            // Ending the last row brings `y` to the height, which is allowed; one more end of row
            // is an error.
            if (++y > l.height) return BackgroundError::run_past_picture;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (file.size() - at < 2) return BackgroundError::truncated_runs;
            const int dx = static_cast<int>(byte(at));
            const int dy = static_cast<int>(byte(at + 1));
            at += 2;
            // A move may end exactly at the row's room, but not beyond it.
            if (dx > row_room - x) return BackgroundError::run_past_row;
            x += dx;
            y += dy;
            // A move may land at the start of the row just past the picture, as if the last row
            // had ended, but no further.
            if (y > l.height || (y == l.height && x > 0)) return BackgroundError::run_past_picture;
        } else {
            // `value` is at least 3 here, the smaller ones being escapes. Five indices take 5
            // bytes in RLE8, padded to 6, and 3 bytes in RLE4, padded to 4.
            const std::size_t bytes = eight ? value : (value + 1) / 2;
            const std::size_t padded = bytes + (bytes & 1);
            // Covers all the bytes `as_is` will read, so it must come before `put`.
            if (file.size() - at < padded) return BackgroundError::truncated_runs;
            const std::size_t from = at;
            const auto as_is = [&](unsigned i) {
                return eight ? byte(from + i) : (i % 2 == 0 ? byte(from + i / 2) >> 4 : byte(from + i / 2) & 0xF);
            };
            if (const auto broken = put(value, as_is); broken != BackgroundError::none) return broken;
            at += padded;
        }
    }
    return BackgroundError::none;
}

std::optional<ColourBitmap> run_length_picture(std::span<const std::byte> file, const Layout& l,
                                               BackgroundError& error) {
    // The first pass draws nothing; it settles whether the data is sound before any pixels are
    // allocated.
    if (const auto broken = run_length_pixels(file, l, nullptr); broken != BackgroundError::none)
        return fail(error, broken);
    ColourBitmap bitmap{.width = l.width, .height = l.height};
    // Pixels that moves or early row ends skip keep the palette's first colour. The palette is not
    // empty here: both run-length depths are at most 8 bits, where an empty one has already been
    // refused.
    bitmap.pixels.assign(static_cast<std::size_t>(l.width) * l.height, l.palette.front());
    // The result can be dropped, since the same data has just passed the same checks.
    run_length_pixels(file, l, bitmap.pixels.data());
    return bitmap;
}

}  // namespace

// The texts are literals, so the view outlives the call. The line after the switch answers for a
// value outside the enumeration.
std::string_view describe(BackgroundError error) {
    switch (error) {
        case BackgroundError::none:
            return "the bitmap is well formed";
        case BackgroundError::not_a_bmp_file:
            return "the file is not a .bmp file (no 'BM' at its start)";
        case BackgroundError::truncated_header:
            return "the bitmap ends inside its headers";
        case BackgroundError::unknown_header:
            return "the bitmap's information header is of an unknown size (not 12, 40, 52, 56, 108 or 124 bytes)";
        case BackgroundError::bad_size:
            return "the bitmap's width or height is zero, negative or past 8192";
        case BackgroundError::not_one_plane:
            return "the bitmap does not have exactly one plane";
        case BackgroundError::unknown_depth:
            return "the bitmap's bits per pixel are not 1, 2, 4, 8, 16, 24 or 32";
        case BackgroundError::unread_compression:
            return "the bitmap holds its pixels in a form not read here (JPEG, PNG, CMYK or unknown)";
        case BackgroundError::compression_mismatch:
            return "the bitmap's compression does not fit its bits per pixel";
        case BackgroundError::compressed_top_down:
            return "the bitmap is compressed with its rows top-down, which the format does not allow";
        case BackgroundError::bad_masks:
            return "the bitmap's colour masks are empty, in pieces or overlapping";
        case BackgroundError::palette_too_large:
            return "the bitmap's palette has more than 256 colours";
        case BackgroundError::no_palette:
            return "the bitmap has no palette before its pixels";
        case BackgroundError::bad_pixels_offset:
            return "the file's offset of its pixels points into its headers or past its end";
        case BackgroundError::truncated_pixels:
            return "the bitmap ends inside its pixels";
        case BackgroundError::index_beyond_palette:
            return "a pixel of the bitmap names a colour beyond its palette";
        case BackgroundError::run_past_row:
            return "a run of the bitmap's compressed pixels goes past the end of its row";
        case BackgroundError::run_past_picture:
            return "a run of the bitmap's compressed pixels goes past its last row";
        case BackgroundError::truncated_runs:
            return "the bitmap's compressed pixels end before the picture does";
    }
    return "the bitmap is broken";
}

std::optional<ColourBitmap> read_background_bmp(std::span<const std::byte> file, BackgroundError& error) {
    // Cleared first, so after a success `error` reads as none whatever it held before.
    error = BackgroundError::none;
    // The size test comes first so that the two signature bytes are read only if present.
    if (file.size() < file_header_size || file[0] != std::byte{'B'} || file[1] != std::byte{'M'})
        return fail(error, BackgroundError::not_a_bmp_file);
    if (file.size() < file_header_size + 4) return fail(error, BackgroundError::truncated_header);
    const auto header_size = little_endian<std::uint32_t>(file, file_header_size);
    if (!known_header_size(header_size)) return fail(error, BackgroundError::unknown_header);
    // From here on, any field inside the information header can be read without a further size
    // check.
    if (file.size() - file_header_size < header_size) return fail(error, BackgroundError::truncated_header);
    const std::size_t h = file_header_size;
    const bool core = header_size == core_header_size;

    Layout l;
    std::int32_t width = 0;
    std::int32_t stored_height = 0;
    std::uint16_t planes = 0;
    std::uint32_t colours_used = 0;
    if (core) {
        // Read as unsigned 16-bit values, so a short header cannot ask for top-down rows; its
        // compression stays plain and its colour count 0.
        width = little_endian<std::uint16_t>(file, h + 4);
        stored_height = little_endian<std::uint16_t>(file, h + 6);
        planes = little_endian<std::uint16_t>(file, h + 8);
        l.bits = little_endian<std::uint16_t>(file, h + 10);
    } else {
        width = little_endian<std::int32_t>(file, h + 4);
        stored_height = little_endian<std::int32_t>(file, h + 8);
        planes = little_endian<std::uint16_t>(file, h + 12);
        l.bits = little_endian<std::uint16_t>(file, h + 14);
        l.compression = little_endian<std::uint32_t>(file, h + 16);
        colours_used = little_endian<std::uint32_t>(file, h + 32);
    }
    // A negative height means rows top-down; INT32_MIN has no magnitude.
    if (width <= 0 || width > bmp_largest_side || stored_height == 0 || stored_height < -bmp_largest_side ||
        stored_height > bmp_largest_side)
        return fail(error, BackgroundError::bad_size);
    if (planes != 1) return fail(error, BackgroundError::not_one_plane);
    const auto c = l.compression;
    if (c != plain && c != rle8 && c != rle4 && c != bitfields && c != alpha_bitfields)
        return fail(error, BackgroundError::unread_compression);
    const int b = l.bits;
    if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32)
        return fail(error, BackgroundError::unknown_depth);
    const bool masked = c == bitfields || c == alpha_bitfields;
    // Run lengths fit only their own depth, and masks only 16- or 32-bit pixels. The decoders take
    // this pairing for granted.
    if ((c == rle8 && b != 8) || (c == rle4 && b != 4) || (masked && b != 16 && b != 32))
        return fail(error, BackgroundError::compression_mismatch);
    l.width = width;
    l.top_down = stored_height < 0;
    // The range check above has already excluded INT32_MIN, so the negation cannot overflow.
    l.height = l.top_down ? -stored_height : stored_height;
    if (l.top_down && (c == rle8 || c == rle4)) return fail(error, BackgroundError::compressed_top_down);

    // The masks follow the 40-byte header; the longer headers hold them.
    std::size_t headers_end = h + header_size;
    // Three masks take 12 bytes, four take 16, so the headers end at 66 or 70. The alpha mask is
    // stepped over and not used.
    if (masked && header_size == 40) headers_end += c == alpha_bitfields ? 16 : 12;
    if (file.size() < headers_end) return fail(error, BackgroundError::truncated_header);
    if (b == 16 || b == 32) {
        // Without masks in the file, a 16-bit pixel has 5 bits per colour with its top bit unused,
        // and a 32-bit pixel has 8 per colour with its top byte unused.
        std::array<std::uint32_t, 3> masks = b == 16 ? std::array<std::uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                                                     : std::array<std::uint32_t, 3>{0xFF0000, 0xFF00, 0xFF};
        if (masked) {
            const std::size_t masks_at = h + 40;  // right after the 40-byte header's fields
            // Within the file: `headers_end` covers these 12 bytes, whether they follow a 40-byte
            // header or lie inside a longer one.
            for (std::size_t i = 0; i < 3; ++i) masks[i] = little_endian<std::uint32_t>(file, masks_at + 4 * i);
        }
        const std::uint32_t pixel_bits = b == 16 ? 0xFFFFu : 0xFFFFFFFFu;
        // No bit may belong to two colours, and a 16-bit pixel's masks may not reach above bit 15.
        if ((masks[0] & masks[1]) | (masks[0] & masks[2]) | (masks[1] & masks[2]) ||
            ((masks[0] | masks[1] | masks[2]) & ~pixel_bits))
            return fail(error, BackgroundError::bad_masks);
        for (std::size_t i = 0; i < 3; ++i) {
            const auto channel = channel_of(masks[i]);
            if (!channel) return fail(error, BackgroundError::bad_masks);
            l.channels[i] = *channel;
        }
    }

    const auto pixels_at = little_endian<std::uint32_t>(file, 10);
    // A gap between headers and pixels is allowed. An offset equal to the file's size passes here,
    // and the decoder then reports the missing pixels.
    if (pixels_at < headers_end || pixels_at > file.size()) return fail(error, BackgroundError::bad_pixels_offset);
    l.pixels_at = pixels_at;

    if (b <= 8) {
        // The palette lies between the headers and the pixels: as many
        // colours as the header says, or 2^bits, or as fit before them.
        if (colours_used > 256) return fail(error, BackgroundError::palette_too_large);
        // The fourth byte of the longer entry is skipped.
        const std::size_t entry = core ? 3 : 4;
        std::size_t colours = std::size_t{1} << b;
        if (colours_used != 0) colours = std::min<std::size_t>(colours, colours_used);
        // If an 8-bit file gives no count and its pixels start 64 bytes after the headers, the
        // palette has 64 / 4 = 16 colours, not 256. The limit also keeps the reads below ahead of
        // the pixels.
        colours = std::min(colours, (pixels_at - headers_end) / entry);
        if (colours == 0) return fail(error, BackgroundError::no_palette);
        l.palette.resize(colours);
        for (std::size_t i = 0; i < colours; ++i) {
            const std::size_t at = headers_end + i * entry;
            // Entries are stored blue, green, red, like 24-bit pixels.
            l.palette[i] = colour(static_cast<std::uint32_t>(file[at + 2]), static_cast<std::uint32_t>(file[at + 1]),
                                  static_cast<std::uint32_t>(file[at]));
        }
    }
    return c == rle8 || c == rle4 ? run_length_picture(file, l, error) : plain_pixels(file, l, error);
}

}  // namespace wesk::host
