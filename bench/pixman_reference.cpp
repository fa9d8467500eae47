/*
 * Wraps host pixels as pixman images, turns the host's needle maps into pixman transforms, and
 * uses both to compose a whole frame with nothing kept from the one before. The fair competitor
 * shares the two helpers, so both pixman paths sample needles alike.
 */
#include "bench/pixman_reference.h"

#include <algorithm>

namespace wesk::bench {

pixman_image_t* wrap_pixels(const host::Pixel* pixels, int width, int height, int stride) {
    // pixman counts the stride in bytes: 100 pixels of four bytes become 400. The cast is there
    // because it takes a mutable pointer, though only images used as destinations are written.
    return pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, const_cast<std::uint32_t*>(pixels),
                                    stride * static_cast<int>(sizeof(host::Pixel)));
}

// pixman maps a destination point (pixel centres at +0.5) into the source;
// the host's map has the centres folded into its offset.
void set_needle_transform(pixman_image_t* source, const host::raster::InverseMap& m) {
    pixman_transform_t transform;
    pixman_transform_init_identity(&transform);
    transform.matrix[0][0] = pixman_double_to_fixed(m.du_dx);
    transform.matrix[0][1] = pixman_double_to_fixed(m.du_dy);
    // pixman adds half a pixel before mapping, so that half step is taken out here. With du_dx 1,
    // du_dy 0 and u0 0.5 the offset becomes 0.
    transform.matrix[0][2] = pixman_double_to_fixed(m.u0 - 0.5 * m.du_dx - 0.5 * m.du_dy);
    transform.matrix[1][0] = pixman_double_to_fixed(m.dv_dx);
    transform.matrix[1][1] = pixman_double_to_fixed(m.dv_dy);
    transform.matrix[1][2] = pixman_double_to_fixed(m.v0 - 0.5 * m.dv_dx - 0.5 * m.dv_dy);
    pixman_image_set_transform(source, &transform);
}

void compose_with_pixman(const host::Panel& panel, host::Image& target) {
    const host::Image& background = panel.background();
    // The copy comes before the wrapping because assigning may reallocate the target's pixels.
    target = background;
    pixman_image_t* destination = wrap_pixels(target.pixels.data(), target.width, target.height, target.width);
    for (const auto& layer : panel.frame_layers()) {
        pixman_image_t* source = wrap_pixels(layer.pixels, layer.width, layer.height, layer.stride);
        const int x0 = std::max(layer.clip.x, 0);
        const int y0 = std::max(layer.clip.y, 0);
        const int x1 = std::min(layer.clip.x + layer.clip.width, target.width);
        const int y1 = std::min(layer.clip.y + layer.clip.height, target.height);
        // A turned layer needs no cut to its bitmap: samples outside it are transparent.
        if (layer.turned) {
            set_needle_transform(source, layer.map);
            pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
            if (x1 > x0 && y1 > y0)
                pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, destination, x0, y0, 0, 0, x0, y0, x1 - x0,
                                         y1 - y0);
        } else {
            const int lx0 = std::max(x0, layer.x);
            const int ly0 = std::max(y0, layer.y);
            const int lx1 = std::min(x1, layer.x + layer.width);
            const int ly1 = std::min(y1, layer.y + layer.height);
            if (lx1 > lx0 && ly1 > ly0)
                pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, destination, lx0 - layer.x, ly0 - layer.y, 0,
                                         0, lx0, ly0, lx1 - lx0, ly1 - ly0);
        }
        // Releases only pixman's wrapper; the bitmap stays with its owner.
        pixman_image_unref(source);
    }
    pixman_image_unref(destination);
}

}  // namespace wesk::bench
