// The reader of a panel window's background picture: a .bmp file in any of
// the forms panels ship and picture editors save. The modules' own bitmaps
// keep to the one strict form of bmp_reader.h; a panel's background is
// whatever its maker's editor wrote:
//
//   - 1, 2, 4 and 8 bits per pixel with a palette (of 2^bits colours or
//     fewer), uncompressed or run-length encoded (RLE4, RLE8);
//   - 16 bits per pixel, 5-5-5 or by colour masks (5-6-5 and others);
//   - 24 bits per pixel; 32 bits per pixel, plain or by colour masks;
//   - rows bottom-up or top-down (uncompressed forms only, as the format
//     allows);
//   - the information headers that exist: the core header (12 bytes, a
//     palette of 3-byte entries), the information header (40) and its
//     longer forms (52, 56, the version 4 header of 108, version 5 of 124).
//
// The background is drawn opaque: an alpha channel is passed over. Pixels
// that a run-length encoded picture skips take its first palette colour.
//
// It takes outside input and trusts nothing in it: every size is checked
// against the bytes there before one is read, every run against its row,
// and a file that breaks a rule comes back as a named error. The work is
// linear in the file and the picture; nothing larger than the picture is
// allocated, and no picture past bmp_largest_side a side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "host/bmp_reader.h"

namespace wesk::host {

enum class BackgroundError {
    none,
    not_a_bmp_file,    // no "BM" signature, or shorter than its file header
    truncated_header,  // ends inside its information header
    unknown_header,    // header size not 12, 40, 52, 56, 108 or 124
    bad_size,          // width or height zero, negative width, or too large
    not_one_plane,
    unknown_depth,         // bits per pixel not 1, 2, 4, 8, 16, 24 or 32
    unread_compression,    // JPEG, PNG, CMYK or an unknown method
    compression_mismatch,  // RLE8 not 8 bits, RLE4 not 4, masks not 16 or 32
    compressed_top_down,   // run-length encoding with top-down rows
    bad_masks,             // a colour mask empty, in pieces, or overlapping another
    palette_too_large,     // more than 256 colours
    no_palette,            // a palette picture whose palette is empty
    bad_pixels_offset,     // the pixels' offset points into the headers or past the end
    truncated_pixels,
    index_beyond_palette,
    run_past_row,      // a run or a move goes past its row's end
    run_past_picture,  // a run or a move goes past the last row
    truncated_runs,    // the encoded pixels end before the picture does
};

// What the rule says, for messages: "a run of the bitmap's compressed
// pixels goes past the end of its row".
std::string_view describe(BackgroundError error);

// The largest background file read: a 32-bit picture bmp_largest_side
// square with its headers and a whole palette. A larger file is not read.
inline constexpr std::size_t background_largest_file =
    14 + 124 + 16 + 256 * 4 + std::size_t{bmp_largest_side} * std::size_t{bmp_largest_side} * 4;

struct ColourBitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, width × height, top row first

    std::uint32_t colour_at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The picture of a whole .bmp file (file header, information header,
// palette or masks, pixels where the file header says they are).
std::optional<ColourBitmap> read_background_bmp(std::span<const std::byte> file, BackgroundError& error);

}  // namespace wesk::host
