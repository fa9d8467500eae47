// Previews: a gauge drawn as the host shows it, background, face and
// needles composed at the display values of a few frames.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "tools/artgen/artwork.h"
#include "tools/artgen/bitmap.h"

namespace wesk::art {

// The frames side by side, each drawn from the gauge's elements in order,
// and below them again at half size; pure black shows through where
// nothing is drawn.
Picture compose_preview(const GaugeData& gauge, const std::map<std::uint32_t, IndexedBitmap>& bitmaps,
                        const std::vector<PreviewFrame>& frames);

// Every bitmap of a gauge side by side, enlarged `zoom` times, with its
// transparent pixels shown in a dull magenta so that the black around each
// shape can be judged.
Picture bitmap_sheet(const std::map<std::uint32_t, IndexedBitmap>& bitmaps, int zoom);

// Writes a picture as PNG; false if the file cannot be written.
bool write_png(const std::string& path, const Picture& picture);

}  // namespace wesk::art
