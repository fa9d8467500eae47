// Turbine inlet temperature, hundreds of degrees Celsius: 0 at the
// right-hand side, clockwise past the bottom and the left to 1100 a little
// right of straight up, 24.5 to 27 degrees of arc per hundred. Green from
// 400 to 715, yellow to 750, the red line at 755.
#include "tools/artgen/artwork.h"
#include "tools/artgen/dial.h"
#include "tools/artgen/gauges/shared.h"
#include "tools/artgen/parts.h"

namespace wesk::art {

namespace {

const DialFace face = {
    .centre = {151.0, 152.0},  // the disc covers pixels 27 to 274 across and 28 to 275 down
    .radius = 124,
    .scales = {{
        .needle_bitmap = 0x1200,
        .bands = {{.from = 400, .to = 715, .inner = 117.5, .outer = 122.5, .ink = ink::green},
                  {.from = 715, .to = 750, .inner = 117.5, .outer = 122.5, .ink = ink::yellow}},
        .graduations =
            {{.from = 0, .to = 1100, .every = 20, .inner = 109, .outer = 121, .width = 3.4},
             {.from = 0, .to = 1100, .every = 100, .inner = 100, .outer = 121, .width = 4.6, .kind = MarkKind::major},
             // The 0 mark is a wide bar.
             {.from = 0, .to = 0, .every = 100, .inner = 100, .outer = 121, .width = 6.5, .kind = MarkKind::major}},
        .lines = {{.value = 755, .inner = 104, .outer = 123, .width = 3.4}},
        .numerals = {{.numerals = {{0, "0"},
                                   {100, "1"},
                                   {200, "2"},
                                   {300, "3"},
                                   {400, "4"},
                                   {500, "5"},
                                   {600, "6"},
                                   {700, "7"},
                                   {800, "8"},
                                   {900, "9"},
                                   {1000, "10"},
                                   {1100, "11"}},
                      .outer = 90,
                      .cap_height = 14}},
    }},
    .captions = {{.text = "TURBINE", .centre = {201, 96}, .cap_height = 10.5, .tracking = 0.8},
                 {.text = "INLET", .centre = {201, 112}, .cap_height = 10.5, .tracking = 0.8},
                 {.text = "°C × 100", .centre = {151.5, 196}, .cap_height = 11, .tracking = 0.5}},
};

Picture draw_face(const GaugeData& gauge) {
    Canvas canvas(302, 302);
    paint(canvas, face, gauge);
    Picture picture = canvas.resolve();
    for (int y : {151, 152})
        for (int x : {151, 152}) set_pixel(picture, x, y, {150, 150, 150});
    return picture;
}

}  // namespace

const GaugeArt tit_art = {
    .module = "Wesk_TIT",
    .bitmaps = {shared::round_background(),
                {.resource_id = 0x1100,
                 .path = "tit/0x1100.bmp",
                 .draw = draw_face,
                 .face = [](const GaugeData&) { return face; }},
                shared::tit_torque_needle()},
    // Degrees Rankine: 0, 400, 700 and 1000 degrees Celsius, the needle on
    // numerals.
    .preview = {{{631, 491.67}}, {{631, 1211.67}}, {{631, 1751.67}}, {{631, 2291.67}}},
};

}  // namespace wesk::art
