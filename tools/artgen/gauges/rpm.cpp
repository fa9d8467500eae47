// Gas generator speed, percent: 0 at the top clockwise to 100 at about nine
// o'clock, green from 50 to 100, the red mark at 103. The sub-dial at the
// upper left carries the units: numbered 0 to 9 clockwise, 0 at the bottom
// and 5 at the top, where the vernier steps 36.2 degrees per percent, the
// long way round from its 0 mark to its 9 mark.
#include "tools/artgen/artwork.h"
#include "tools/artgen/dial.h"
#include "tools/artgen/gauges/shared.h"
#include "tools/artgen/inks.h"
#include "tools/artgen/parts.h"

namespace wesk::art {

namespace {

constexpr std::uint32_t main_needle = 0x1200;
constexpr std::uint32_t vernier = 0x1300;

std::vector<Numeral> numbered(int from, int to, int every, int label_every = 1) {
    std::vector<Numeral> out;
    for (int v = from; v <= to; v += every) out.push_back({double(v), std::to_string(v / label_every)});
    return out;
}

const DialFace face = {
    .centre = pixel_centre(151, 151),
    .radius = 127,
    .scales = {{
                   .needle_bitmap = main_needle,
                   .bands = {{.from = 50, .to = 100, .inner = 119, .outer = 125.5, .ink = ink::green}},
                   .graduations = {{.from = 0, .to = 100, .every = 2, .inner = 108, .outer = 124, .width = 3.4},
                                   {.from = 0,
                                    .to = 100,
                                    .every = 10,
                                    .inner = 100,
                                    .outer = 124,
                                    .width = 4.4,
                                    .kind = MarkKind::major}},
                   .lines = {{.value = 103, .inner = 107, .outer = 126, .width = 3.6}},
                   .numerals = {{.numerals = numbered(0, 100, 10), .outer = 95, .cap_height = 13}},
               },
               {
                   .needle_bitmap = vernier,
                   // Short ticks at the rim, over both calibration points (34
                   // and 35.8 px out); the digits stand between them and the
                   // vernier's tip, 18 px out, so that it points at a digit
                   // without covering it.
                   .graduations = {{.from = 0, .to = 9, .every = 1, .inner = 33.8, .outer = 38.4, .width = 3.4}},
                   .numerals = {{.numerals = numbered(0, 9, 1), .outer = 26.6, .cap_height = 10, .centred = true}},
               }},
    .captions = {{.text = "GAS GEN", .centre = {151.5, 174}, .cap_height = 10.5, .tracking = 1.0},
                 {.text = "PERCENT", .centre = {151.5, 189}, .cap_height = 10.5, .tracking = 1.0},
                 {.text = "RPM", .centre = {151.5, 204}, .cap_height = 10.5, .tracking = 1.0}},
};

Picture draw_face(const GaugeData& gauge) {
    Canvas canvas(302, 302);
    paint(canvas, face, gauge);
    // The sub-dial's rim and hub.
    const Dial sub(gauge.needle(vernier));
    canvas.fill(ring(sub.centre(), 38.5, 39.6), ink::mid_grey);
    Picture picture = canvas.resolve();
    set_pixel(picture, 151, 151, {220, 220, 214});
    return picture;
}

// 144 x 13, pointing +x along row 6: the white pointer from x = 65 to its
// tip at (143, 6), the dark tail from x = 0 to 64 holding the pivot (43, 6).
Picture draw_main_needle(const GaugeData&) {
    Canvas canvas(144, 13);
    constexpr double axis = 6.5;
    canvas.fill(rounded_rectangle(0.6, axis - 2.2, 66, axis + 2.2, 2.2), ink::needle_tail);
    canvas.fill(circle({43.5, axis}, 4.9), ink::needle_tail);
    canvas.fill(circle({43.5, axis}, 1.8), ink::mid_grey);
    paint_pointer(canvas, axis, 65, 2.9, 144, 0.55, ink::white);
    return canvas.resolve();
}

// 32 x 11, pointing +x along row 5: the dark hub over x = 0 to 19 around
// the pivot (13, 5), the short white pointer from x = 20 to its tip (31, 5).
Picture draw_vernier(const GaugeData&) {
    Canvas canvas(32, 11);
    constexpr double axis = 5.5;
    canvas.fill(rounded_rectangle(0.6, axis - 2.4, 16, axis + 2.4, 2.4), ink::needle_tail);
    canvas.fill(circle({13.5, axis}, 4.9), ink::needle_tail);
    canvas.fill(circle({13.5, axis}, 1.6), ink::mid_grey);
    paint_pointer(canvas, axis, 19.5, 2.2, 32, 0.55, ink::white);
    return canvas.resolve();
}

}  // namespace

const GaugeArt rpm_art = {
    .module = "Wesk_RPM",
    .bitmaps = {shared::round_background(),
                {.resource_id = 0x1100,
                 .path = "rpm/0x1100.bmp",
                 .draw = draw_face,
                 .face = [](const GaugeData&) { return face; }},
                {.resource_id = 0x1200, .path = "rpm/0x1200.bmp", .draw = draw_main_needle},
                {.resource_id = 0x1300, .path = "rpm/0x1300.bmp", .draw = draw_vernier}},
    // Percent: the needles on numerals, the vernier on 0, 7 and 3.
    .preview = {{{624, 40}}, {{624, 57}}, {{624, 100}}, {{624, 103}}},
};

}  // namespace wesk::art
