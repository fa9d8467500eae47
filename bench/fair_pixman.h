// The panel drawn with pixman the way a careful engineer would draw it
// frame after frame: each gauge's fixed layers (those below its first
// moving element) composed once into a cache; each frame, a damage region
// of the old and new bounds of every moving element that changed, restored
// from the cache, and the moving elements composited over it, needles
// through a bilinear transform, clipped to the damage. The host's fair
// competitor in the benchmark, and the reference its pixels are checked
// against. Gauges must not overlap.
#pragma once

#include <pixman.h>

#include <unordered_map>
#include <vector>

#include "host/image.h"
#include "host/panel_host.h"

namespace wesk::bench {

class FairPixman {
public:
    // Caches the fixed layers of `panel` as they stand.
    explicit FairPixman(const host::Panel& panel);
    ~FairPixman();
    FairPixman(const FairPixman&) = delete;
    FairPixman& operator=(const FairPixman&) = delete;

    // Draws the panel's latest frame; the first call draws it whole.
    const host::Image& draw(const host::Panel& panel);
    const host::Image& picture() const { return picture_; }

private:
    struct GaugeCache {
        host::PanelRect place;  // clipped to the panel
        pixman_image_t* cache = nullptr;
        pixman_region32_t damage;
    };
    pixman_image_t* source_of(const host::FrameLayer& layer);
    host::PanelRect bounds_of(const host::FrameLayer& layer) const;

    host::Image picture_;
    pixman_image_t* destination_ = nullptr;
    std::vector<host::Image> cache_pixels_;
    std::vector<GaugeCache> gauges_;
    std::unordered_map<const host::Pixel*, pixman_image_t*> sources_;
    std::vector<host::FrameLayer> layers_;
    std::vector<host::FrameLayer> previous_;
    bool first_ = true;
};

}  // namespace wesk::bench
