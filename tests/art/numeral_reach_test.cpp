// A needle's tip is read against the marks, never on a numeral: on every
// round face each numeral lies wholly inside its needle's reach, so that the
// tip points past it at the marks, or wholly beyond the tip (the sub-dial's
// digits), so that the tip stops short of it. A needle parked on a stop (at
// either end of its table: the airspeed's 220, past which it goes no
// further) lies on no numeral but its own. The needle is the bitmap the
// module carries. Numerals and captions do not run into one another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "tests/art/art_test_support.h"
#include "tools/artgen/artwork.h"
#include "tools/artgen/dial.h"

namespace wesk::art::test {
namespace {

// How far from its pivot the needle's drawn pixels reach.
double tip_reach(const IndexedBitmap& needle, Point pivot) {
    double reach = 0;
    for (int y = 0; y < needle.height; ++y)
        for (int x = 0; x < needle.width; ++x)
            if (needle.index(x, y) != 0) reach = std::max(reach, std::hypot(x - pivot.x, y - pivot.y) + 0.5);
    return reach;
}

// Room a numeral keeps from the tip, inside it or beyond it.
constexpr double clearance = 1.5;

// What is wrong with the numerals of `face` against the needles of
// `gauge`, one line each.
std::vector<std::string> numerals_under_tips(const DialFace& face, const LoadedGauge& gauge) {
    std::vector<std::string> faults;
    for (const Lettering& l : lettering(face, gauge.data)) {
        if (l.scale < 0) continue;
        const Scale& scale = face.scales[static_cast<std::size_t>(l.scale)];
        const Element& needle = gauge.data.needle(scale.needle_bitmap, scale.needle_variable);
        const double tip = tip_reach(gauge.bitmaps.at(needle.resource_id), needle.pivot);
        const Vec2 centre = pixel_centre(needle.position.x, needle.position.y);
        // The box of the numeral's ink.
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (const Contour& c : l.outline())
            for (const Vec2& p : c)
                x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        double far = 0;
        for (double x : {x0, x1})
            for (double y : {y0, y1}) far = std::max(far, length(Vec2{x, y} - centre));
        const double near =
            std::hypot(std::max({0.0, x0 - centre.x, centre.x - x1}), std::max({0.0, y0 - centre.y, centre.y - y1}));
        if (far <= tip - clearance || near >= tip + clearance) continue;
        char text[160];
        std::snprintf(text, sizeof text,
                      "numeral \"%s\" reaches from %.1f to %.1f px, and the needle's tip ends %.1f px out",
                      l.text.c_str(), near, far, tip);
        faults.push_back(text);
    }
    return faults;
}

// Where a text's ink lies: its outline filled alone on a bitmap of the
// face's size, the pixels it covers at least a quarter.
std::vector<bool> ink_of(const Lettering& l, int width, int height) {
    Canvas canvas(width, height);
    canvas.fill(l.outline(), ink::white);
    const Picture picture = canvas.resolve();
    std::vector<bool> ink;
    for (const Rgb8 c : picture.pixels) ink.push_back(c.r * 4 >= ink::white.r);
    return ink;
}

// The numerals of `letters` that a needle parked on a stop of its table
// covers, other than the stop's own: the needle bitmap the module carries,
// placed as the host places it (its pivot's centre on the needle's position,
// turned to the stop's direction), each drawn pixel taken as its centre,
// on no pixel of the numeral's ink. A
// counter (a table step over half a turn: the vernier) has no stop.
std::vector<std::string> numerals_under_parked_needles(const DialFace& face, const std::vector<Lettering>& letters,
                                                       const LoadedGauge& gauge) {
    std::vector<std::string> faults;
    for (const Scale& scale : face.scales) {
        const Element& needle = gauge.data.needle(scale.needle_bitmap, scale.needle_variable);
        const std::vector<NonlinearityEntry>& table = needle.calibration;
        if (table.size() < 2) continue;
        bool counter = false;
        for (std::size_t i = 1; i < table.size(); ++i)
            counter = counter ||
                      needle_direction(needle, table[i].value) - needle_direction(needle, table[i - 1].value) > 180;
        if (counter) continue;
        const IndexedBitmap& bitmap = gauge.bitmaps.at(needle.resource_id);
        const Vec2 centre = pixel_centre(needle.position.x, needle.position.y);
        for (const double stop : {table.front().value, table.back().value}) {
            const double d = needle_direction(needle, stop);
            const Vec2 along = heading(d), across = heading(d + 90.0);
            for (const Lettering& l : letters) {
                if (l.scale != &scale - face.scales.data() || l.value == stop) continue;
                const IndexedBitmap& face_bitmap = gauge.bitmaps.at(gauge.data.elements.front().resource_id);
                const std::vector<bool> ink = ink_of(l, face_bitmap.width, face_bitmap.height);
                int covered = 0;
                for (int y = 0; y < bitmap.height; ++y)
                    for (int x = 0; x < bitmap.width; ++x) {
                        if (bitmap.index(x, y) == 0) continue;
                        const Vec2 at =
                            centre + along * double(x - needle.pivot.x) + across * double(y - needle.pivot.y);
                        const int px = static_cast<int>(std::floor(at.x)), py = static_cast<int>(std::floor(at.y));
                        if (px >= 0 && py >= 0 && px < face_bitmap.width && py < face_bitmap.height &&
                            ink[std::size_t(py) * face_bitmap.width + px])
                            ++covered;
                    }
                if (covered == 0) continue;
                char text[200];
                std::snprintf(text, sizeof text, "the needle parked at %g covers %d pixels of numeral \"%s\"", stop,
                              covered, l.text.c_str());
                faults.push_back(text);
            }
        }
    }
    return faults;
}

const Artwork& face_artwork(const std::string& module) {
    for (const GaugeArt* art : all_gauges())
        if (art->module == module)
            for (const Artwork& a : art->bitmaps)
                if (a.face) return a;
    throw std::runtime_error(module + " has no dial face");
}

std::vector<std::string> round_faces() {
    std::vector<std::string> out;
    for (const GaugeArt* art : all_gauges())
        if (std::any_of(art->bitmaps.begin(), art->bitmaps.end(), [](const Artwork& a) { return bool(a.face); }))
            out.push_back(art->module);
    return out;
}

class NumeralReach : public ::testing::TestWithParam<std::string> {};

TEST_P(NumeralReach, NoNeedleTipEndsOnANumeral) {
    const LoadedGauge gauge = load_gauge(GetParam());
    ASSERT_FALSE(gauge.data.elements.empty());
    for (const std::string& fault : numerals_under_tips(face_artwork(GetParam()).face(gauge.data), gauge))
        ADD_FAILURE() << fault;
}

TEST_P(NumeralReach, NoNeedleParksOnANumeralButItsOwn) {
    const LoadedGauge gauge = load_gauge(GetParam());
    ASSERT_FALSE(gauge.data.elements.empty());
    const DialFace face = face_artwork(GetParam()).face(gauge.data);
    for (const std::string& fault : numerals_under_parked_needles(face, lettering(face, gauge.data), gauge))
        ADD_FAILURE() << fault;
}

// The airspeed's "0" where it once stood, beside its mark counterclockwise:
// the needle parked at 220 lay over it.
TEST(NumeralReachCheck, FindsANeedleParkedOnANumeral) {
    const LoadedGauge gauge = load_gauge("Wesk_ASI");
    ASSERT_FALSE(gauge.data.elements.empty());
    const DialFace face = face_artwork("Wesk_ASI").face(gauge.data);
    std::vector<Lettering> letters = lettering(face, gauge.data);
    const auto zero = std::find_if(letters.begin(), letters.end(), [](const Lettering& l) { return l.text == "0"; });
    ASSERT_NE(zero, letters.end());
    EXPECT_TRUE(numerals_under_parked_needles(face, letters, gauge).empty());
    zero->centre.x -= 10;
    EXPECT_FALSE(numerals_under_parked_needles(face, letters, gauge).empty());
}

// Numerals and captions stand apart, so that none runs into another
// ("PRESS100"): upright texts that share rows keep a word space between
// them (a third of the smaller cap height), others a pixel.
TEST_P(NumeralReach, NoLetteringRunsIntoAnother) {
    const LoadedGauge gauge = load_gauge(GetParam());
    ASSERT_FALSE(gauge.data.elements.empty());
    const std::vector<Lettering> all = lettering(face_artwork(GetParam()).face(gauge.data), gauge.data);
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            const Lettering &a = all[i], &b = all[j];
            if (a.rotation != 0 || b.rotation != 0 || a.arc || b.arc) continue;
            const double gap_x = std::abs(a.centre.x - b.centre.x) -
                                 a.font().width(a.text, a.cap_height, a.tracking) / 2 -
                                 b.font().width(b.text, b.cap_height, b.tracking) / 2;
            const double gap_y = std::abs(a.centre.y - b.centre.y) - a.cap_height / 2 - b.cap_height / 2;
            const double word_space = std::min(a.cap_height, b.cap_height) / 3;
            EXPECT_TRUE(gap_y >= 1.0   ? true
                        : gap_y > -1.0 ? gap_x >= 1.0
                                       : gap_x >= word_space)
                << "\"" << a.text << "\" and \"" << b.text << "\" stand " << std::max(gap_x, gap_y) << " px apart";
        }
}

INSTANTIATE_TEST_SUITE_P(Faces, NumeralReach, ::testing::ValuesIn(round_faces()),
                         [](const auto& info) { return info.param; });

// Faces laid out as they once were, whose tips ended on numerals.
struct Crowded {
    const char* what;
    const char* module;
    std::function<void(DialFace&)> change;
};

const Crowded crowded[] = {
    {"turbine inlet numerals reaching 95 px against a 93 px tip", "Wesk_TIT",
     [](DialFace& f) { f.scales[0].numerals[0].outer = 95; }},
    {"oil temperature numerals reaching 98 px against a 96 px tip", "Wesk_Oil_Temp",
     [](DialFace& f) { f.scales[0].numerals[0].outer = 98; }},
    {"sub-dial digits inside the vernier's reach", "Wesk_RPM",
     [](DialFace& f) {
         NumeralRing& digits = f.scales[1].numerals[0];
         digits.centred = false;
         digits.outer = 24;
     }},
    {"fuel numerals outside the needles' reach, beside the marks", "Wesk_Fuel_Qty",
     [](DialFace& f) {
         for (Scale& s : f.scales) s.numerals[0].outer = -10, s.numerals[0].from_centre = false;
     }},
};

TEST(NumeralReachCheck, FindsTipsEndingOnNumerals) {
    for (const Crowded& c : crowded) {
        const LoadedGauge gauge = load_gauge(c.module);
        ASSERT_FALSE(gauge.data.elements.empty());
        DialFace face = face_artwork(c.module).face(gauge.data);
        c.change(face);
        EXPECT_FALSE(numerals_under_tips(face, gauge).empty()) << c.what;
    }
}

}  // namespace
}  // namespace wesk::art::test
