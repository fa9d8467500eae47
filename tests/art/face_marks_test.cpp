// Every mark on a dial face is one the face's description puts there: a
// walk once round each scale, at every radius its marks cross, finds the
// white and red marks in the bitmap and holds each to a described mark of
// that colour at that place. A stray mark, a mark moved off its value or a
// limit line at the wrong value fails, wherever on the turn it stands.
// (That every calibration point lies on its mark is the other direction,
// calibration_marks_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "tests/art/art_test_support.h"
#include "tools/artgen/artwork.h"
#include "tools/artgen/dial.h"

namespace wesk::art::test {
namespace {

double whiteness(Rgb8 c) { return std::clamp((std::min({c.r, c.g, c.b}) - 70) / 110.0, 0.0, 1.0); }
double redness(Rgb8 c) { return std::clamp((c.r - std::max(c.g, c.b) - 70) / 90.0, 0.0, 1.0); }
bool is_white(Rgb c) { return std::min({c.r, c.g, c.b}) >= 180; }
bool is_red(Rgb c) { return c.r - std::max(c.g, c.b) >= 120; }

Rgb8 pixel(const IndexedBitmap& face, Vec2 p) {
    const int x = static_cast<int>(std::floor(p.x)), y = static_cast<int>(std::floor(p.y));
    if (x < 0 || y < 0 || x >= face.width || y >= face.height) return transparent;
    return face.colour(x, y);
}

// How far a found mark's middle may lie from the edge of a described one.
constexpr double tolerance = 1.0;

struct Stray {
    double value;  // where on the scale it stands
    double radius;
    bool red;
};

std::string describe(const Stray& s) {
    char text[128];
    std::snprintf(text, sizeof text, "a %s mark at %.2f (%.1f px out) that the face does not describe",
                  s.red ? "red" : "white", s.value, s.radius);
    return text;
}

double distance_to_segment(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 ab = b - a;
    const double t = std::clamp(dot(p - a, ab) / dot(ab, ab), 0.0, 1.0);
    return length(p - (a + ab * t));
}

// Whether a found mark's middle at `p` lies on a mark the face describes in
// that colour, on any of its scales.
bool described(const DialFace& face, const GaugeData& gauge, Vec2 p, bool red) {
    for (const Scale& scale : face.scales) {
        const Dial dial(gauge.needle(scale.needle_bitmap, scale.needle_variable));
        for (const Mark& m : scale.marks()) {
            if ((red ? is_red(m.ink) : is_white(m.ink)) == false) continue;
            const double base = scale.follow_scale ? dial.scale_radius(m.value) : 0.0;
            const Vec2 u = heading(dial.direction(m.value));
            const Vec2 a = dial.centre() + u * (base + m.inner), b = dial.centre() + u * (base + m.outer);
            if (distance_to_segment(p, a, b) <= m.width / 2 + tolerance) return true;
        }
    }
    return false;
}

// Whether `p` lies in the box of a numeral or caption, or of its frame.
bool in_lettering(const std::vector<Lettering>& lettering, Vec2 p) {
    return std::any_of(lettering.begin(), lettering.end(), [&](const Lettering& l) {
        const double half_h = l.cap_height / 2 + l.frame + 2;
        const double half_w =
            std::max(l.frame > 0 ? half_h : 0.0, l.font().width(l.text, l.cap_height, l.tracking) / 2 + l.frame + 2);
        return std::abs(p.x - l.centre.x) <= half_w && std::abs(p.y - l.centre.y) <= half_h;
    });
}

// The marks in `bitmap` that `face` does not describe, one per place.
std::vector<Stray> stray_marks(const IndexedBitmap& bitmap, const DialFace& face, const GaugeData& gauge) {
    std::vector<Stray> strays;
    std::set<std::pair<long, bool>> reported;  // by tenth of a degree of arc
    const std::vector<Lettering> letters = lettering(face, gauge);
    for (const Scale& scale : face.scales) {
        const Element& needle = gauge.needle(scale.needle_bitmap, scale.needle_variable);
        const Dial dial(needle);
        const std::vector<Mark> marks = scale.marks();
        if (marks.empty()) continue;
        double inner = marks.front().inner, outer = marks.front().outer;
        for (const Mark& m : marks) inner = std::min(inner, m.inner), outer = std::max(outer, m.outer);
        const double first = needle.calibration.front().value;
        const double start = dial.direction(first);
        for (double r = inner + 0.75; r <= outer - 0.75 + 1e-9; r += 1.0) {
            // White bands are not marks: their radii are not walked.
            const bool on_band = std::any_of(scale.bands.begin(), scale.bands.end(), [&](const Band& b) {
                return is_white(b.ink) && r >= b.inner - 1.5 && r <= b.outer + 1.5;
            });
            if (on_band) continue;
            auto point = [&](double v) {
                return dial.centre() +
                       heading(dial.direction(v)) * ((scale.follow_scale ? dial.scale_radius(v) : 0) + r);
            };
            // One turn clockwise from the first calibration value, in steps
            // of about a fifth of a pixel along the circle.
            for (bool red : {false, true}) {
                double v = first, run_sum = 0, run_moment = 0;
                while (dial.direction(v) - start < 360) {
                    const Vec2 p = point(v);
                    const double w = red ? redness(pixel(bitmap, p)) : whiteness(pixel(bitmap, p));
                    const double rate = std::max(1e-6, std::abs(dial.direction(v + 1e-3) - dial.direction(v)) / 1e-3);
                    const double step = 0.2 / (radians(rate) * std::max(1.0, length(p - dial.centre())));
                    if (w >= 0.5) {
                        run_sum += w;
                        run_moment += w * v;
                    } else if (run_sum > 0) {
                        const double middle = run_moment / run_sum;
                        const Vec2 at = point(middle);
                        const long place = std::lround(std::fmod(dial.direction(middle) + 720.0, 360.0) * 10);
                        if (!described(face, gauge, at, red) && !in_lettering(letters, at) &&
                            reported.insert({place / 10, red}).second)
                            strays.push_back({middle, r, red});
                        run_sum = run_moment = 0;
                    }
                    v += step;
                }
            }
        }
    }
    return strays;
}

const Artwork& artwork(const std::string& module, std::uint32_t id) {
    for (const GaugeArt* art : all_gauges())
        if (art->module == module)
            for (const Artwork& a : art->bitmaps)
                if (a.resource_id == id) return a;
    throw std::runtime_error(module + " has no such art");
}

struct FaceOf {
    std::string module;
    std::uint32_t resource_id;
};

std::vector<FaceOf> dial_faces() {
    std::vector<FaceOf> out;
    for (const GaugeArt* art : all_gauges())
        for (const Artwork& a : art->bitmaps)
            if (a.face) out.push_back({art->module, a.resource_id});
    return out;
}

void PrintTo(const FaceOf& f, std::ostream* os) { *os << f.module << " bitmap 0x" << std::hex << f.resource_id; }

class FaceMarks : public ::testing::TestWithParam<FaceOf> {};

TEST_P(FaceMarks, EveryMarkOnTheFaceIsDescribed) {
    const LoadedGauge gauge = load_gauge(GetParam().module);
    ASSERT_TRUE(gauge.bitmaps.contains(GetParam().resource_id));
    const DialFace face = artwork(GetParam().module, GetParam().resource_id).face(gauge.data);
    for (const Stray& s : stray_marks(gauge.bitmaps.at(GetParam().resource_id), face, gauge.data))
        ADD_FAILURE() << describe(s);
}

INSTANTIATE_TEST_SUITE_P(Faces, FaceMarks, ::testing::ValuesIn(dial_faces()), [](const auto& info) {
    return info.param.module + "_" + std::to_string(info.param.resource_id);
});

// Stretches of a scale that by the instrument's design carry no mark.
struct Ungraduated {
    const char* module;
    double above;  // no mark strictly between these values
    double below;
    const char* why;
};

const Ungraduated ungraduated[] = {
    {"Wesk_ASI", 0, 40, "the short stretch from 0 to 40 has only its two end marks"},
    {"Wesk_ASI", 200, 1e9, "220, the needle's stop, has neither mark nor numeral"},
    {"Wesk_Torque", 60, 1e9, "the right-hand side between 60 and 0 carries no scale"},
    {"Wesk_Torque", -1e9, 0, "the right-hand side between 60 and 0 carries no scale"},
    {"Wesk_OAT", 50, 1e9, "the gap at the bottom between -40 and +50"},
    {"Wesk_OAT", -1e9, -40, "the gap at the bottom between -40 and +50"},
};

TEST(FaceDescriptions, LeaveTheUngraduatedStretchesBare) {
    for (const Ungraduated& u : ungraduated) {
        const LoadedGauge gauge = load_gauge(u.module);
        ASSERT_FALSE(gauge.data.elements.empty());
        for (const GaugeArt* art : all_gauges()) {
            if (art->module != u.module) continue;
            for (const Artwork& a : art->bitmaps) {
                if (!a.face) continue;
                for (const Mark& m : a.face(gauge.data).scales.front().marks())
                    EXPECT_FALSE(m.value > u.above && m.value < u.below)
                        << u.module << ": a " << name_of(m.kind) << " mark at " << m.value << ", but " << u.why;
            }
        }
    }
}

// A face described one way and drawn another, and where the walk must find
// the marks it does not describe.
struct Misdrawn {
    const char* what;
    const char* module;
    std::uint32_t face_id;
    std::function<void(DialFace&)> change;  // applied to the drawing only
    std::vector<double> strays;             // the values at which marks must be found
    bool red = false;
};

// Draws `value`'s mark of the first scale `every` apart as marks of its own,
// leaving `value` out.
void leave_out(DialFace& face, double value) {
    Scale& scale = face.scales.front();
    std::vector<Graduation> split;
    for (const Graduation& g : scale.graduations) {
        const int count = static_cast<int>(std::floor((g.to - g.from) / g.every + 1e-9));
        bool holds = false;
        for (int i = 0; i <= count; ++i) holds = holds || std::abs(g.from + i * g.every - value) < 1e-9;
        if (!holds) {
            split.push_back(g);
            continue;
        }
        for (int i = 0; i <= count; ++i) {
            const double v = g.from + i * g.every;
            if (std::abs(v - value) < 1e-9) continue;
            Graduation one = g;
            one.from = one.to = v;
            split.push_back(one);
        }
    }
    scale.graduations = split;
}

// The major mark at `from` drawn at `to` instead.
std::function<void(DialFace&)> moved(double from, double to) {
    return [=](DialFace& face) {
        Graduation mark;
        for (const Graduation& g : face.scales.front().graduations)
            if (g.kind == MarkKind::major) mark = g;
        leave_out(face, from);
        mark.from = mark.to = to;
        face.scales.front().graduations.push_back(mark);
    };
}

const Misdrawn misdrawn[] = {
    {"the airspeed face with a long mark every 20 from 0, as it was once drawn",
     "Wesk_ASI",
     0x1100,
     [](DialFace& f) {
         f.scales.front().graduations.push_back(
             {.from = 0, .to = 200, .every = 20, .inner = 104, .outer = 125.5, .width = 3.0, .kind = MarkKind::major});
     },
     {20}},
    {"the oil pressure face's 30 mark drawn at 31", "Wesk_Oil_Pressure", 0x1100, moved(30, 31), {31}},
    {"the torque face's 20 mark drawn half a unit late", "Wesk_Torque", 0x1100, moved(20, 20.5), {20.5}},
    {"the oil temperature face's 100 mark drawn at 98", "Wesk_Oil_Temp", 0x1100, moved(100, 98), {98}},
    {"a mark on the torque face's unscaled right-hand side",
     "Wesk_Torque",
     0x1100,
     [](DialFace& f) {
         f.scales.front().graduations.push_back(
             {.from = 66, .to = 66, .every = 1, .inner = 108, .outer = 124, .width = 1.7});
     },
     {66}},
    {"the oil temperature's red line at 100, not 93",
     "Wesk_Oil_Temp",
     0x1100,
     [](DialFace& f) { f.scales.front().lines.front().value = 100; },
     {100},
     true},
    {"the fuel face's C dial with its 30 mark at 33",
     "Wesk_Fuel_Qty",
     0x1100,
     [](DialFace& f) {
         for (Scale& s : f.scales)
             if (s.needle_variable == 303)
                 for (Graduation& g : s.graduations)
                     if (g.from == 30) g.from = g.to = 33;
     },
     {33}},
};

void PrintTo(const Misdrawn& m, std::ostream* os) { *os << m.what; }

class MisdrawnFaces : public ::testing::TestWithParam<Misdrawn> {};

TEST_P(MisdrawnFaces, TheWalkFindsTheMarksTheFaceDoesNotDescribe) {
    const Misdrawn& c = GetParam();
    const LoadedGauge gauge = load_gauge(c.module);
    ASSERT_FALSE(gauge.data.elements.empty());
    const DialFace described = artwork(c.module, c.face_id).face(gauge.data);
    DialFace drawn = described;
    c.change(drawn);
    Canvas canvas(302, 302);
    paint(canvas, drawn, gauge.data);
    const std::vector<Stray> strays = stray_marks(quantised(canvas.resolve()), described, gauge.data);
    for (double value : c.strays) {
        const bool found = std::any_of(strays.begin(), strays.end(), [&](const Stray& s) {
            return s.red == c.red && std::abs(s.value - value) < 0.3;
        });
        EXPECT_TRUE(found) << "no stray mark found at " << value;
    }
    // Nothing else: the walk does not take the marks that stayed for strays.
    for (const Stray& s : strays) {
        const bool expected =
            std::any_of(c.strays.begin(), c.strays.end(), [&](double v) { return std::abs(s.value - v) < 0.3; });
        EXPECT_TRUE(expected) << describe(s);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MisdrawnFaces, ::testing::ValuesIn(misdrawn), [](const auto& info) {
    std::string name = info.param.what;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// Colour bands: walking each band's middle radius once round the scale,
// every run of a band colour (marks crossing it bridged) must begin and end
// where a described band of that colour does.
bool near_colour(Rgb8 c, Rgb ink) {
    return std::abs(c.r - ink.r) + std::abs(c.g - ink.g) + std::abs(c.b - ink.b) <= 90;
}

std::vector<std::string> misplaced_bands(const IndexedBitmap& bitmap, const DialFace& face, const GaugeData& gauge) {
    std::vector<std::string> faults;
    for (const Scale& scale : face.scales) {
        const Element& needle = gauge.needle(scale.needle_bitmap, scale.needle_variable);
        const Dial dial(needle);
        const double first = needle.calibration.front().value, start = dial.direction(first);
        for (const Band& band : scale.bands) {
            if (is_white(band.ink)) continue;  // white arcs meet the white marks: not told apart by colour
            const double r = (band.inner + band.outer) / 2;
            auto point = [&](double v) {
                return dial.centre() +
                       heading(dial.direction(v)) * ((scale.follow_scale ? dial.scale_radius(v) : 0) + r);
            };
            auto arc = [&](double v) { return radians(dial.direction(v) - start) * r; };
            // Runs of the band's colour, in value, with gaps of up to 6 px
            // of arc (a mark across the band) bridged.
            std::vector<std::pair<double, double>> runs;
            double v = first, last_on = NAN;
            while (dial.direction(v) - start < 360) {
                const bool on = near_colour(pixel(bitmap, point(v)), band.ink);
                if (on) {
                    if (runs.empty() || arc(v) - arc(last_on) > 6)
                        runs.push_back({v, v});
                    else
                        runs.back().second = v;
                    last_on = v;
                }
                const double rate = std::max(1e-6, std::abs(dial.direction(v + 1e-3) - dial.direction(v)) / 1e-3);
                v += 0.25 / (radians(rate) * std::max(1.0, r));
            }
            for (const auto& [from, to] : runs) {
                const bool matches = std::any_of(scale.bands.begin(), scale.bands.end(), [&](const Band& b) {
                    return near_colour(
                               Rgb8{std::uint8_t(band.ink.r), std::uint8_t(band.ink.g), std::uint8_t(band.ink.b)},
                               b.ink) &&
                           std::abs(arc(from) - arc(b.from)) <= 4 && std::abs(arc(to) - arc(b.to)) <= 4;
                });
                if (!matches) {
                    char text[128];
                    std::snprintf(text, sizeof text, "a band from %.1f to %.1f that the face does not describe", from,
                                  to);
                    faults.push_back(text);
                }
            }
        }
    }
    std::sort(faults.begin(), faults.end());
    faults.erase(std::unique(faults.begin(), faults.end()), faults.end());
    return faults;
}

TEST_P(FaceMarks, EveryColourBandIsWhereTheFaceDescribesIt) {
    const LoadedGauge gauge = load_gauge(GetParam().module);
    ASSERT_TRUE(gauge.bitmaps.contains(GetParam().resource_id));
    const DialFace face = artwork(GetParam().module, GetParam().resource_id).face(gauge.data);
    for (const std::string& fault : misplaced_bands(gauge.bitmaps.at(GetParam().resource_id), face, gauge.data))
        ADD_FAILURE() << fault;
}

struct MisdrawnBand {
    const char* what;
    const char* module;
    std::function<void(DialFace&)> change;
};

const MisdrawnBand misdrawn_bands[] = {
    {"the oil pressure green band begun at 70, not 65", "Wesk_Oil_Pressure",
     [](DialFace& f) { f.scales[0].bands[1].from = 70; }},
    {"the torque yellow band run on to 45", "Wesk_Torque", [](DialFace& f) { f.scales[0].bands[1].to = 45; }},
    {"the RPM green band from 40", "Wesk_RPM", [](DialFace& f) { f.scales[0].bands[0].from = 40; }},
    {"a second yellow band on the airspeed face", "Wesk_ASI",
     [](DialFace& f) {
         f.scales[0].bands.push_back({.from = 40, .to = 50, .inner = 118, .outer = 126.5, .ink = ink::yellow});
     }},
};

TEST(BandCheck, FindsBandsDrawnOffTheirValues) {
    for (const MisdrawnBand& c : misdrawn_bands) {
        const LoadedGauge gauge = load_gauge(c.module);
        ASSERT_FALSE(gauge.data.elements.empty());
        const Artwork& a = artwork(c.module, 0x1100);
        const DialFace described = a.face(gauge.data);
        DialFace drawn = described;
        c.change(drawn);
        Canvas canvas(302, 302);
        paint(canvas, drawn, gauge.data);
        EXPECT_FALSE(misplaced_bands(quantised(canvas.resolve()), described, gauge.data).empty()) << c.what;
    }
}

}  // namespace
}  // namespace wesk::art::test
