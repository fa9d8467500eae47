/*
 * Shared instrument pieces are built up as layers of filled shapes on a canvas, later fills
 * covering earlier ones, so the order of the calls is part of the drawing. Shading comes from
 * small functions of the point being painted, with the light at the upper left and y growing
 * downwards. The texture is computed from position and seed alone, which keeps the bitmaps
 * identical from run to run, as a byte-for-byte check of them requires.
 */
#include "tools/artgen/parts.h"

#include <cmath>

#include "tools/artgen/inks.h"

namespace wesk::art {

// The products wrap modulo 2^32 by design, and negative coordinates convert the same way. The low
// 16 bits of the hash are then spread over the range: 0 gives -1 and 65535 gives exactly 1.
double grain(int x, int y, unsigned seed) {
    std::uint32_t h =
        static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xFFFF) / 32767.5 - 1.0;
}

void set_pixel(Picture& picture, int x, int y, Rgb8 colour) { picture.at(x, y) = colour; }

void paint_screw(Canvas& canvas, Vec2 centre, double radius, double slot) {
    // Countersink ring, then the domed head, then the slot.
    canvas.fill(circle(centre, radius + 1.2), Rgb{24, 24, 26});
    canvas.fill(circle(centre, radius), [=](Vec2 p) {
        const Vec2 d = (p - centre) * (1.0 / radius);
        // Here d is the offset in radii, so the centre gets 0.55, the upper left rim 0.75, and the
        // lower right rim -0.15, which is clamped to 0.
        const double light = std::clamp(0.55 - 0.45 * (d.x + d.y) / std::sqrt(2.0) - 0.25 * dot(d, d), 0.0, 1.0);
        return mix(Rgb{58, 60, 64}, Rgb{196, 198, 202}, light);
    });
    // The slot is laid out horizontally, which is dial direction 90, hence the turn by slot - 90.
    canvas.fill(rotated(rectangle(centre.x - radius * 0.85, centre.y - radius * 0.16, centre.x + radius * 0.85,
                                  centre.y + radius * 0.16),
                        centre, slot - 90),
                Rgb{30, 30, 33});
}

Picture round_background(int size, const RoundBackground& look) {
    Canvas canvas(size, size);
    const Vec2 c{size / 2.0, size / 2.0};
    if (look.screws) {
        // At size 300 the screws sit 21.6 pixels in from the edges, about 182 from the centre.
        // With their sinks they reach in to about 170, clear of a ring of radius 150.
        const double inset = size * 0.072;
        const double slots[] = {35, 110, 70, 150};
        const Vec2 places[] = {
            {inset, inset}, {size - inset, inset}, {inset, size - inset}, {size - inset, size - inset}};
        for (int i = 0; i < 4; ++i) paint_screw(canvas, places[i], size * 0.036, slots[i]);
    }
    // The ring: a rounded lip, lit from the upper left.
    const double width = look.bezel_outer - look.bezel_inner;
    // This fills the whole disc, not just the ring; the recess painted next covers its middle. The
    // bezel's outer radius must exceed the inner one, because their difference is a divisor.
    canvas.fill(circle(c, look.bezel_outer), [=](Vec2 p) {
        const Vec2 d = p - c;
        const double r = length(d);
        const double across = std::clamp((look.bezel_outer - r) / width, 0.0, 1.0);  // 0 at the rim, 1 at the lip
        const double facing = r > 0 ? -(d.x + d.y) / (r * std::sqrt(2.0)) : 0;       // +1 upper left
        const double profile = std::sin(across * std::numbers::pi);                  // the crown of the ring
        // The inner half of the ring slopes the other way, so its light is reversed and weakened.
        // At the upper left, a quarter of the way across gives about 100 and three quarters about
        // 65.
        double level = 64 + 20 * profile + 22 * facing * (across < 0.5 ? 1 : -0.6);
        if (look.highlight) level += 70 * std::max(0.0, facing - 0.55) / 0.45 * profile;
        level += 3 * grain(static_cast<int>(p.x * 4), static_cast<int>(p.y * 4), 7);
        return Rgb{level, level + 1, level + 4};
    });
    // The recess: darker towards its wall, where the ring's lip shades it.
    canvas.fill(circle(c, look.bezel_inner), [=](Vec2 p) {
        const double r = length(p - c) / look.bezel_inner;
        double level = 24 - 9 * r * r * r * r;
        if (look.textured_centre) level += 4.5 * grain(static_cast<int>(p.x), static_cast<int>(p.y), 11);
        return Rgb{level, level, level + 2};
    });
    // A thin dark seam hides the join between ring and recess, so it has to follow both.
    canvas.fill(ring(c, look.bezel_inner - 0.8, look.bezel_inner + 0.6), Rgb{12, 12, 13});
    Picture picture = canvas.resolve();
    set_pixel(picture, size / 2, size / 2, {208, 208, 204});
    return picture;
}

}  // namespace wesk::art

namespace wesk::art {

// The blade lies along x, and the tip may be on either side of the root. Points on the axis itself
// take the darker shade.
void paint_pointer(Canvas& canvas, double axis_y, double root, double root_half_width, double tip,
                   double tip_half_width, Rgb colour) {
    const Path blade = polygon({{root, axis_y - root_half_width},
                                {tip, axis_y - tip_half_width},
                                {tip, axis_y + tip_half_width},
                                {root, axis_y + root_half_width}});
    // The upper half a shade lighter than the lower: a ridge along the axis.
    canvas.fill(blade, [=](Vec2 p) { return p.y < axis_y ? colour : scaled(colour, 0.86); });
}

}  // namespace wesk::art
