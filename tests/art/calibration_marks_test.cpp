// Every needle's calibration points lie on marks of the face it turns over:
// at each point the face is mark-coloured (white, or red on a limit line)
// and the mark is centred on the point across the scale. The faces are the
// modules' own bitmaps; the points and rotation centres their records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "tests/art/art_test_support.h"
#include "tools/artgen/artwork.h"
#include "tools/artgen/dial.h"

namespace wesk::art::test {
namespace {

// How strongly a face colour reads as a white mark or as a red line, from
// 0 (dial, numerals' surroundings, coloured arcs) to 1.
double whiteness(Rgb8 c) { return std::clamp((std::min({c.r, c.g, c.b}) - 70) / 110.0, 0.0, 1.0); }
double redness(Rgb8 c) { return std::clamp((c.r - std::max(c.g, c.b) - 70) / 90.0, 0.0, 1.0); }

double weight(const IndexedBitmap& face, Vec2 p, bool red) {
    const int x = static_cast<int>(std::floor(p.x)), y = static_cast<int>(std::floor(p.y));
    if (x < 0 || y < 0 || x >= face.width || y >= face.height) return 0;
    return red ? redness(face.colour(x, y)) : whiteness(face.colour(x, y));
}

// Half the width of the window across the scale in which a mark must be
// found and centred; less than half the closest spacing of marks.
constexpr double window = 4.5;
// How far the mark's centre may lie from the point, across the scale.
constexpr double tolerance = 1.0;

// What is wrong with the mark at `point` seen from `centre`, or nothing.
std::optional<std::string> mark_fault(const IndexedBitmap& face, Vec2 centre, Vec2 point) {
    const double direction = direction_between(centre, point);
    const double r0 = length(point - centre);
    // The point's pixel, or one within two pixels along the radius, must
    // be on a mark.
    std::optional<double> radius;
    bool red = false;
    for (double dr : {0.0, -0.5, 0.5, -1.0, 1.0, -1.5, 1.5, -2.0, 2.0}) {
        const Vec2 p = centre + heading(direction) * (r0 + dr);
        if (weight(face, p, false) >= 0.5)
            radius = r0 + dr, red = false;
        else if (weight(face, p, true) >= 0.5)
            radius = r0 + dr, red = true;
        if (radius) break;
    }
    if (!radius) return "not on a mark: the face there is dial-coloured";
    // Across the scale the mark must end on both sides within the window
    // and be centred on the point.
    double sum = 0, moment = 0;
    for (double s = -window; s <= window + 1e-9; s += 0.25) {
        const double w = weight(face, centre + heading(direction + degrees(s / *radius)) * *radius, red);
        sum += w;
        moment += w * s;
    }
    const auto edge = [&](double s) {
        return weight(face, centre + heading(direction + degrees(s / *radius)) * *radius, red);
    };
    if (edge(-window) >= 0.5 || edge(window) >= 0.5)
        return "on a band, not a mark: the colour runs on across the scale";
    const double off = moment / sum;
    if (std::abs(off) > tolerance)
        return "beside its mark: the mark's centre lies " + std::to_string(off) + " px across the scale";
    return std::nullopt;
}

struct Fault {
    double value;
    std::string what;
};

// The calibration points of `needle` that do not lie on a mark of `face`.
std::vector<Fault> misplaced_points(const IndexedBitmap& face, const Element& needle) {
    std::vector<Fault> faults;
    const Vec2 centre = pixel_centre(needle.position.x, needle.position.y);
    for (const NonlinearityEntry& e : needle.calibration)
        if (auto fault = mark_fault(face, centre, pixel_centre(e.x, e.y))) faults.push_back({e.value, *fault});
    return faults;
}

// Calibration points that by the instrument's design carry no mark.
struct Unmarked {
    const char* module;
    double value;
};
constexpr Unmarked unmarked[] = {
    {"Wesk_ASI", 220.0},  // the needle's stop just left of 0: neither mark nor numeral
};

bool is_unmarked(const std::string& module, double value) {
    return std::any_of(std::begin(unmarked), std::end(unmarked),
                       [&](const Unmarked& u) { return u.module == module && u.value == value; });
}

// The face overlay that a needle turns over: the last one drawn before it.
const IndexedBitmap* face_under(const LoadedGauge& gauge, const Element& needle) {
    const IndexedBitmap* face = nullptr;
    for (const Element& e : gauge.data.elements) {
        if (&e == &needle) break;
        if (e.image_flags == image_flags_face && gauge.bitmaps.contains(e.resource_id))
            face = &gauge.bitmaps.at(e.resource_id);
    }
    return face;
}

class CalibrationMarks : public ::testing::TestWithParam<std::string> {};

TEST_P(CalibrationMarks, EveryCalibrationPointLiesOnItsMark) {
    const LoadedGauge gauge = load_gauge(GetParam());
    for (const Element& needle : gauge.data.elements) {
        if (needle.kind != kind_needle) continue;
        SCOPED_TRACE(::testing::Message() << "needle 0x" << std::hex << needle.resource_id << std::dec
                                          << " following variable " << needle.variable_id);
        const IndexedBitmap* face = face_under(gauge, needle);
        ASSERT_NE(face, nullptr) << "no face overlay drawn before the needle";
        for (const Fault& f : misplaced_points(*face, needle))
            if (!is_unmarked(GetParam(), f.value)) ADD_FAILURE() << "calibration point " << f.value << ": " << f.what;
    }
}

// The vernier's table has two points, 0 and 9; the sub-dial's marks between
// them must lie where the needle points for 1 to 8, stepping clockwise the
// long way round from the 0 mark to the 9 mark.
TEST(CalibrationMarksRpm, TheSubDialIsNumberedTheLongWayRound) {
    const LoadedGauge gauge = load_gauge("Wesk_RPM");
    ASSERT_FALSE(gauge.data.elements.empty());
    const Element& vernier = gauge.data.needle(0x1300);
    const IndexedBitmap* face = face_under(gauge, vernier);
    ASSERT_NE(face, nullptr);
    const Vec2 centre = pixel_centre(vernier.position.x, vernier.position.y);
    for (int digit = 1; digit <= 8; ++digit) {
        const Vec2 point = centre + heading(needle_direction(vernier, digit)) * 34.0;
        if (auto fault = mark_fault(*face, centre, point)) ADD_FAILURE() << "digit " << digit << ": " << *fault;
    }
}

INSTANTIATE_TEST_SUITE_P(Gauges, CalibrationMarks, ::testing::ValuesIn(gauges_with_art()),
                         [](const auto& info) { return info.param; });

// The check is strong enough to see a face drawn with the wrong sweep.
const Artwork& face_art(const std::string& module, std::uint32_t id) {
    for (const GaugeArt* art : all_gauges())
        if (art->module == module)
            for (const Artwork& a : art->bitmaps)
                if (a.resource_id == id) return a;
    throw std::runtime_error(module + " has no such art");
}

TEST(CalibrationMarksCheck, FindsTheMarksOfAFaceDrawnWithAnEvenSweep) {
    // The oil temperature dial is uneven: drawn evenly from its first point
    // to its last, the points between miss their marks.
    const LoadedGauge gauge = load_gauge("Wesk_Oil_Temp");
    ASSERT_FALSE(gauge.data.elements.empty());
    const Element& needle = gauge.data.needle(0x1200);
    GaugeData even = gauge.data;
    for (Element& e : even.elements)
        if (e.kind == kind_needle) e.calibration = {needle.calibration.front(), needle.calibration.back()};
    const IndexedBitmap wrong = quantised(face_art("Wesk_Oil_Temp", 0x1100).draw(even));
    EXPECT_GE(misplaced_points(wrong, needle).size(), 8u);
}

TEST(CalibrationMarksCheck, FindsTheMarksOfAFaceTurnedByTwoDegrees) {
    const LoadedGauge gauge = load_gauge("Wesk_Oil_Pressure");
    ASSERT_FALSE(gauge.data.elements.empty());
    const Element& needle = gauge.data.needle(0x1200);
    GaugeData turned = gauge.data;
    for (Element& e : turned.elements) {
        if (e.kind != kind_needle) continue;
        const Vec2 centre = pixel_centre(e.position.x, e.position.y);
        for (NonlinearityEntry& point : e.calibration) {
            const Vec2 p = rotated(pixel_centre(point.x, point.y), centre, 2.0);
            point.x = static_cast<std::int32_t>(std::floor(p.x));
            point.y = static_cast<std::int32_t>(std::floor(p.y));
        }
    }
    const IndexedBitmap wrong = quantised(face_art("Wesk_Oil_Pressure", 0x1100).draw(turned));
    EXPECT_EQ(misplaced_points(wrong, needle).size(), needle.calibration.size());
}

TEST(CalibrationMarksCheck, AcceptsTheFaceAsDrawn) {
    const LoadedGauge gauge = load_gauge("Wesk_Oil_Pressure");
    ASSERT_FALSE(gauge.data.elements.empty());
    const IndexedBitmap face = quantised(face_art("Wesk_Oil_Pressure", 0x1100).draw(gauge.data));
    EXPECT_TRUE(misplaced_points(face, gauge.data.needle(0x1200)).empty());
}

}  // namespace
}  // namespace wesk::art::test
