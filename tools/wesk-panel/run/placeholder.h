// The box drawn where a panel.cfg places a gauge that cannot be drawn (its
// module is not there, or is not one this build loads): the gauge's place
// outlined and hatched, labelled with its module!gauge and its size.
#pragma once

#include <string>

#include "host/image.h"
#include "host/panel_host.h"

namespace wesk::panel_tool {

struct Placeholder {
    host::PanelRect place;
    std::string label;  // "module!gauge"
    std::string why;    // one short line: "not found", "a Win32 module"
    int line = 0;       // its gauge line in the panel.cfg
};

// `text` in the placeholders' 5 x 7 pixel font at (x, y), each font pixel
// `scale` pixels, clipped to `clip`; its width is 6 x scale a character.
void draw_label(host::Image& picture, const std::string& text, int x, int y, int scale, const host::PanelRect& clip);

// Draws the placeholder into `picture`, clipped to it.
void draw_placeholder(host::Image& picture, const Placeholder& placeholder);

}  // namespace wesk::panel_tool
