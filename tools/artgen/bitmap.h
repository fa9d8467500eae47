// The bitmaps as the gauges carry them: 8 bits per pixel, a 256-entry
// palette whose entry 0 is pure black (the host's transparent colour),
// stored as uncompressed bottom-up Windows BMP files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/bmp_reader.h"
#include "tools/artgen/canvas.h"

namespace wesk::art {

struct IndexedBitmap {
    int width = 0;
    int height = 0;
    std::array<Rgb8, 256> palette{};    // unused entries are black, and no pixel uses them
    std::vector<std::uint8_t> indices;  // row by row from the top

    std::uint8_t index(int x, int y) const { return indices[static_cast<std::size_t>(y) * width + x]; }
    Rgb8 colour(int x, int y) const { return palette[index(x, y)]; }
};

// Reduces a picture to 255 colours and black by median cut: transparent
// pixels become index 0, every drawn pixel one of entries 1 to 255. The
// same picture always gives the same bitmap.
IndexedBitmap quantised(const Picture& picture);

// A whole .bmp file: a file header of bmp_file_header_size bytes, then the
// packed DIB that a module carries as its resource.
inline constexpr std::size_t bmp_file_header_size = 14;
std::vector<std::byte> bmp_file(const IndexedBitmap& bitmap);

// A bitmap as the host's reader returns it.
IndexedBitmap from_host(const host::IndexedBitmap& bitmap);

}  // namespace wesk::art
