#include "tools/artgen/generate.h"

#include <stdexcept>

#include "host/module_loader.h"

namespace wesk::art {

namespace {

// The size a module's own copy of a bitmap declares, from its DIB header.
std::pair<int, int> declared_size(std::span<const std::byte> dib) {
    auto s32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | std::to_integer<std::uint32_t>(dib[at + i]);
        return static_cast<std::int32_t>(v);
    };
    return {s32(4), std::abs(s32(8))};
}

}  // namespace

Generated generate(const std::string& modules_dir) {
    Generated out;
    std::map<std::string, IndexedBitmap> drawn;
    for (const GaugeArt* art : all_gauges()) {
        const std::string path = modules_dir + "/" + art->module + ".so";
        std::string error;
        const auto module = host::LoadedModule::open(path, error);
        if (!module) throw std::runtime_error(error);
        GeneratedGauge gauge{.data = read_gauge(art->module, *module)};
        for (const Artwork& artwork : art->bitmaps) {
            auto found = drawn.find(artwork.path);
            if (found == drawn.end()) {
                found = drawn.emplace(artwork.path, quantised(artwork.draw(gauge.data))).first;
                out.files[artwork.path] = bmp_file(found->second);
            }
            const IndexedBitmap& bitmap = found->second;
            const std::span<const std::byte> own = module->bitmap(artwork.resource_id);
            if (own.size() < 16)
                throw std::runtime_error(path + ": carries no bitmap " + std::to_string(artwork.resource_id));
            if (declared_size(own) != std::pair{bitmap.width, bitmap.height})
                throw std::runtime_error(artwork.path + ": drawn " + std::to_string(bitmap.width) + "x" +
                                         std::to_string(bitmap.height) + ", but " + art->module +
                                         " carries another size");
            gauge.bitmaps[artwork.resource_id] = bitmap;
        }
        out.gauges.emplace(art->module, std::move(gauge));
    }
    return out;
}

}  // namespace wesk::art
