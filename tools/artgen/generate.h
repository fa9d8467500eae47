// Drawing the whole art/ tree from the native modules.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "tools/artgen/artwork.h"
#include "tools/artgen/bitmap.h"

namespace wesk::art {

struct GeneratedGauge {
    std::unique_ptr<host::LoadedModule> module;  // kept loaded for the previews
    GaugeData data;
    std::map<std::uint32_t, IndexedBitmap> bitmaps;        // by resource id
    std::map<std::uint32_t, std::vector<std::byte>> dibs;  // the same as packed DIBs
};

struct Generated {
    std::map<std::string, std::vector<std::byte>> files;  // .bmp bytes by path under art/
    std::map<std::string, GeneratedGauge> gauges;         // by module
};

// Loads <modules_dir>/<module>.so for every gauge and draws its bitmaps, a
// shared picture once. Throws std::runtime_error naming the module or file
// when a module cannot be read or a drawn bitmap does not match the one the
// module declares in size.
Generated generate(const std::string& modules_dir);

}  // namespace wesk::art
