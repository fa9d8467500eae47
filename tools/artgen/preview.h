// Previews: a gauge as the host shows it. The host's own panel loads the
// module, drives its lifecycle with the aircraft's variables set as a frame
// asks, and draws it with the freshly drawn bitmaps in place of those the
// module was built with.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "host/module_loader.h"
#include "tools/artgen/artwork.h"
#include "tools/artgen/bitmap.h"

namespace wesk::art {

// The frames side by side, each after enough host updates for the needles
// and the lever to arrive, and below them again as the host draws the gauge
// `panel_width` pixels wide (0: half size), as a panel shows it. Pure black
// shows through where nothing is drawn. Throws std::runtime_error if the
// host refuses the module or a variable.
Picture compose_preview(const host::LoadedModule& module, const std::map<std::uint32_t, std::vector<std::byte>>& dibs,
                        const std::vector<PreviewFrame>& frames, int panel_width = 0);

// Every bitmap of a gauge side by side, enlarged `zoom` times, with its
// transparent pixels shown in a dull magenta so that the black around each
// shape can be judged.
Picture bitmap_sheet(const std::map<std::uint32_t, IndexedBitmap>& bitmaps, int zoom);

// Writes a picture as PNG; false if the file cannot be written.
bool write_png(const std::string& path, const Picture& picture);

}  // namespace wesk::art
