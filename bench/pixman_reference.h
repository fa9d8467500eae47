// The panel's frame composed from scratch with pixman: the background, then
// every layer of every gauge over it, needles through a bilinear transform.
// The reference that the host's own drawing is measured and checked against.
#pragma once

#include <pixman.h>

#include "host/image.h"
#include "host/panel_host.h"

namespace wesk::bench {

// pixman's view of premultiplied host pixels, `stride` a row (not copied).
pixman_image_t* wrap_pixels(const host::Pixel* pixels, int width, int height, int stride);
// Gives `source` the host's map of a needle as pixman's transform.
void set_needle_transform(pixman_image_t* source, const host::raster::InverseMap& map);

// Draws `panel`'s latest frame into `target` (the panel's size).
void compose_with_pixman(const host::Panel& panel, host::Image& target);

}  // namespace wesk::bench
