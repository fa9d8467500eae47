// The shipped panel reads at night: every label and numeral, on the dials
// and on the selectors, stands at least 4.5:1 against its ground in the
// picture the host draws at night (the contrast of their luminances, each
// with 0.05 added for the light a screen reflects, as for text on screens),
// and the lit dials are dimmed for the dark, their white ink well under its
// day luminance. Each text is found where the gauge's art set it, scaled to
// the gauge's place on the panel as the host scales it; its ink is the
// panel pixels it covers most, its ground those round it that it leaves
// bare.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "host/module_view_of.h"
#include "host/panel_config.h"
#include "host/panel_host.h"
#include "host/raster.h"
#include "tests/art/art_test_support.h"
#include "tools/artgen/artwork.h"

namespace wesk::art::test {
namespace {

// The luminance of an sRGB colour, 0 to 1.
double luminance(host::Rgba c) {
    auto linear = [](std::uint8_t v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// A text of a gauge, where the panel shows it: how much of each panel pixel
// of its place its outline covers.
struct PlacedText {
    std::string gauge;
    std::string text;
    bool lit = false;          // drawn on a lit picture (a dial's face)
    host::PanelRect place;     // the gauge's
    std::vector<float> cover;  // place.width x place.height, 0 to 1
    float cover_at(int x, int y) const {
        if (x < 0 || y < 0 || x >= place.width || y >= place.height) return 0;
        return cover[std::size_t(y) * place.width + x];
    }
};

// The shipped panel as the host shows it, every gauge at its place.
struct ShownPanel {
    std::vector<LoadedGauge> gauges;
    host::Aircraft aircraft;
    std::unique_ptr<host::Panel> panel;
    std::vector<PlacedText> texts;
};

const GaugeArt& art_of(const std::string& module) {
    for (const GaugeArt* art : all_gauges())
        if (art->module == module) return *art;
    throw std::runtime_error(module + " has no art");
}

// The texts of one gauge's lettered bitmaps, each set alone and scaled to
// the gauge's place as the host scales its bitmaps.
void add_texts(const LoadedGauge& gauge, host::PanelRect place, std::vector<PlacedText>& out) {
    const GaugeArt& art = art_of(gauge.data.module);
    for (const Artwork& a : art.bitmaps) {
        std::vector<Lettering> letters;
        if (a.face) letters = lettering(a.face(gauge.data), gauge.data);
        if (a.lettering) letters = a.lettering(gauge.data);
        if (letters.empty()) continue;
        const IndexedBitmap& bitmap = gauge.bitmaps.at(a.resource_id);
        bool lit = false;
        for (const Element& e : gauge.data.elements)
            if (e.resource_id == a.resource_id) lit = (e.image_flags & host::image_flag_lit) != 0;
        for (const Lettering& l : letters) {
            Canvas canvas(bitmap.width, bitmap.height);
            canvas.fill(l.outline(), ink::white);
            const Picture picture = canvas.resolve();
            host::raster::Sprite sprite{.width = bitmap.width, .height = bitmap.height};
            for (const Rgb8 c : picture.pixels) sprite.pixels.push_back(0xFF000000u | c.r << 16 | c.r << 8 | c.r);
            const host::raster::Sprite shown = host::raster::resized(sprite, place.width, place.height);
            PlacedText t{.gauge = gauge.data.module, .text = l.text, .lit = lit, .place = place};
            for (const host::Pixel p : shown.pixels) t.cover.push_back(float(p & 0xFF) / ink::white.r);
            out.push_back(std::move(t));
        }
    }
}

// The shipped panel, its gauges added at their places; nothing drawn yet.
ShownPanel shipped_panel(const host::NightLight& night_light, double panel_lights) {
    ShownPanel shown;
    std::ifstream in(WESK_PANEL_CFG);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    const auto config = host::read_panel_config(text.str(), WESK_PANEL_CFG, error);
    if (!config || config->windows.empty()) {
        ADD_FAILURE() << "the shipped panel.cfg: " << error;
        return shown;
    }
    const host::PanelWindow& window = config->windows.front();
    shown.panel = std::make_unique<host::Panel>(shown.aircraft,
                                                host::PanelSize{window.width.value_or(0), window.height.value_or(0)});
    if (window.background_color)
        shown.panel->set_background(host::Rgba{(*window.background_color)[0], (*window.background_color)[1],
                                               (*window.background_color)[2], 255});
    shown.panel->set_night_light(night_light);
    shown.panel->set_panel_lights(panel_lights);
    // The texts are set once: their places do not change with the light.
    static std::vector<PlacedText> texts;
    const bool set_texts = texts.empty();
    shown.gauges.reserve(window.gauges.size());
    for (const host::PanelGauge& g : window.gauges) {
        shown.gauges.push_back(load_gauge(g.module));
        const LoadedGauge& gauge = shown.gauges.back();
        if (!gauge.module) return shown;
        host::ModuleProblem problem;
        const auto added = shown.panel->add(
            host::view_of(*gauge.module),
            {.x = g.x, .y = g.y, .width = g.width.value_or(0), .height = g.height.value_or(0)}, problem, g.gauge);
        if (!added) {
            ADD_FAILURE() << g.module << ": " << problem.message;
            return shown;
        }
        if (set_texts) add_texts(gauge, shown.panel->place(*added), texts);
    }
    shown.texts = texts;
    std::vector<host::ModuleProblem> problems;
    shown.panel->install(problems);
    for (int i = 0; i < 100; ++i) shown.panel->update();
    return shown;
}

// How a text reads in a picture of the panel.
struct Reading {
    double ink = 0;     // the median luminance of the pixels it covers most
    double ground = 0;  // and of those round it that it leaves bare
    double contrast() const { return test::contrast(ink, ground); }
};

Reading read_text(const host::Image& picture, const PlacedText& t) {
    float most = 0;
    for (float c : t.cover) most = std::max(most, c);
    int x0 = t.place.width, y0 = t.place.height, x1 = -1, y1 = -1;
    for (int y = 0; y < t.place.height; ++y)
        for (int x = 0; x < t.place.width; ++x)
            if (t.cover_at(x, y) > 0)
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    std::vector<double> ink, ground;
    constexpr int margin = 3;
    for (int y = y0 - margin; y <= y1 + margin; ++y)
        for (int x = x0 - margin; x <= x1 + margin; ++x) {
            const int px = t.place.x + x, py = t.place.y + y;
            if (px < 0 || py < 0 || px >= picture.width || py >= picture.height) continue;
            const double l = luminance(picture.rgba(px, py));
            if (t.cover_at(x, y) >= 0.7f * most) {
                ink.push_back(l);
                continue;
            }
            bool bare = true;
            for (int dy = -1; dy <= 1 && bare; ++dy)
                for (int dx = -1; dx <= 1 && bare; ++dx) bare = t.cover_at(x + dx, y + dy) == 0;
            if (bare) ground.push_back(l);
        }
    return {.ink = median(ink), .ground = median(ground)};
}

// The texts of `panel` that read under 4.5:1 at night, a line each.
std::vector<std::string> unreadable_at_night(ShownPanel& shown, bool print) {
    shown.panel->set_night(false);
    const host::Image day = shown.panel->draw();
    shown.panel->set_night(true);
    const host::Image& night = shown.panel->draw();
    std::vector<std::string> faults;
    for (const PlacedText& t : shown.texts) {
        const Reading by_day = read_text(day, t), at_night = read_text(night, t);
        char text[200];
        std::snprintf(text, sizeof text, "%s \"%s\"%s: %.1f:1 by day, %.1f:1 at night", t.gauge.c_str(), t.text.c_str(),
                      t.lit ? " (lit)" : "", by_day.contrast(), at_night.contrast());
        if (print) std::printf("%s\n", text);
        if (at_night.contrast() < 4.5) faults.push_back(text);
    }
    return faults;
}

// The lit dials' white ink at night as a share of its day luminance: the
// median over every lit text's ink.
double lit_ink_at_night(ShownPanel& shown, double* day_luminance, double* night_luminance) {
    shown.panel->set_night(false);
    const host::Image day = shown.panel->draw();
    shown.panel->set_night(true);
    const host::Image& night = shown.panel->draw();
    std::vector<double> by_day, at_night;
    for (const PlacedText& t : shown.texts)
        if (t.lit) by_day.push_back(read_text(day, t).ink), at_night.push_back(read_text(night, t).ink);
    *day_luminance = median(by_day), *night_luminance = median(at_night);
    return *night_luminance / *day_luminance;
}

TEST(NightPanel, EveryLabelAndNumeralReadsAtNight) {
    ShownPanel shown = shipped_panel(host::default_night_light, host::lit_night_level);
    ASSERT_TRUE(shown.panel);
    ASSERT_GT(shown.texts.size(), 100u);
    for (const std::string& fault : unreadable_at_night(shown, true)) ADD_FAILURE() << fault;
}

// Lit for the dark, not at full day brightness: at most two thirds of the
// white ink's day luminance, and still well above the unlit panel's.
TEST(NightPanel, TheLitDialsAreDimmedForTheDark) {
    ShownPanel shown = shipped_panel(host::default_night_light, host::lit_night_level);
    ASSERT_TRUE(shown.panel);
    double day = 0, night = 0;
    const double share = lit_ink_at_night(shown, &day, &night);
    std::printf("the lit dials' white ink: luminance %.3f by day, %.3f at night (%.0f%%)\n", day, night, share * 100);
    EXPECT_LE(share, 2.0 / 3.0);
    EXPECT_GE(share, 0.3);
}

// The night as the host once drew it: everything unlit at 30 % of each
// channel, the dials at full day brightness. The selectors' labels go dark
// (the tank selector's were under 2.5:1) and the lit ink glares as by day:
// both must be found.
TEST(NightPanelCheck, FindsTheSelectorsDarkAndTheDialsGlaring) {
    ShownPanel shown = shipped_panel(host::NightLight{0.3, 0.3, 0.3}, 1.0);
    ASSERT_TRUE(shown.panel);
    const std::vector<std::string> faults = unreadable_at_night(shown, false);
    for (const char* label : {"\"CENTRE\"", "\"OFF\"", "\"FLAPS\"", "\"FLAP SELECTOR DOWN FOR TAKEOFF\""})
        EXPECT_TRUE(std::any_of(faults.begin(), faults.end(),
                                [&](const std::string& f) { return f.find(label) != std::string::npos; }))
            << label << " not found unreadable";
    double day = 0, night = 0;
    EXPECT_GT(lit_ink_at_night(shown, &day, &night), 0.95);
}

}  // namespace
}  // namespace wesk::art::test
