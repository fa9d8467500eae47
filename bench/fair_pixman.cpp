/*
 * Keeps one picture between frames and repairs only the parts that changed. The constructor bakes
 * each gauge's non-moving layers over its piece of the background; draw() pairs this frame's
 * layers with the last frame's by index, gathers damage per gauge, copies the cache back over it
 * and blends the moving layers on top. bounds_of() decides both what is damaged and what is
 * composited. The pixman images only point at pixels held by picture_, cache_pixels_ and the
 * layers' bitmaps, so those must stay put while this object lives.
 */
#include "bench/fair_pixman.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "bench/pixman_reference.h"

namespace wesk::bench {

namespace {

// An empty overlap comes back as all zeros, so callers need to test only the width. {0, 0, 10, 10}
// with {8, 4, 10, 10} gives {8, 4, 2, 6}.
host::PanelRect intersect(const host::PanelRect& a, const host::PanelRect& b) {
    const int x0 = std::max(a.x, b.x);
    const int y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.width, b.x + b.width);
    const int y1 = std::min(a.y + a.height, b.y + b.height);
    if (x1 <= x0 || y1 <= y0) return {};
    return {.x = x0, .y = y0, .width = x1 - x0, .height = y1 - y0};
}

// Compares the bitmap's address, not its contents: pixels rewritten behind the same pointer count
// as unchanged.
bool same_place(const host::FrameLayer& a, const host::FrameLayer& b) {
    return a.pixels == b.pixels && a.turned == b.turned && a.x == b.x && a.y == b.y && a.map == b.map;
}

void add(pixman_region32_t& region, const host::PanelRect& r) {
    if (r.width > 0 && r.height > 0) pixman_region32_union_rect(&region, &region, r.x, r.y, r.width, r.height);
}

}  // namespace

FairPixman::FairPixman(const host::Panel& panel) : picture_(panel.background()) {
    destination_ = wrap_pixels(picture_.pixels.data(), picture_.width, picture_.height, picture_.width);
    const host::PanelRect whole{.x = 0, .y = 0, .width = picture_.width, .height = picture_.height};
    panel.frame_layers(layers_);
    // With room for every gauge up front, emplace_back never reallocates and so never moves an
    // image that pixman already points into.
    cache_pixels_.reserve(panel.gauge_count());
    for (std::size_t g = 0; g < panel.gauge_count(); ++g) {
        // Cutting the place to the panel keeps the background copy below from reading outside
        // picture_.
        GaugeCache gauge{.place = intersect(panel.place(g), whole)};
        const host::PanelRect& p = gauge.place;
        // The panel's background under the gauge, then its fixed layers.
        host::Image& pixels = cache_pixels_.emplace_back(p.width, p.height, 0u);
        for (int y = 0; y < p.height; ++y) std::copy_n(picture_.row(p.y + y) + p.x, p.width, pixels.row(y));
        gauge.cache = wrap_pixels(pixels.pixels.data(), p.width, p.height, p.width);
        for (const auto& layer : layers_) {
            if (layer.gauge != g || layer.moving) continue;
            const host::PanelRect b = intersect(bounds_of(layer), p);
            if (b.width <= 0) continue;
            pixman_image_t* source = source_of(layer);
            if (layer.turned) {
                // Drawn in panel coordinates: a translation takes the cache's into them.
                host::raster::InverseMap m = layer.map;
                // Cache pixel (0, 0) stands for panel pixel (p.x, p.y), so the offset moves by the
                // map's step times that. With du_dx 0.5, du_dy 0 and p.x 100, u0 grows by 50.
                m.u0 += m.du_dx * p.x + m.du_dy * p.y;
                m.v0 += m.dv_dx * p.x + m.dv_dy * p.y;
                set_needle_transform(source, m);
                pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, gauge.cache, b.x - p.x, b.y - p.y, 0, 0,
                                         b.x - p.x, b.y - p.y, b.width, b.height);
            } else {
                // The source starts where the clipping cut the bitmap: a layer at x 10 in a place
                // starting at 15 is read from its column 5 into cache column 0.
                pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, gauge.cache, b.x - layer.x, b.y - layer.y, 0,
                                         0, b.x - p.x, b.y - p.y, b.width, b.height);
            }
        }
        // The region is still empty when push_back copies it by value; once it holds several
        // rectangles it owns storage, and a plain copy would share that.
        pixman_region32_init(&gauge.damage);
        gauges_.push_back(gauge);
    }
}

FairPixman::~FairPixman() {
    for (auto& gauge : gauges_) {
        pixman_region32_fini(&gauge.damage);
        pixman_image_unref(gauge.cache);
    }
    for (auto& [pixels, source] : sources_) pixman_image_unref(source);
    pixman_image_unref(destination_);
}

// Makes one pixman image per bitmap address and keeps it until destruction. Size, stride and
// filter come from the first layer that shows the bitmap; callers set the transform before each
// turned composite.
pixman_image_t* FairPixman::source_of(const host::FrameLayer& layer) {
    auto [at, added] = sources_.try_emplace(layer.pixels, nullptr);
    if (added) {
        at->second = wrap_pixels(layer.pixels, layer.width, layer.height, layer.stride);
        if (layer.turned) pixman_image_set_filter(at->second, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    }
    return at->second;
}

// The panel pixels a layer can reach, within its gauge's place.
host::PanelRect FairPixman::bounds_of(const host::FrameLayer& layer) const {
    if (!layer.turned)
        return intersect({.x = layer.x, .y = layer.y, .width = layer.width, .height = layer.height}, layer.clip);
    // The bitmap's corners, grown by a pixel for the filter, forward through the map.
    const auto& m = layer.map;
    const double det = m.du_dx * m.dv_dy - m.du_dy * m.dv_dx;
    // A map that cannot be inverted gives no bounds, so its layer is neither damaged nor drawn.
    if (det == 0.0 || !std::isfinite(det)) return {};
    double x_lo = INFINITY, x_hi = -INFINITY, y_lo = INFINITY, y_hi = -INFINITY;
    for (const double u : {-1.0, layer.width + 1.0}) {
        for (const double v : {-1.0, layer.height + 1.0}) {
            // Solves the map for the panel point that samples (u, v). With du_dx and dv_dy 0.5 and
            // the rest 0, det is 0.25 and u 10 lands at x 20.
            const double x = (m.dv_dy * (u - m.u0) - m.du_dy * (v - m.v0)) / det;
            const double y = (m.du_dx * (v - m.v0) - m.dv_dx * (u - m.u0)) / det;
            x_lo = std::min(x_lo, x);
            x_hi = std::max(x_hi, x);
            y_lo = std::min(y_lo, y);
            y_hi = std::max(y_hi, y);
        }
    }
    static constexpr double far = 1 << 24;
    // Converting a double outside int's range is undefined, and a nearly flat map can send corners
    // very far out.
    const auto cut = [](double value) { return static_cast<int>(std::clamp(value, -far, far)); };
    const int x0 = cut(std::floor(x_lo)) - 1;
    const int y0 = cut(std::floor(y_lo)) - 1;
    const int x1 = cut(std::ceil(x_hi)) + 2;
    const int y1 = cut(std::ceil(y_hi)) + 2;
    return intersect({.x = x0, .y = y0, .width = x1 - x0, .height = y1 - y0}, layer.clip);
}

const host::Image& FairPixman::draw(const host::Panel& panel) {
    panel.frame_layers(layers_);
    const host::PanelRect whole{.x = 0, .y = 0, .width = picture_.width, .height = picture_.height};
    // When the layer count changes, equal indices no longer mean the same layer, so every gauge is
    // redrawn whole.
    if (first_ || previous_.size() != layers_.size()) {
        for (auto& gauge : gauges_) add(gauge.damage, gauge.place);
    } else {
        for (std::size_t i = 0; i < layers_.size(); ++i) {
            const auto& now = layers_[i];
            if (!now.moving || same_place(now, previous_[i])) continue;
            auto& damage = gauges_[now.gauge].damage;
            // The old bounds are damaged too, or the needle's earlier position would stay in the
            // picture.
            add(damage, intersect(bounds_of(previous_[i]), whole));
            add(damage, intersect(bounds_of(now), whole));
        }
    }
    // The walk below needs layers grouped by gauge in ascending order; a gauge without layers gets
    // an empty run.
    std::size_t first_layer = 0;
    for (std::size_t g = 0; g < gauges_.size(); ++g) {
        GaugeCache& gauge = gauges_[g];
        std::size_t end = first_layer;
        while (end < layers_.size() && layers_[end].gauge == g) ++end;
        if (pixman_region32_not_empty(&gauge.damage)) {
            const host::PanelRect& p = gauge.place;
            int count = 0;
            const pixman_box32_t* boxes = pixman_region32_rectangles(&gauge.damage, &count);
            for (int i = 0; i < count; ++i) {
                const auto& b = boxes[i];
                // SRC replaces what was there instead of blending. For a place at x 200, a box
                // starting at 230 is read from cache column 30.
                pixman_image_composite32(PIXMAN_OP_SRC, gauge.cache, nullptr, destination_, b.x1 - p.x, b.y1 - p.y, 0,
                                         0, b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1);
            }
            // Outside the damage the moving layers are still in the picture, and blending them
            // again would darken or thicken their translucent edges. Inside it even those that
            // stood still were wiped, so all are drawn again.
            pixman_image_set_clip_region32(destination_, &gauge.damage);
            const pixman_box32_t* e = pixman_region32_extents(&gauge.damage);
            const host::PanelRect extents{.x = e->x1, .y = e->y1, .width = e->x2 - e->x1, .height = e->y2 - e->y1};
            for (std::size_t i = first_layer; i < end; ++i) {
                const auto& layer = layers_[i];
                if (!layer.moving) continue;
                const host::PanelRect b = intersect(bounds_of(layer), extents);
                if (b.width <= 0) continue;
                pixman_image_t* source = source_of(layer);
                if (layer.turned) {
                    set_needle_transform(source, layer.map);
                    pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, destination_, b.x, b.y, 0, 0, b.x, b.y,
                                             b.width, b.height);
                } else {
                    pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, destination_, b.x - layer.x,
                                             b.y - layer.y, 0, 0, b.x, b.y, b.width, b.height);
                }
            }
            // The next gauge restores into the same destination, and this clip would cut its
            // copies away.
            pixman_image_set_clip_region32(destination_, nullptr);
            pixman_region32_clear(&gauge.damage);
        }
        first_layer = end;
    }
    std::swap(previous_, layers_);
    first_ = false;
    return picture_;
}

}  // namespace wesk::bench
