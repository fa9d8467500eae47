// The panel's frame composed from scratch with pixman: the background, then
// every layer of every gauge over it, needles through a bilinear transform.
// The reference that the host's own drawing is measured and checked against.
#pragma once

#include "host/image.h"
#include "host/panel_host.h"

namespace wesk::bench {

// Draws `panel`'s latest frame into `target` (the panel's size).
void compose_with_pixman(const host::Panel& panel, host::Image& target);

}  // namespace wesk::bench
