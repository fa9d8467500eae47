// Pieces that several instruments share: the round bezel backgrounds, screw
// heads, the needle shapes.
#pragma once

#include "tools/artgen/canvas.h"
#include "tools/artgen/geometry.h"

namespace wesk::art {

// A slotted screw head, lit from the upper left; `slot` is the slot's dial
// direction.
void paint_screw(Canvas& canvas, Vec2 centre, double radius, double slot);

struct RoundBackground {
    double bezel_outer = 150;  // radius of the bezel ring
    double bezel_inner = 134;  // where the recess begins
    bool screws = true;        // one near each corner, outside the ring
    bool textured_centre = false;
    bool highlight = false;  // a light sheen on the ring's upper left
};

// A square bitmap of `size`: the bezel ring around a dark recess, black
// outside, a light pixel at the centre.
Picture round_background(int size, const RoundBackground& look);

// Lights a pixel exactly, after the picture is resolved.
void set_pixel(Picture& picture, int x, int y, Rgb8 colour);

// A deterministic texture value in [-1, 1] for pixel (x, y).
double grain(int x, int y, unsigned seed);

}  // namespace wesk::art

namespace wesk::art {

// A needle's pointer along the row whose centre is `axis_y`: from `root` at
// `root_half_width` either side to `tip` at `tip_half_width`. White, with a
// faint ridge along the axis.
void paint_pointer(Canvas& canvas, double axis_y, double root, double root_half_width, double tip,
                   double tip_half_width, Rgb colour);

}  // namespace wesk::art
