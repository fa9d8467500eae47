// Oil pressure, psi: 0 at the lower left clockwise over 300 degrees to 100
// at the lower right, 50 straight up. The caution band runs yellow from the
// red line at 40 to 65, green to the red line at 80.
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
        .bands = {{.from = 40, .to = 65, .inner = 118.5, .outer = 125.5, .ink = ink::yellow},
                  {.from = 65, .to = 80, .inner = 118.5, .outer = 125.5, .ink = ink::green}},
        .graduations =
            {{.from = 0, .to = 100, .every = 2, .inner = 105, .outer = 125, .width = 3.4},
             {.from = 0, .to = 100, .every = 10, .inner = 98, .outer = 125, .width = 4.4, .kind = MarkKind::major}},
        .lines = {{.value = 40, .inner = 108, .outer = 126, .width = 5.2},
                  {.value = 80, .inner = 108, .outer = 126, .width = 5.2}},
        .numerals = {{.numerals = {{0, "0"}, {20, "20"}, {40, "40"}, {60, "60"}, {80, "80"}, {100, "100"}},
                      .outer = 93,
                      .cap_height = 15}},
    }},
    .captions = {{.text = "OIL", .centre = {151.5, 177}, .cap_height = 12, .tracking = 1.5},
                 {.text = "PRESS", .centre = {151.5, 194}, .cap_height = 12, .tracking = 1.5}},
};

Picture draw_face(const GaugeData& gauge) {
    Canvas canvas(302, 302);
    paint(canvas, face, gauge);
    Picture picture = canvas.resolve();
    set_pixel(picture, 151, 151, {220, 220, 214});
    return picture;
}

}  // namespace

const GaugeArt oil_pressure_art = {
    .module = "Wesk_Oil_Pressure",
    .bitmaps = {shared::round_background(),
                {.resource_id = 0x1100,
                 .path = "oil_pressure/0x1100.bmp",
                 .draw = draw_face,
                 .face = [](const GaugeData&) { return face; }},
                shared::oil_needle()},
    // Oil pressure in pounds per square foot: 0, 20, 60 and 100 psi, the
    // needle on numerals.
    .preview = {{{418, 0}}, {{418, 20 * 144.0}}, {{418, 60 * 144.0}}, {{418, 100 * 144.0}}},
};

}  // namespace wesk::art
