/*
 * Turns a dial face's description into shapes and placed text, taking directions from the host's
 * needle formula and scale radii from the needle's calibration points. paint() looks up each
 * scale's needle in the gauge's records, wraps it in a Dial and fills the bands and marks that
 * Dial outlines. lettering() goes through the same needles to place the numerals, adds the
 * captions and returns them all for paint() to fill last. A Dial keeps only a pointer to its
 * needle, so the GaugeData must outlive it.
 */
#include "tools/artgen/dial.h"

#include <cmath>
#include <limits>
#include <map>

#include "host/dial_geometry.h"

namespace wesk::art {

namespace {

Vec2 point_of(const NonlinearityEntry& e) { return pixel_centre(e.x, e.y); }

}  // namespace

const char* name_of(MarkKind kind) {
    switch (kind) {
        case MarkKind::minor:
            return "minor";
        case MarkKind::middle:
            return "middle";
        case MarkKind::major:
            return "major";
        case MarkKind::limit:
            return "limit";
    }
    return "?";
}

std::vector<Mark> Scale::marks() const {
    // Keyed by the value in millionths, so that 0.1 + 0.2 meets 0.3.
    std::map<long long, Mark> by_value;
    for (const Graduation& g : graduations) {
        // The small addend keeps the last mark when the division falls just short of a whole
        // number: 0.3 / 0.1 comes out slightly under 3. A run from 40 to 200 every 5 gives 32, and
        // i from 0 to 32 takes in both ends.
        const int count = static_cast<int>(std::floor((g.to - g.from) / g.every + 1e-9));
        for (int i = 0; i <= count; ++i) {
            const double v = g.from + i * g.every;
            // Assignment lets a later run replace an earlier one: with runs every 5, 10 and 20
            // from 40, the value 50 ends with the second run's mark and 60 with the third's.
            by_value[std::llround(v * 1e6)] = {
                .value = v, .kind = g.kind, .inner = g.inner, .outer = g.outer, .width = g.width, .ink = g.ink};
        }
    }
    std::vector<Mark> out;
    for (const auto& [key, mark] : by_value) out.push_back(mark);
    // Limit lines bypass the map, so a line at 180 leaves the graduation at 180 in place and,
    // coming later in the list, is painted over it.
    for (const RadialLine& l : lines)
        out.push_back({.value = l.value,
                       .kind = MarkKind::limit,
                       .inner = l.inner,
                       .outer = l.outer,
                       .width = l.width,
                       .ink = l.ink});
    return out;
}

double needle_direction(const Element& needle, double value) {
    return host::dial_direction(needle.calibration.data(), needle.calibration.size(), needle.position, value);
}

Vec2 Dial::centre() const { return pixel_centre(needle_->position.x, needle_->position.y); }

// Needs at least one calibration point, with values rising along the table. Beyond either end the
// radius stays that of the end point, because t is clamped.
double Dial::scale_radius(double value) const {
    const std::vector<NonlinearityEntry>& table = needle_->calibration;
    auto radius = [&](std::size_t i) { return length(point_of(table[i]) - centre()); };
    if (table.size() == 1) return radius(0);
    // The search stops at the last pair of points, so k + 1 is a valid index even for a value past
    // the table.
    std::size_t k = 0;
    while (k + 2 < table.size() && value > table[k + 1].value) ++k;
    const double t = std::clamp((value - table[k].value) / (table[k + 1].value - table[k].value), 0.0, 1.0);
    // Cubic Hermite between the two points, with slopes from their
    // neighbours, so the line bends smoothly through every point.
    const double r0 = radius(k), r1 = radius(k + 1);
    // An end point has one neighbour, so its slope is the plain difference. For radii 100, 110 and
    // 114, the first stretch has slopes 10 and 7, and halfway along it the result is 105.375,
    // where a straight line would give 105.
    const double m0 = k > 0 ? (r1 - radius(k - 1)) / 2 : r1 - r0;
    const double m1 = k + 2 < table.size() ? (radius(k + 2) - r0) / 2 : r1 - r0;
    const double t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * r0 + (t3 - 2 * t2 + t) * m0 + (-2 * t3 + 3 * t2) * r1 + (t3 - t2) * m1;
}

Path Dial::mark(double value, double inner, double outer, double width) const {
    return radial_mark(centre(), direction(value), inner, outer, width);
}

Path Dial::band(double from, double to, double inner, double outer, bool follow_scale) const {
    // Walk the values in small steps so that each piece turns with the
    // table's own rate.
    constexpr int steps = 720;
    Contour outside, inside;
    for (int i = 0; i <= steps; ++i) {
        const double v = from + (to - from) * i / steps;
        const double base = follow_scale ? scale_radius(v) : 0.0;
        const Vec2 u = heading(direction(v));
        outside.push_back(centre() + u * (base + outer));
        inside.push_back(centre() + u * (base + inner));
    }
    // The inner edge is appended backwards so that the two edges form one closed loop that does
    // not cross over itself at the ends.
    outside.insert(outside.end(), inside.rbegin(), inside.rend());
    return {outside};
}

Shader dial_shader(Vec2 centre, double radius, Rgb colour) {
    return [=](Vec2 p) {
        // Squaring t below keeps the middle nearly flat: at half the radius the colour is scaled
        // by 1.045, at the rim by 1.18.
        const double t = std::clamp(length(p - centre) / radius, 0.0, 1.0);
        return mix(colour, scaled(colour, 1.18), t * t);
    };
}

namespace {

// The box of a path's points, about the origin it was set at.
struct InkBox {
    Vec2 middle;        // from the centre the text was set on
    double half_w = 0;  // half its width and height
    double half_h = 0;
};

InkBox ink_box(const Path& path) {
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const Contour& c : path)
        for (const Vec2& p : c)
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    // A path without points leaves the starting extremes crossed; it gets a box of zero size at
    // the origin.
    if (x0 > x1) return {};
    return {.middle = {(x0 + x1) / 2, (y0 + y1) / 2}, .half_w = (x1 - x0) / 2, .half_h = (y1 - y0) / 2};
}

// How far from the needle's centre a box centred `radius` out on `direction`
// reaches.
double farthest_corner(double direction, double radius, const InkBox& box) {
    const Vec2 c = heading(direction) * radius;
    double far = 0;
    for (double sx : {-1.0, 1.0})
        for (double sy : {-1.0, 1.0}) far = std::max(far, length(c + Vec2{sx * box.half_w, sy * box.half_h}));
    return far;
}

// The largest radius at which the box stays within `limit`.
double radius_within(double direction, double limit, const InkBox& box) {
    // Bisection works because the farthest corner never comes nearer as the radius grows. lo stays
    // on the side that fits, or at 0 if nothing does. Straight up, with limit 96 and half sizes 10
    // by 7.5, it settles near 87.98, where a corner touches the limit.
    double lo = 0, hi = limit;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (farthest_corner(direction, mid, box) <= limit ? lo : hi) = mid;
    }
    return lo;
}

}  // namespace

std::vector<Lettering> lettering(const DialFace& face, const GaugeData& gauge) {
    std::vector<Lettering> out;
    for (const Scale& scale : face.scales) {
        const Dial dial(gauge.needle(scale.needle_bitmap, scale.needle_variable));
        for (const NumeralRing& ring : scale.numerals) {
            const Font& font = ring.bold ? sans_bold() : sans();
            struct Placed {
                const Numeral* numeral;
                double direction;
                InkBox box;
                double fits;  // the largest radius its box fits within
            };
            // Two passes are needed: the common radius is known only once every numeral of the
            // ring has been measured.
            std::vector<Placed> placed;
            for (const Numeral& n : ring.numerals) {
                const double d = dial.direction(n.value);
                const InkBox box = ink_box(font.text(n.text, {0, 0}, ring.cap_height));
                const double base = scale.follow_scale && !ring.from_centre ? dial.scale_radius(n.value) : 0.0;
                placed.push_back({&n, d, box, radius_within(d, base + ring.outer, box)});
            }
            // One ring for them all: the radius at which every box fits.
            double radius = ring.outer;
            if (!ring.centred) {
                // Starts at infinity so that the first numeral sets the radius; an empty ring
                // places nothing, so the infinity goes unused.
                radius = std::numeric_limits<double>::infinity();
                for (const Placed& p : placed) radius = std::min(radius, p.fits);
            }
            // Subtracting the box's middle puts the centre of the ink on the needle's direction,
            // even where the glyphs sit off the point they are set on.
            for (const Placed& p : placed)
                out.push_back({.text = p.numeral->text,
                               .centre = dial.centre() + heading(p.direction) * radius - p.box.middle,
                               .cap_height = ring.cap_height,
                               .bold = ring.bold,
                               .ink = ring.ink,
                               .scale = static_cast<int>(&scale - face.scales.data()),
                               .value = p.numeral->value});
        }
    }
    for (const Caption& c : face.captions)
        out.push_back({.text = c.text,
                       .centre = c.centre,
                       .cap_height = c.cap_height,
                       .bold = c.bold,
                       .tracking = c.tracking,
                       .ink = c.ink,
                       .frame = c.frame});
    return out;
}

void paint(Canvas& canvas, const DialFace& face, const GaugeData& gauge) {
    canvas.fill(circle(face.centre, face.radius), dial_shader(face.centre, face.radius, face.disc));
    for (const Scale& scale : face.scales) {
        const Dial dial(gauge.needle(scale.needle_bitmap, scale.needle_variable));
        auto base = [&](double v) { return scale.follow_scale ? dial.scale_radius(v) : 0.0; };
        for (const Band& b : scale.bands)
            canvas.fill(dial.band(b.from, b.to, b.inner, b.outer, scale.follow_scale), b.ink);
        for (const Mark& m : scale.marks())
            canvas.fill(dial.mark(m.value, base(m.value) + m.inner, base(m.value) + m.outer, m.width), m.ink);
    }
    // Lettering waits until every scale is painted, so a later scale's bands and marks cannot
    // cover an earlier scale's numerals.
    for (const Lettering& l : lettering(face, gauge)) {
        canvas.fill(l.outline(), l.ink);
        if (l.frame <= 0) continue;
        // A square plate's frame: as wide as the text is high, at least.
        constexpr double line = 1.3;
        const double half_h = l.cap_height / 2 + l.frame;
        // With cap height 12 and frame 4, half_h is 10; text 8 wide would need only 8, so the
        // plate stays square, while text 30 wide widens it to 19.
        const double half_w = std::max(half_h, l.font().width(l.text, l.cap_height, l.tracking) / 2 + l.frame);
        const Vec2 m = l.centre;
        // The reversed inner rectangle cancels the winding of the outer one, leaving just the line
        // between them filled and the text inside untouched.
        canvas.fill(rounded_rectangle(m.x - half_w, m.y - half_h, m.x + half_w, m.y + half_h, 3) +
                        reversed(rounded_rectangle(m.x - half_w + line, m.y - half_h + line, m.x + half_w - line,
                                                   m.y + half_h - line, 2)),
                    ink::light_grey);
    }
}

}  // namespace wesk::art
