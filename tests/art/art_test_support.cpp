/*
 * Opens a built gauge module, reads its element tree and decodes the bitmaps its elements name,
 * sorting them into readable and unreadable.
 */
#include "tests/art/art_test_support.h"

#include <gtest/gtest.h>

#include "tools/artgen/artwork.h"

namespace wesk::art::test {

LoadedGauge load_gauge(const std::string& name) {
    LoadedGauge gauge;
    std::string error;
    gauge.module = host::LoadedModule::open(std::string(WESK_MODULE_DIR) + "/" + name + ".so", error);
    // The gauge goes back with no elements or bitmaps; callers assert on that before using it.
    if (!gauge.module) {
        ADD_FAILURE() << error;
        return gauge;
    }
    gauge.data = read_gauge(name, *gauge.module);
    for (const Element& e : gauge.data.elements) {
        // An icon has one bitmap per image, at ids `icon_resource_step` apart; a count of 0 still
        // loads the first.
        const int images = e.kind == kind_icon ? std::max(1, e.image_count) : 1;
        for (int k = 0; k < images; ++k) {
            const std::uint32_t id = e.resource_id + icon_resource_step * k;
            const std::span<const std::byte> dib = gauge.module->bitmap(id);
            host::BmpError error{};
            if (auto bitmap = host::read_dib(dib, error)) {
                gauge.bitmaps[id] = from_host(*bitmap);
                // A span owns no bytes, so keep it no longer than the module beside it.
                gauge.dibs[id] = dib;
            } else {
                gauge.unreadable[id] = std::string(host::describe(error));
            }
        }
    }
    return gauge;
}

std::vector<std::string> gauges_with_art() {
    std::vector<std::string> names;
    for (const GaugeArt* art : all_gauges()) names.push_back(art->module);
    return names;
}

}  // namespace wesk::art::test
