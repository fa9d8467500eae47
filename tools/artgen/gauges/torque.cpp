// Torque pressure, psi: 0 at about five o'clock, clockwise over about 230
// degrees past the bottom and nine o'clock to 60 at about one o'clock; the
// right-hand side carries no scale. Green to 39, yellow to the red mark at
// 43, where the calibration has a point of its own.
#include "tools/artgen/artwork.h"
#include "tools/artgen/dial.h"
#include "tools/artgen/gauges/shared.h"
#include "tools/artgen/parts.h"

namespace wesk::art {

namespace {

const DialFace face = {
    .centre = pixel_centre(151, 151),
    .radius = 127,
    .scales = {{
        .needle_bitmap = 0x1200,
        .bands = {{.from = 0, .to = 39, .inner = 118.5, .outer = 125, .ink = ink::green},
                  {.from = 39, .to = 43, .inner = 118.5, .outer = 125, .ink = ink::yellow}},
        .graduations =
            {{.from = 0, .to = 60, .every = 2, .inner = 108, .outer = 124, .width = 3.4},
             {.from = 0, .to = 60, .every = 10, .inner = 100, .outer = 124, .width = 4.4, .kind = MarkKind::major}},
        .lines = {{.value = 43, .inner = 106, .outer = 126, .width = 3.6}},
        .numerals = {{.numerals = {{0, "0"}, {10, "10"}, {20, "20"}, {30, "30"}, {40, "40"}, {50, "50"}, {60, "60"}},
                      .outer = 90,
                      .cap_height = 16}},
    }},
    .captions = {{.text = "PSI", .centre = {151.5, 112}, .cap_height = 12, .tracking = 1.5},
                 {.text = "TORQUE", .centre = {151.5, 172}, .cap_height = 11, .tracking = 0.8},
                 {.text = "PRESS", .centre = {151.5, 187}, .cap_height = 11, .tracking = 0.8}},
};

Picture draw_face(const GaugeData& gauge) {
    Canvas canvas(302, 302);
    paint(canvas, face, gauge);
    Picture picture = canvas.resolve();
    set_pixel(picture, 151, 151, {220, 220, 214});
    return picture;
}

}  // namespace

const GaugeArt torque_art = {
    .module = "Wesk_Torque",
    .bitmaps = {shared::round_background(),
                {.resource_id = 0x1100,
                 .path = "torque/0x1100.bmp",
                 .draw = draw_face,
                 .face = [](const GaugeData&) { return face; }},
                shared::tit_torque_needle()},
    // 10, 30 and 60 psi on numerals, and 43 psi, the red mark.
    .preview = {{{629, 10 / 43.0}}, {{629, 30 / 43.0}}, {{629, 1.0}}, {{629, 60 / 43.0}}},
};

}  // namespace wesk::art
