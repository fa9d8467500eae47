// Fuel tank selector: a round dark plate divided by two light diagonals
// into quarters, CENTRE at the top, FRONT at the left, REAR at the right
// and OFF, the lighter quarter, at the bottom, with TANK SELECT along the
// bottom rim. Over it a red handle, silver tip to the selected label, turns
// a quarter clockwise from one image to the next: OFF, FRONT, CENTRE, REAR.
#include <numbers>

#include "tools/artgen/artwork.h"
#include "tools/artgen/dial.h"
#include "tools/artgen/inks.h"
#include "tools/artgen/parts.h"
#include "tools/artgen/text.h"

namespace wesk::art {

namespace {

constexpr int size = 146;
constexpr Vec2 centre{73.0, 73.0};
constexpr double plate_radius = 62.5;

struct Position {
    const char* label;
    double direction;  // of the label and the handle's tip, clockwise from up
};

// In the order of the handle's images.
constexpr Position positions[] = {
    {.label = "OFF", .direction = 180},
    {.label = "FRONT", .direction = 270},
    {.label = "CENTRE", .direction = 0},
    {.label = "REAR", .direction = 90},
};

// CENTRE, FRONT and REAR run along the rim, clear of the handle's tip; OFF
// stands upright in its quarter above TANK SELECT.
constexpr double rim_label_radius = 46;
constexpr double off_label_radius = 40;
constexpr Rgb plate{40, 41, 45};
// OFF's quarter is lighter than the rest, and dark enough still that its
// white labels keep 4.5:1 against it in the night's flood light.
constexpr Rgb off_quarter{56, 57, 62};
constexpr Rgb lines{176, 178, 182};

Lettering on_arc(const char* text, double radius, double direction, double cap_height, bool bottom, double tracking) {
    return {.text = text,
            .centre = centre + heading(direction) * radius,
            .cap_height = cap_height,
            .tracking = tracking,
            .arc = ArcSetting{.centre = centre, .radius = radius, .direction = direction, .bottom = bottom}};
}

std::vector<Lettering> plate_lettering() {
    std::vector<Lettering> out;
    for (const Position& p : positions) {
        if (p.direction == 180)
            out.push_back({.text = p.label,
                           .centre = centre + heading(p.direction) * off_label_radius,
                           .cap_height = 9.5,
                           .tracking = 0.8});
        else
            out.push_back(on_arc(p.label, rim_label_radius, p.direction, 8.5, false, 0.8));
    }
    out.push_back(on_arc("TANK SELECT", 53.5, 180, 7.4, true, 0.6));
    return out;
}

Picture draw_plate(const GaugeData&) {
    Canvas canvas(size, size);
    canvas.fill(circle(centre, plate_radius), [](Vec2 p) {
        const double r = length(p - centre) / plate_radius;
        return mix(plate, scaled(plate, 1.25), r * r);
    });
    canvas.fill(ring_sector(centre, 0, plate_radius - 2.5, 135, 225), off_quarter);
    canvas.fill(ring(centre, plate_radius - 2.5, plate_radius), ink::mid_grey);
    for (double d : {45.0, 135.0})
        canvas.fill(stroke(centre + heading(d) * (plate_radius - 2.5), centre - heading(d) * (plate_radius - 2.5), 2.0),
                    lines);
    // Index marks at the top, left and right edges, pointing inward.
    for (double d : {0.0, 270.0, 90.0}) {
        const Vec2 out = heading(d), side{-out.y, out.x};
        const Vec2 tip = centre + out * (plate_radius - 9.5), base = centre + out * (plate_radius - 3);
        canvas.fill(polygon({tip, base + side * 3.8, base - side * 3.8}), ink::white);
    }
    for (const Lettering& l : plate_lettering()) canvas.fill(l.outline(), l.ink);
    return canvas.resolve();
}

// The handle pointing straight up, as image CENTRE shows it; the others are
// it turned. The selecting end is the pointer: broad at the pivot, tapering
// to the silver tip, with a white index line along its axis to the tip. The
// grip behind the pivot is a short knob, narrower than the pointer and in
// its shade, so that the handle reads as pointing at the tip's label, OFF
// too (where the plate's light from the upper left falls on the grip), and
// the label opposite the one selected stays clear.
void paint_handle(Canvas& canvas, double direction) {
    auto turned = [&](Path path) { return rotated(std::move(path), centre, direction); };
    const Rgb red{196, 34, 30};
    // Lit from the upper left of the panel, whatever way the handle turns.
    const Shader body_shade = [=](Vec2 p) {
        const Vec2 d = p - centre;
        const double lit = std::clamp(0.5 - (d.x + d.y) / 90.0, 0.0, 1.0);
        return mix(scaled(red, 0.72), Rgb{236, 78, 66}, lit);
    };
    const double x = centre.x, y = centre.y;
    // Tip end up: the pointer reaches 27 px out, the silver tip 34; the
    // grip ends 14 px behind the pivot, inside every label.
    const Path body = polygon({{x - 3.2, y - 27},
                               {x + 3.2, y - 27},
                               {x + 10.5, y - 3},
                               {x + 8.5, y + 6},
                               {x - 8.5, y + 6},
                               {x - 10.5, y - 3}});
    canvas.fill(turned(body), body_shade);
    // The raised grip behind the pivot: a short rounded knob with ridges
    // across, darker than the pointer.
    canvas.fill(turned(rounded_rectangle(x - 6, y + 3, x + 6, y + 14, 4)),
                [=](Vec2 p) { return scaled(body_shade(p), 0.8); });
    for (double dy : {7.5, 10.5}) canvas.fill(turned(stroke({x - 4, y + dy}, {x + 4, y + dy}, 1.3)), scaled(red, 0.45));
    // The silver tip.
    canvas.fill(turned(polygon({{x - 3.4, y - 26.5}, {x + 3.4, y - 26.5}, {x, y - 34}})), [=](Vec2 p) {
        const Vec2 d = p - centre;
        const double lit = std::clamp(0.5 - (d.x + d.y) / 40.0, 0.0, 1.0);
        return mix(Rgb{128, 130, 134}, Rgb{226, 228, 230}, lit);
    });
    // The white index line from the pivot out to the silver tip.
    canvas.fill(turned(stroke({x, y - 7}, {x, y - 27.5}, 1.8)), ink::white);
    // The pivot's rivet.
    canvas.fill(circle(centre, 4.2), Rgb{150, 152, 156});
    canvas.fill(circle(centre, 2.4), Rgb{96, 98, 102});
}

Artwork handle_image(int k) {
    const std::uint32_t id = 0x2000 + 3 * k;
    char path[32];
    std::snprintf(path, sizeof path, "tank_switch/0x%X.bmp", id);
    return {.resource_id = id, .path = path, .draw = [k](const GaugeData&) {
                Canvas canvas(size, size);
                paint_handle(canvas, positions[k].direction);
                return canvas.resolve();
            }};
}

}  // namespace

const GaugeArt tank_switch_art = {
    .module = "Wesk_Tank_Switch",
    .bitmaps = {{.resource_id = 0x1000,
                 .path = "tank_switch/0x1000.bmp",
                 .draw = draw_plate,
                 .lettering = [](const GaugeData&) { return plate_lettering(); }},
                handle_image(0),
                handle_image(1),
                handle_image(2),
                handle_image(3)},
    // The selection words of OFF, FRONT, CENTRE and REAR.
    .preview = {{{307, 0}}, {{307, 2}}, {{307, 3}}, {{307, 6}}},
};

}  // namespace wesk::art
