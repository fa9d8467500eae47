// Outside air temperature, degrees Celsius: 0 a little left of the top,
// the positive values clockwise down the right-hand side to +50, the
// negative values anticlockwise down the left to -40, a gap at the bottom.
// The stretch from -30 to -20 is narrower than the others. No colour.
#include "tools/artgen/artwork.h"
#include "tools/artgen/dial.h"
#include "tools/artgen/inks.h"
#include "tools/artgen/parts.h"

namespace wesk::art {

namespace {

constexpr std::uint32_t needle_bitmap = 0x3000;

// The disc reaches 125 px from the needle's centre: the calibration points
// lie up to 122 px out, and their marks must cover them.
const DialFace face = {
    .centre = pixel_centre(151, 151),
    .radius = 125,
    .disc = ink::dial_grey,
    .scales = {{
        .needle_bitmap = needle_bitmap,
        .graduations =
            {{.from = -40, .to = 50, .every = 2, .inner = 113, .outer = 123.5, .width = 4.2},
             {.from = -40, .to = 50, .every = 10, .inner = 104, .outer = 123.5, .width = 5.0, .kind = MarkKind::major}},
        // Upright numerals without sign; the signs stand beside the 0.
        .numerals = {{.numerals = {{-40, "40"},
                                   {-30, "30"},
                                   {-20, "20"},
                                   {-10, "10"},
                                   {0, "−0+"},
                                   {10, "10"},
                                   {20, "20"},
                                   {30, "30"},
                                   {40, "40"},
                                   {50, "50"}},
                      .outer = 99,
                      .cap_height = 15}},
    }},
    .captions = {{.text = "°C", .centre = {151.5, 180}, .cap_height = 15}},
};

Picture draw_face(const GaugeData& gauge) {
    Canvas canvas(302, 302);
    paint(canvas, face, gauge);
    return canvas.resolve();
}

// 120 x 19, a light grey needle on rows 4 to 13 centred between rows 8 and
// 9: a short pointed tail at the left, widest about the pivot (9, 7), a
// straight body, and a long taper to a tip on rows 8 and 9 at the right
// edge, thin where it passes beside the numerals.
Picture draw_needle(const GaugeData&) {
    Canvas canvas(120, 19);
    constexpr double middle = 9.0;
    const Rgb light{222, 224, 226};
    canvas.fill(
        polygon(
            {{0.4, middle}, {8, 4.1}, {14, 6.4}, {56, 6.4}, {120, 8.1}, {120, 9.9}, {56, 11.6}, {14, 11.6}, {8, 13.9}}),
        [=](Vec2 p) { return p.y < middle ? light : scaled(light, 0.84); });
    canvas.fill(circle({9.5, 7.5}, 1.4), ink::mid_grey);
    return canvas.resolve();
}

}  // namespace

const GaugeArt oat_art = {
    .module = "Wesk_OAT",
    .bitmaps = {{.resource_id = 0x1000,
                 .path = "oat/0x1000.bmp",
                 .draw =
                     [](const GaugeData&) {
                         return round_background(302, {.bezel_outer = 151,
                                                       .bezel_inner = 128,
                                                       .screws = false,
                                                       .textured_centre = true,
                                                       .highlight = true});
                     }},
                {.resource_id = 0x2000,
                 .path = "oat/0x2000.bmp",
                 .draw = draw_face,
                 .face = [](const GaugeData&) { return face; }},
                {.resource_id = 0x3000, .path = "oat/0x3000.bmp", .draw = draw_needle}},
    // -40, -20, 0 and 30 degrees Celsius, the needle on numerals.
    .preview = {{{350, -40 / 256.0}}, {{350, -20 / 256.0}}, {{350, 0}}, {{350, 30 / 256.0}}},
};

}  // namespace wesk::art
