// Flaps selector: a dark plate with the heading FLAPS on a lighter panel, a
// slot across it and under the slot the five settings slanted, from left to
// right FULL, LAND, TAKEOFF, CLIMB and CRUISE, each under the place where
// the lever stands for it. The red lever hangs from the slot.
#include "tools/artgen/artwork.h"
#include "tools/artgen/dial.h"
#include "tools/artgen/inks.h"
#include "tools/artgen/parts.h"
#include "tools/artgen/text.h"

namespace wesk::art {

namespace {

constexpr int width = 420, height = 215;
constexpr int lever_width = 18, lever_height = 60;
constexpr std::uint32_t lever_bitmap = 0x2000;

// The flaps setting of each label, evenly over the handle's range.
struct Setting {
    const char* label;
    double setting;
};
constexpr Setting settings[] = {
    {"FULL", 16384}, {"LAND", 12288}, {"TAKEOFF", 8192}, {"CLIMB", 4096}, {"CRUISE", 0},
};

// The slot: columns 49 to 353, rows 64 to 78.
constexpr double slot_left = 49, slot_right = 354, slot_top = 64, slot_bottom = 79;

// Where the lever's middle stands for a setting.
double lever_middle(const GaugeData& gauge, double setting) {
    const Element& lever = gauge.element(lever_bitmap);
    return lever.position.x + lever_width / 2.0 + setting * lever.scale_x;
}

// The heading, the five labels slanted down to the left from under the
// lever's place for each, and the placard line.
std::vector<Lettering> plate_lettering(const GaugeData& gauge) {
    std::vector<Lettering> out{{.text = "FLAPS", .centre = {210, 30}, .cap_height = 16, .tracking = 3}};
    for (const Setting& s : settings) {
        const double x = lever_middle(gauge, s.setting);
        const double cap = 10.5;
        const double w = sans_bold().width(s.label, cap, 0.8);
        const Vec2 top_end{x + 3, 134};
        out.push_back({.text = s.label,
                       .centre = top_end + Vec2{-w / 2, w / 2} * (1 / std::numbers::sqrt2),
                       .cap_height = cap,
                       .tracking = 0.8,
                       .rotation = -45});
    }
    out.push_back({.text = "FLAP SELECTOR DOWN FOR TAKEOFF",
                   .centre = {210, 200},
                   .cap_height = 10,
                   .tracking = 1.0,
                   .ink = Rgb{232, 232, 226}});
    return out;
}

Picture draw_plate(const GaugeData& gauge) {
    Canvas canvas(width, height);
    // Dark, so that the white lettering keeps 4.5:1 against it in the
    // night's flood light, the heading's lighter panel too.
    constexpr Rgb plate{40, 41, 45};
    canvas.fill(rounded_rectangle(0.5, 0.5, width - 0.5, height - 0.5, 9), [](Vec2 p) {
        const double shade = 1.0 + 0.06 * (1 - p.y / height) + 0.03 * grain(int(p.x), int(p.y), 5);
        return scaled(plate, shade);
    });
    canvas.fill(rounded_rectangle(0.5, 0.5, width - 0.5, height - 0.5, 9) +
                    reversed(rounded_rectangle(2.5, 2.5, width - 2.5, height - 2.5, 7)),
                scaled(plate, 1.35));
    for (Vec2 at : {Vec2{17, 17}, Vec2{width - 17.0, 17}, Vec2{17, height - 17.0}, Vec2{width - 17.0, height - 17.0}})
        paint_screw(canvas, at, 7.5, at.x * 0.7 + at.y);

    // The heading on its lighter panel.
    canvas.fill(rounded_rectangle(148, 12, 272, 48, 5), Rgb{66, 68, 72});
    canvas.fill(rounded_rectangle(150, 14, 270, 46, 4), Rgb{54, 56, 60});

    // The slot, with a lit lower lip.
    canvas.fill(rounded_rectangle(slot_left - 1.5, slot_top - 1.5, slot_right + 1.5, slot_bottom + 1.5, 8),
                Rgb{118, 120, 125});
    canvas.fill(rounded_rectangle(slot_left - 1.5, slot_top - 1.5, slot_right + 1.5, slot_bottom, 8), Rgb{34, 34, 37});
    canvas.fill(rounded_rectangle(slot_left, slot_top, slot_right, slot_bottom, 7), Rgb{8, 8, 9});

    // Each label under the lever's place for its setting: an index mark
    // under the slot, the word slanted down to the left from it.
    for (const Setting& s : settings) {
        const double x = lever_middle(gauge, s.setting);
        canvas.fill(polygon({{x, 85}, {x + 4, 91}, {x - 4, 91}}), ink::white);
    }
    for (const Lettering& l : plate_lettering(gauge)) canvas.fill(l.outline(), l.ink);
    return canvas.resolve();
}

// 18 x 60: a red bar whose lower end narrows to a downward point over its
// last seven rows.
Picture draw_lever(const GaugeData&) {
    Canvas canvas(lever_width, lever_height);
    const Rgb red{200, 34, 30};
    const Path bar =
        polygon({{2.0, 0.0}, {16.0, 0.0}, {18.0, 2.0}, {18.0, 53.0}, {9.0, 60.0}, {0.0, 53.0}, {0.0, 2.0}});
    canvas.fill(bar, [=](Vec2 p) {
        const double lit = std::clamp(1.0 - p.x / 9.0, -1.0, 1.0);  // left edge lit, right edge shaded
        return lit > 0 ? mix(red, Rgb{244, 96, 84}, lit * 0.8) : mix(red, scaled(red, 0.6), -lit);
    });
    for (double y : {14.0, 18.0, 22.0}) canvas.fill(rectangle(3, y, 15, y + 1.2), scaled(red, 0.55));
    return canvas.resolve();
}

}  // namespace

const GaugeArt flaps_art = {
    .module = "Wesk_Flaps",
    .bitmaps = {{.resource_id = 0x1000, .path = "flaps/0x1000.bmp", .draw = draw_plate, .lettering = plate_lettering},
                {.resource_id = lever_bitmap, .path = "flaps/0x2000.bmp", .draw = draw_lever}},
    // CRUISE, TAKEOFF and FULL.
    .preview = {{{328, 0}}, {{328, 8192}}, {{328, 16384}}},
};

}  // namespace wesk::art
