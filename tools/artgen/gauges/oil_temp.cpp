// Oil temperature, degrees Celsius: -70 just above the right-hand side,
// clockwise past the bottom and the left to 150 at the upper left, about
// 1.2 degrees of arc per degree. Yellow from -40 to 0, green to 85, the red
// line at 93 between the 90 and 95 marks.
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
        .bands = {{.from = -40, .to = 0, .inner = 117, .outer = 123.5, .ink = ink::yellow},
                  {.from = 0, .to = 85, .inner = 117, .outer = 123.5, .ink = ink::green}},
        .graduations =
            {{.from = -70, .to = 150, .every = 5, .inner = 111, .outer = 123, .width = 3.4},
             {.from = -70, .to = 150, .every = 10, .inner = 103, .outer = 123, .width = 4.4, .kind = MarkKind::major}},
        .lines = {{.value = 93, .inner = 103, .outer = 124.5, .width = 3.4}},
        .numerals = {{.numerals = {{-50, "−50"}, {0, "0"}, {50, "50"}, {100, "100"}, {150, "150"}},
                      .outer = 93,
                      .cap_height = 15}},
    }},
    .captions = {{.text = "°C", .centre = {220, 138}, .cap_height = 12},
                 {.text = "OIL", .centre = {151.5, 176}, .cap_height = 12, .tracking = 1.5},
                 {.text = "TEMP", .centre = {151.5, 192}, .cap_height = 12, .tracking = 1.5}},
};

Picture draw_face(const GaugeData& gauge) {
    Canvas canvas(302, 302);
    paint(canvas, face, gauge);
    Picture picture = canvas.resolve();
    set_pixel(picture, 151, 151, {220, 220, 214});
    return picture;
}

}  // namespace

const GaugeArt oil_temp_art = {
    .module = "Wesk_Oil_Temp",
    .bitmaps = {shared::round_background(),
                {.resource_id = 0x1100,
                 .path = "oil_temp/0x1100.bmp",
                 .draw = draw_face,
                 .face = [](const GaugeData&) { return face; }},
                shared::oil_needle()},
    // Degrees Rankine: -50, 50, 100 and 150 degrees Celsius, the needle on
    // numerals.
    .preview = {{{416, 401.67}}, {{416, 581.67}}, {{416, 671.67}}, {{416, 761.67}}},
};

}  // namespace wesk::art
