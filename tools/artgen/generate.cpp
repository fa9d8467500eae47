/*
 * Draws every gauge's pictures from the data in its module and checks each against the bitmap that
 * module carries. A map keyed by path lets gauges share a picture, while each gauge still gets its
 * own copy under its resource id. Any failure throws, so a partly filled result never reaches the
 * caller.
 */
#include "tools/artgen/generate.h"

#include <stdexcept>

#include "host/bmp_reader.h"
#include "host/module_loader.h"

namespace wesk::art {

Generated generate(const std::string& modules_dir) {
    Generated out;
    std::map<std::string, IndexedBitmap> drawn;
    for (const GaugeArt* art : all_gauges()) {
        const std::string path = modules_dir + "/" + art->module + ".so";
        std::string error;
        auto module = host::LoadedModule::open(path, error);
        if (!module) throw std::runtime_error(error);
        GeneratedGauge gauge{.data = read_gauge(art->module, *module)};
        for (const Artwork& artwork : art->bitmaps) {
            auto found = drawn.find(artwork.path);
            // A path met again reuses the picture drawn from the first gauge's data, so artworks
            // sharing a path must not depend on the gauge. The size check below still runs for
            // each of them.
            if (found == drawn.end()) {
                found = drawn.emplace(artwork.path, quantised(artwork.draw(gauge.data))).first;
                out.files[artwork.path] = bmp_file(found->second);
            }
            const IndexedBitmap& bitmap = found->second;
            // The module's own copy, as the build embedded it: the same size.
            host::BmpError bmp_error{};
            const auto own = host::read_dib(module->bitmap(artwork.resource_id), bmp_error);
            if (!own)
                throw std::runtime_error(path + ": bitmap " + std::to_string(artwork.resource_id) + ": " +
                                         std::string(host::describe(bmp_error)));
            if (own->width != bitmap.width || own->height != bitmap.height)
                throw std::runtime_error(artwork.path + ": drawn " + std::to_string(bitmap.width) + "x" +
                                         std::to_string(bitmap.height) + ", but " + art->module +
                                         " carries another size");
            gauge.bitmaps[artwork.resource_id] = bitmap;
            const std::vector<std::byte>& file = out.files.at(artwork.path);
            // A packed DIB is the .bmp file without its file header.
            gauge.dibs[artwork.resource_id].assign(file.begin() + bmp_file_header_size, file.end());
        }
        // Moved only after the loop, which still reads bitmaps through the pointer.
        gauge.module = std::move(module);
        out.gauges.emplace(art->module, std::move(gauge));
    }
    return out;
}

}  // namespace wesk::art
