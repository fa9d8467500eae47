// Airspeed, statute miles per hour: 0 at the top, a short ungraduated
// stretch to 40, then graduated clockwise to 200; the needle's stop at 220,
// just left of 0, has neither mark nor numeral. Green from 60 to 140,
// yellow to the red line at 180, and the white flap arc inside the
// graduations from 47 to 105.
#include "tools/artgen/artwork.h"
#include "tools/artgen/dial.h"
#include "tools/artgen/inks.h"
#include "tools/artgen/parts.h"

namespace wesk::art {

namespace {

constexpr std::uint32_t needle_bitmap = 0x1200;

std::vector<Numeral> numerals() {
    std::vector<Numeral> out{{0, "0"}};
    for (int v = 40; v <= 200; v += 20) out.push_back({double(v), std::to_string(v)});
    return out;
}

const DialFace face = {
    .centre = pixel_centre(150, 152),  // the needle's centre of rotation
    .radius = 126.5,
    .disc = ink::dial_grey,
    .scales = {{
        .needle_bitmap = needle_bitmap,
        .bands = {{.from = 60, .to = 140, .inner = 118, .outer = 126.5, .ink = ink::green},
                  {.from = 140, .to = 180, .inner = 118, .outer = 126.5, .ink = ink::yellow},
                  {.from = 47, .to = 105, .inner = 99.5, .outer = 102.5, .ink = ink::white}},
        .graduations =
            {{.from = 40, .to = 200, .every = 5, .inner = 116, .outer = 125.5, .width = 3.0},
             {.from = 40, .to = 200, .every = 10, .inner = 110, .outer = 125.5, .width = 3.4, .kind = MarkKind::middle},
             {.from = 40, .to = 200, .every = 20, .inner = 104, .outer = 125.5, .width = 4.0, .kind = MarkKind::major},
             // 0 and 40 are the only marks of the first stretch.
             {.from = 0, .to = 40, .every = 40, .inner = 104, .outer = 125.5, .width = 4.0, .kind = MarkKind::major}},
        .lines = {{.value = 180, .inner = 104, .outer = 126.5, .width = 4.4}},
        .numerals = {{.numerals = numerals(), .outer = 96, .cap_height = 15}},
    }},
    .captions = {{.text = "MPH", .centre = {150.5, 118}, .cap_height = 13, .tracking = 1.5}},
};

Picture draw_face(const GaugeData& gauge) {
    Canvas canvas(302, 302);
    paint(canvas, face, gauge);
    return canvas.resolve();
}

// 143 x 17, pointing +x along row 8: over the left 39 columns the dark
// blue-grey counterweight, a rounded end joined by a bar to the hub of full
// height on the pivot (32, 8); then the white pointer tapering to a
// one-pixel tip at (142, 8).
Picture draw_needle(const GaugeData&) {
    Canvas canvas(143, 17);
    constexpr double axis = 8.5;
    canvas.fill(circle({5.5, axis}, 4.6), ink::blue_grey);
    canvas.fill(rectangle(5.5, axis - 2.2, 32, axis + 2.2), ink::blue_grey);
    canvas.fill(circle({32.5, axis}, 8.3), [](Vec2 p) {
        const double lit = std::clamp(0.5 - (p.x - 32.5 + p.y - 8.5) / 16.0, 0.0, 1.0);
        return mix(ink::blue_grey, scaled(ink::blue_grey, 1.7), lit);
    });
    canvas.fill(circle({32.5, axis}, 2.2), ink::mid_grey);
    paint_pointer(canvas, axis, 39, 3.8, 143, 0.5, ink::white);
    return canvas.resolve();
}

}  // namespace

const GaugeArt asi_art = {
    .module = "Wesk_ASI",
    .bitmaps = {{.resource_id = 0x1000,
                 .path = "asi/0x1000.bmp",
                 .draw =
                     [](const GaugeData&) {
                         return round_background(302,
                                                 {.bezel_outer = 151, .bezel_inner = 133, .textured_centre = true});
                     }},
                {.resource_id = 0x1100,
                 .path = "asi/0x1100.bmp",
                 .draw = draw_face,
                 .face = [](const GaugeData&) { return face; }},
                {.resource_id = 0x1200, .path = "asi/0x1200.bmp", .draw = draw_needle}},
    // Knots: 0, 40, 100 and 180 miles per hour, the needle on numerals.
    .preview = {{{61, 0}}, {{61, 40 / 1.15}}, {{61, 100 / 1.15}}, {{61, 180 / 1.15}}},
};

}  // namespace wesk::art
