// Fuel quantity: three small dials on one face, R (rear tank) at the top,
// F (front) at the lower left, C (centre) at the lower right. Each is a
// white arc open at the bottom, from a short red mark and the letter E at
// the lower left clockwise to its last mark at the lower right. The marks
// are not evenly spread, and a dial's calibration points are not all
// equally far from its centre: each scale is drawn along the line through
// its points.
#include "tools/artgen/artwork.h"
#include "tools/artgen/dial.h"
#include "tools/artgen/gauges/shared.h"
#include "tools/artgen/inks.h"
#include "tools/artgen/parts.h"

namespace wesk::art {

namespace {

constexpr std::uint32_t needle_bitmap = 0x1200;

struct TankDial {
    const char* letter;
    std::uint32_t variable;        // the tank's contents
    std::vector<Numeral> printed;  // E first, clockwise
};

const TankDial dials[] = {
    {.letter = "R", .variable = 305, .printed = {{0, "E"}, {5, "5"}, {10, "10"}, {15, "15"}, {20, "20"}}},
    {.letter = "F", .variable = 304, .printed = {{0, "E"}, {10, "10"}, {20, "20"}, {30, "30"}, {43, "43"}}},
    {.letter = "C", .variable = 303, .printed = {{0, "E"}, {10, "10"}, {20, "20"}, {30, "30"}, {40, "40"}, {56, "56"}}},
};

// Radii are offsets from the line through the calibration points: the arc
// runs just inside it, the marks cross it.
constexpr double arc_inner = -7.0, arc_outer = -5.0;
constexpr double mark_inner = -7.0, mark_outer = 2.0, half_mark_outer = -2.0;

Scale scale_of(const TankDial& d) {
    Scale s{.needle_bitmap = needle_bitmap, .needle_variable = d.variable, .follow_scale = true};
    const double full = d.printed.back().value;
    s.bands.push_back({.from = 0, .to = full, .inner = arc_inner, .outer = arc_outer, .ink = ink::white});
    for (std::size_t i = 0; i < d.printed.size(); ++i) {
        const double v = d.printed[i].value;
        if (i == 0) {
            s.lines.push_back({.value = v, .inner = mark_inner - 0.5, .outer = mark_outer, .width = 3.4});
        } else {
            s.graduations.push_back({.from = v,
                                     .to = v,
                                     .every = 1,
                                     .inner = mark_inner,
                                     .outer = mark_outer,
                                     .width = 3.0,
                                     .kind = MarkKind::major});
        }
        if (i + 1 < d.printed.size()) {
            const double half = (v + d.printed[i + 1].value) / 2;
            s.graduations.push_back(
                {.from = half, .to = half, .every = 1, .inner = mark_inner, .outer = half_mark_outer, .width = 2.6});
        }
    }
    // The numerals stand inside the needle's reach (its tip is 40 px out),
    // so that it points past them at the marks.
    s.numerals.push_back({.numerals = d.printed, .outer = 37.5, .cap_height = 10, .from_centre = true});
    return s;
}

DialFace face_of(const GaugeData& gauge) {
    DialFace face{.centre = pixel_centre(151, 151), .radius = 131};
    for (const TankDial& d : dials) {
        face.scales.push_back(scale_of(d));
        // The dial's letter stands in the gap at the bottom of its arc, on a
        // framed name plate, so that it reads as the tank's name and not as
        // the scale's other end: the front dial's F beside its E is no
        // Empty and Full.
        const Vec2 centre = Dial(gauge.needle(needle_bitmap, d.variable)).centre();
        face.captions.push_back({.text = d.letter, .centre = centre + Vec2{0, 48}, .cap_height = 14, .frame = 4.5});
    }
    face.captions.push_back({.text = "FUEL", .centre = {151.5, 262}, .cap_height = 13, .tracking = 2});
    return face;
}

Picture draw_face(const GaugeData& gauge) {
    Canvas canvas(302, 302);
    paint(canvas, face_of(gauge), gauge);
    return canvas.resolve();
}

// 49 x 5, pointing +x: the white bar from x = 10, all five rows high,
// narrows from x = 20 to its point at (48, 2), thin where it passes beside
// the numerals; the dark stub over x = 0 to 9 holds the pivot
// (8, 3), a row below the bar's middle.
Picture draw_needle(const GaugeData&) {
    Canvas canvas(49, 5);
    canvas.fill(rounded_rectangle(0.4, 0.9, 11, 4.9, 1.6), ink::needle_tail);
    canvas.fill(circle({8.5, 3.5}, 0.9), ink::mid_grey);
    canvas.fill(polygon({{10, 0.3}, {20, 0.3}, {49, 2.1}, {49, 2.9}, {20, 4.7}, {10, 4.7}}),
                [](Vec2 p) { return p.y < 2.5 ? ink::white : scaled(ink::white, 0.86); });
    return canvas.resolve();
}

}  // namespace

const GaugeArt fuel_qty_art = {
    .module = "Wesk_Fuel_Qty",
    .bitmaps = {shared::round_background(),
                {.resource_id = 0x1100, .path = "fuel_qty/0x1100.bmp", .draw = draw_face, .face = face_of},
                {.resource_id = 0x1200, .path = "fuel_qty/0x1200.bmp", .draw = draw_needle}},
    // Rear, centre and front tanks, in tank units (0.83 a unit on the
    // dials): empty; on 5, 20 and 10; on 15, 40 and 30; past full.
    .preview = {{{305, 0}, {303, 0}, {304, 0}},
                {{305, 5 / 0.83}, {303, 20 / 0.83}, {304, 10 / 0.83}},
                {{305, 15 / 0.83}, {303, 40 / 0.83}, {304, 30 / 0.83}},
                {{305, 25}, {303, 68}, {304, 52}}},
};

}  // namespace wesk::art
