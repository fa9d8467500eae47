// What the art tests share: the modules whose art the generator draws,
// loaded with their element trees and their own copies of the bitmaps.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "tools/artgen/bitmap.h"
#include "tools/artgen/gauge_data.h"

namespace wesk::art::test {

struct LoadedGauge {
    std::unique_ptr<host::LoadedModule> module;
    GaugeData data;
    std::map<std::uint32_t, IndexedBitmap> bitmaps;  // every bitmap the elements name, as the module carries it
    std::map<std::uint32_t, std::span<const std::byte>> dibs;  // their bytes, as the module carries them
    std::map<std::uint32_t, std::string> unreadable;           // and why any of them could not be read
};

// The module's records and bitmaps; fails the calling test if it cannot be
// loaded.
LoadedGauge load_gauge(const std::string& module);

// Every module the generator draws art for.
std::vector<std::string> gauges_with_art();

}  // namespace wesk::art::test
