// Every numeral is centred on its mark: found in the face's own pixels (the
// strokes of numeral ink, joined into numerals), the middle of its box lies
// on the direction in which the needle points for its value, read from the
// module's calibration table as the host reads it, within a degree (or a
// pixel, on the small dials, where a degree is less); and the numerals of
// one scale stand equally far from its centre. Nothing here asks the art
// generator where it put them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>

#include "host/dial_geometry.h"
#include "tests/art/art_test_support.h"
#include "tools/artgen/geometry.h"

namespace wesk::art::test {
namespace {

// The numbered values of each scale, as the instruments print them.
struct NumberedScale {
    std::uint32_t needle_bitmap;
    std::uint32_t variable = 0;  // 0: the only needle of that bitmap
    std::vector<double> values;
};

struct NumberedFace {
    const char* module;
    std::uint32_t face_bitmap;
    std::vector<NumberedScale> scales;
};

std::vector<double> every(double from, double to, double step) {
    std::vector<double> out;
    for (double v = from; v <= to + 1e-9; v += step) out.push_back(v);
    return out;
}

const NumberedFace faces[] = {
    {"Wesk_Oil_Pressure", 0x1100, {{0x1200, 0, every(0, 100, 20)}}},
    {"Wesk_Oil_Temp", 0x1100, {{0x1200, 0, {-50, 0, 50, 100, 150}}}},
    {"Wesk_TIT", 0x1100, {{0x1200, 0, every(0, 1100, 100)}}},
    {"Wesk_Torque", 0x1100, {{0x1200, 0, every(0, 60, 10)}}},
    {"Wesk_RPM", 0x1100, {{0x1200, 0, every(0, 100, 10)}, {0x1300, 0, every(0, 9, 1)}}},
    {"Wesk_Fuel_Qty",
     0x1100,
     {{0x1200, 305, {0, 5, 10, 15, 20}}, {0x1200, 304, {0, 10, 20, 30, 43}}, {0x1200, 303, {0, 10, 20, 30, 40, 56}}}},
    {"Wesk_ASI", 0x1100, {{0x1200, 0, {0, 40, 60, 80, 100, 120, 140, 160, 180, 200}}}},
    {"Wesk_OAT", 0x2000, {{0x3000, 0, every(-40, 50, 10)}}},
};

// Numeral ink: white or nearly, at least half covering its pixel on either
// ground (the engine dials' near-black, the flight dials' dark grey). The
// coloured bands and the grey rims are not ink.
bool is_ink(Rgb8 c) {
    const int low = std::min({c.r, c.g, c.b}), high = std::max({c.r, c.g, c.b});
    return low >= 135 && high - low <= 40;
}
// Anything drawn on the dial: ink, or a coloured band or line.
bool is_marked(Rgb8 c) {
    const int low = std::min({c.r, c.g, c.b}), high = std::max({c.r, c.g, c.b});
    return is_ink(c) || (high >= 120 && high - low >= 60);
}

// A box of pixels, edges in pixel coordinates: [x0, x1) x [y0, y1).
struct Box {
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    void add(int x, int y) {
        x0 = std::min(x0, double(x)), y0 = std::min(y0, double(y));
        x1 = std::max(x1, x + 1.0), y1 = std::max(y1, y + 1.0);
    }
    void add(const Box& b) {
        x0 = std::min(x0, b.x0), y0 = std::min(y0, b.y0), x1 = std::max(x1, b.x1), y1 = std::max(y1, b.y1);
    }
    Vec2 middle() const { return {(x0 + x1) / 2, (y0 + y1) / 2}; }
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
};

struct Component {
    Box box;
    std::vector<std::pair<int, int>> pixels;
};

// The 8-connected pieces of the pixels `take` accepts.
template <typename Take>
std::vector<Component> components(const IndexedBitmap& face, Take take) {
    std::vector<int> label(face.indices.size(), -1);
    std::vector<Component> out;
    for (int y = 0; y < face.height; ++y)
        for (int x = 0; x < face.width; ++x) {
            if (label[std::size_t(y) * face.width + x] >= 0 || !take(face.colour(x, y))) continue;
            Component c;
            std::vector<std::pair<int, int>> todo{{x, y}};
            label[std::size_t(y) * face.width + x] = int(out.size());
            while (!todo.empty()) {
                const auto [px, py] = todo.back();
                todo.pop_back();
                c.pixels.push_back({px, py});
                c.box.add(px, py);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = px + dx, ny = py + dy;
                        if (nx < 0 || ny < 0 || nx >= face.width || ny >= face.height) continue;
                        int& l = label[std::size_t(ny) * face.width + nx];
                        if (l >= 0 || !take(face.colour(nx, ny))) continue;
                        l = int(out.size());
                        todo.push_back({nx, ny});
                    }
            }
            out.push_back(std::move(c));
        }
    return out;
}

// A scale as the module's records give it.
struct ScaleOnFace {
    const NumberedScale* numbered;
    const Element* needle;
    Vec2 centre;          // the needle's rotation centre
    double reach = 0;     // how far out its calibration points go, and its marks a little beyond
    double marks_in = 0;  // the inner end of the marks at its calibration points
};

double distance_to(const ScaleOnFace& s, int x, int y) { return length(pixel_centre(x, y) - s.centre); }

// The inner end of the marks under the calibration points: of the drawn
// piece each point lies on (or within two pixels of), its nearest pixel to
// the scale's centre. A point without a mark (the airspeed's stop) counts
// for nothing.
double marks_inner_radius(const IndexedBitmap& face, const ScaleOnFace& s, const std::vector<Component>& marked,
                          const std::vector<int>& piece_of) {
    double inner = s.reach;
    for (const NonlinearityEntry& e : s.needle->calibration) {
        int best = -1;
        double best_distance = 2.5;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const int x = e.x + dx, y = e.y + dy;
                if (x < 0 || y < 0 || x >= face.width || y >= face.height) continue;
                const int piece = piece_of[std::size_t(y) * face.width + x];
                if (piece < 0 || std::hypot(dx, dy) >= best_distance) continue;
                best = piece, best_distance = std::hypot(dx, dy);
            }
        if (best < 0) continue;
        for (const auto& [x, y] : marked[std::size_t(best)].pixels) inner = std::min(inner, distance_to(s, x, y));
    }
    return inner;
}

// A numeral as the face shows it: the box of its strokes.
struct FoundNumeral {
    Box box;
    std::size_t pieces = 0;
};

// What the face shows of each numbered value.
struct Reading {
    double value = 0;
    double direction = 0;  // of the value's calibration, from the needle's centre
    double turned = 0;     // the same, not reduced to one turn: rising with the value
    std::optional<FoundNumeral> numeral;
    double off_degrees = 0;  // the numeral's middle from that direction, clockwise positive
    double off_pixels = 0;   // the same, across the radius at the numeral's distance
    double radius = 0;       // the numeral's middle from the needle's centre
};

struct ScaleReading {
    std::string scale;
    std::vector<Reading> readings;
};

std::string scale_name(const std::string& module, const NumberedScale& n) {
    char text[96];
    std::snprintf(text, sizeof text, "%s needle 0x%X", module.c_str(), n.needle_bitmap);
    return n.variable ? text + (" (variable " + std::to_string(n.variable) + ")") : text;
}

// Strokes side by side on one line, a letter space apart, make one numeral
// ("100", "−50", "−0+").
std::vector<FoundNumeral> joined_into_texts(const std::vector<Box>& strokes) {
    std::vector<FoundNumeral> found;
    for (const Box& b : strokes) found.push_back({.box = b, .pieces = 1});
    for (bool joined = true; joined;) {
        joined = false;
        for (std::size_t a = 0; a < found.size() && !joined; ++a)
            for (std::size_t b = a + 1; b < found.size() && !joined; ++b) {
                const Box &p = found[a].box, &q = found[b].box;
                const double overlap = std::min(p.y1, q.y1) - std::max(p.y0, q.y0);
                const double gap = std::max(p.x0, q.x0) - std::min(p.x1, q.x1);
                const double tall = std::max(p.height(), q.height());
                if (overlap < 0.6 * std::min(p.height(), q.height()) || gap > 0.4 * tall) continue;
                found[a].box.add(q), found[a].pieces += found[b].pieces;
                found.erase(found.begin() + std::ptrdiff_t(b));
                joined = true;
            }
    }
    return found;
}

// The numerals stand on a ring, in the order of their values round it. For
// each radius a ring could have, the values' points on it are paired with
// the texts in clockwise order, each text once, none farther from its point
// than three quarters of the way to the next point; the ring is the radius whose pairs
// lie closest, a value left without a text counting as far as that allows.
void pair_values_with_texts(const ScaleOnFace& s, std::vector<FoundNumeral> texts, ScaleReading& reading) {
    std::vector<Reading>& values = reading.readings;
    const std::size_t n = values.size();
    if (n < 2) return;
    // The texts in clockwise order from the first value, in the turn that
    // begins halfway across the gap the scale leaves.
    const double gap = 360.0 - (values.back().turned - values.front().turned);
    auto along = [&](const FoundNumeral& f) {
        const double d = direction_between(s.centre, f.box.middle()) - values.front().direction;
        return std::fmod(d + gap / 2 + 720.0, 360.0) - gap / 2;
    };
    std::sort(texts.begin(), texts.end(),
              [&](const FoundNumeral& a, const FoundNumeral& b) { return along(a) < along(b); });
    const std::size_t m = texts.size();
    auto point = [&](std::size_t v, double radius) { return s.centre + heading(values[v].direction) * radius; };
    // The pairing at one radius: its cost, and the text of each value.
    auto pair_up = [&](double radius, std::vector<int>& text_of) {
        double closest = 1e9;
        for (std::size_t v = 1; v < n; ++v)
            closest = std::min(closest, length(point(v, radius) - point(v - 1, radius)));
        const double reach = 0.75 * closest;
        // Distances in that allowance, so that rings of every radius compare.
        auto distance = [&](std::size_t i, std::size_t j) {
            return length(texts[j].box.middle() - point(i, radius)) / reach;
        };
        std::vector<std::vector<double>> cost(n + 1, std::vector<double>(m + 1, 0.0));
        for (std::size_t i = 1; i <= n; ++i) cost[i][0] = cost[i - 1][0] + 1;
        for (std::size_t i = 1; i <= n; ++i)
            for (std::size_t j = 1; j <= m; ++j) {
                double best = std::min(cost[i][j - 1], cost[i - 1][j] + 1);
                if (distance(i - 1, j - 1) <= 1) best = std::min(best, cost[i - 1][j - 1] + distance(i - 1, j - 1));
                cost[i][j] = best;
            }
        text_of.assign(n, -1);
        for (std::size_t i = n, j = m; i > 0;) {
            if (j > 0 && cost[i][j] == cost[i][j - 1]) {
                --j;
            } else if (j > 0 && distance(i - 1, j - 1) <= 1 &&
                       cost[i][j] == cost[i - 1][j - 1] + distance(i - 1, j - 1)) {
                text_of[i - 1] = int(j - 1);
                --i, --j;
            } else {
                --i;
            }
        }
        return cost[n][m];
    };
    double best_cost = 1e18;
    std::vector<int> text_of;
    for (double radius = s.marks_in * 0.25; radius < s.marks_in; radius += 0.5) {
        std::vector<int> pairs;
        const double c = pair_up(radius, pairs);
        if (c < best_cost) best_cost = c, text_of = pairs;
    }
    for (std::size_t v = 0; v < n; ++v) {
        if (text_of.empty() || text_of[v] < 0) continue;
        Reading& r = values[v];
        r.numeral = texts[std::size_t(text_of[v])];
        const Vec2 mid = r.numeral->box.middle() - s.centre;
        r.radius = length(mid);
        r.off_degrees = std::remainder(direction_between({0, 0}, mid) - r.direction, 360.0);
        r.off_pixels = radians(r.off_degrees) * r.radius;
    }
}

// Reads every numbered scale of a face off its pixels.
std::vector<ScaleReading> read_numerals(const IndexedBitmap& face, const GaugeData& gauge,
                                        const NumberedFace& numbered) {
    std::vector<ScaleOnFace> scales;
    for (const NumberedScale& n : numbered.scales) {
        const Element& needle = gauge.needle(n.needle_bitmap, n.variable);
        ScaleOnFace s{.numbered = &n, .needle = &needle, .centre = pixel_centre(needle.position.x, needle.position.y)};
        for (const NonlinearityEntry& e : needle.calibration)
            s.reach = std::max(s.reach, length(pixel_centre(e.x, e.y) - s.centre) + 6);
        scales.push_back(s);
    }
    const std::vector<Component> marked = components(face, is_marked);
    std::vector<int> piece_of(face.indices.size(), -1);
    for (std::size_t i = 0; i < marked.size(); ++i)
        for (const auto& [x, y] : marked[i].pixels) piece_of[std::size_t(y) * face.width + x] = int(i);
    for (ScaleOnFace& s : scales) s.marks_in = marks_inner_radius(face, s, marked, piece_of);

    // Each stroke of ink belongs to the smallest scale whose reach holds it,
    // and can be a numeral's only if it lies wholly inside that scale's marks.
    std::vector<std::vector<Box>> strokes(scales.size());
    for (const Component& c : components(face, is_ink)) {
        if (c.pixels.size() < 6 || std::max(c.box.width(), c.box.height()) > 40) continue;
        std::optional<std::size_t> owner;
        for (std::size_t i = 0; i < scales.size(); ++i)
            if (length(c.box.middle() - scales[i].centre) < scales[i].reach &&
                (!owner || scales[i].reach < scales[*owner].reach))
                owner = i;
        if (!owner) continue;
        const ScaleOnFace& s = scales[*owner];
        if (std::all_of(c.pixels.begin(), c.pixels.end(),
                        [&](const auto& p) { return distance_to(s, p.first, p.second) < s.marks_in - 1; }))
            strokes[*owner].push_back(c.box);
    }

    std::vector<ScaleReading> out;
    for (std::size_t i = 0; i < scales.size(); ++i) {
        const ScaleOnFace& s = scales[i];
        ScaleReading reading{.scale = scale_name(numbered.module, *s.numbered)};
        for (double v : s.numbered->values) {
            const double d =
                host::dial_direction(s.needle->calibration.data(), s.needle->calibration.size(), s.needle->position, v);
            reading.readings.push_back({.value = v, .direction = host::face_direction(d), .turned = d});
        }
        pair_values_with_texts(s, joined_into_texts(strokes[i]), reading);
        out.push_back(std::move(reading));
    }
    return out;
}

std::string value_text(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// What is wrong with the numerals of one face, a line each.
std::vector<std::string> centring_faults(const std::vector<ScaleReading>& scales) {
    // A degree, or a pixel where a degree is less (the small dials).
    constexpr double degree = 1.0, pixel = 1.0;
    // The middles of a ring's numerals, each measured to half a pixel either
    // way, lie within a pixel and a half of one another from the centre.
    constexpr double radius_spread = 1.5;
    std::vector<std::string> faults;
    for (const ScaleReading& s : scales) {
        double nearest = 1e9, farthest = 0;
        for (const Reading& r : s.readings) {
            char text[200];
            if (!r.numeral) {
                std::snprintf(text, sizeof text, "%s: no numeral %s found inside the marks at %.1f degrees",
                              s.scale.c_str(), value_text(r.value).c_str(), r.direction);
                faults.push_back(text);
                continue;
            }
            nearest = std::min(nearest, r.radius), farthest = std::max(farthest, r.radius);
            if (std::abs(r.off_degrees) > degree && std::abs(r.off_pixels) > pixel) {
                std::snprintf(text, sizeof text,
                              "%s: numeral %s stands %+.2f degrees (%+.2f px) from its mark, %.1f px out",
                              s.scale.c_str(), value_text(r.value).c_str(), r.off_degrees, r.off_pixels, r.radius);
                faults.push_back(text);
            }
        }
        if (farthest - nearest > radius_spread) {
            char text[160];
            std::snprintf(text, sizeof text, "%s: the numerals stand from %.1f to %.1f px out, not on one ring",
                          s.scale.c_str(), nearest, farthest);
            faults.push_back(text);
        }
    }
    return faults;
}

void PrintTo(const NumberedFace& f, std::ostream* os) { *os << f.module; }

class NumeralCentring : public ::testing::TestWithParam<NumberedFace> {};

TEST_P(NumeralCentring, EveryNumeralIsCentredOnItsMark) {
    const NumberedFace& numbered = GetParam();
    const LoadedGauge gauge = load_gauge(numbered.module);
    ASSERT_TRUE(gauge.bitmaps.contains(numbered.face_bitmap));
    const std::vector<ScaleReading> scales =
        read_numerals(gauge.bitmaps.at(numbered.face_bitmap), gauge.data, numbered);
    for (const std::string& fault : centring_faults(scales)) ADD_FAILURE() << fault;
    // The worst of each scale, for the record.
    for (const ScaleReading& s : scales) {
        const Reading* worst = nullptr;
        for (const Reading& r : s.readings)
            if (r.numeral && (!worst || std::abs(r.off_degrees) > std::abs(worst->off_degrees))) worst = &r;
        if (worst)
            std::printf("%s: worst numeral %s, %+.2f degrees (%+.2f px) from its mark\n", s.scale.c_str(),
                        value_text(worst->value).c_str(), worst->off_degrees, worst->off_pixels);
    }
}

INSTANTIATE_TEST_SUITE_P(Numbered, NumeralCentring, ::testing::ValuesIn(faces),
                         [](const auto& info) { return std::string(info.param.module); });

std::vector<std::byte> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> chars{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::byte> out(chars.size());
    std::transform(chars.begin(), chars.end(), out.begin(), [](char c) { return std::byte(c); });
    return out;
}

// The airspeed face as it once was drawn, each numeral beside its mark
// (counterclockwise of it, clear of the needle pointing there): every
// numeral is found, and every one is told as off its mark.
TEST(NumeralCentringCheck, FindsNumeralsStandingBesideTheirMarks) {
    const LoadedGauge gauge = load_gauge("Wesk_ASI");
    ASSERT_FALSE(gauge.data.elements.empty());
    const std::vector<std::byte> file = file_bytes(WESK_ART_FIXTURES "/asi_face_numerals_beside_marks.bmp");
    host::BmpError error{};
    const auto bitmap = host::read_bmp_file(file, error);
    ASSERT_TRUE(bitmap) << host::describe(error);
    const NumberedFace& asi = faces[6];
    ASSERT_STREQ(asi.module, "Wesk_ASI");
    const std::vector<ScaleReading> scales = read_numerals(from_host(*bitmap), gauge.data, asi);
    ASSERT_EQ(scales.size(), 1u);
    for (const Reading& r : scales[0].readings) {
        ASSERT_TRUE(r.numeral) << "numeral " << r.value << " not found";
        // Counterclockwise of the mark, by 3.5 px and half the numeral's
        // box at least.
        EXPECT_LT(r.off_pixels, -5.0) << "numeral " << r.value;
    }
    EXPECT_GE(centring_faults(scales).size(), scales[0].readings.size());
}

}  // namespace
}  // namespace wesk::art::test
