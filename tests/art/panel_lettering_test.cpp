// Every numeral and caption stands at least 7 pixels high where the shipped
// panel shows it, measured on the host's own scaling of each text.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/art/art_test_support.h"
#include "tools/artgen/artwork.h"
#include "tools/artgen/lettering_size.h"

namespace wesk::art::test {
namespace {

const GaugeArt& art_of(const std::string& module) {
    for (const GaugeArt* art : all_gauges())
        if (art->module == module) return *art;
    throw std::runtime_error(module + " has no art");
}

std::vector<LetteringSize> measured(const std::string& module, int panel_width) {
    const LoadedGauge gauge = load_gauge(module);
    if (gauge.data.elements.empty()) return {};
    const double scale = double(panel_width) / gauge.bitmaps.at(gauge.data.elements.front().resource_id).width;
    return measure_lettering(art_of(module), gauge.data, gauge.bitmaps, scale);
}

TEST(PanelLettering, EveryNumeralAndCaptionOfTheShippedPanelIsAtLeastSevenPixelsHigh) {
    const std::map<std::string, int> widths = panel_widths(WESK_PANEL_CFG);
    for (const std::string& module : gauges_with_art()) {
        ASSERT_TRUE(widths.contains(module)) << module << " is not on the shipped panel";
        const std::vector<LetteringSize> sizes = measured(module, widths.at(module));
        EXPECT_FALSE(sizes.empty()) << module << ": no lettering found";
        for (const LetteringSize& l : sizes)
            EXPECT_GE(l.rows, 7) << module << " \"" << l.text << "\", set " << l.cap_height << " px high, drawn at "
                                 << l.scale << " of its size";
    }
}

// The measure follows the size a text is drawn at: the panel as it was
// once laid out showed these gauges too small to read.
struct TooSmall {
    const char* module;
    int panel_width;
    const char* text;  // one that must measure under 7 rows there
};

const TooSmall too_small[] = {
    {"Wesk_Fuel_Qty", 110, "FUEL"},
    {"Wesk_RPM", 150, "5"},
    {"Wesk_OAT", 100, "°C"},
    {"Wesk_TIT", 150, "TURBINE"},
};

TEST(PanelLettering, TheMeasureFindsLetteringDrawnTooSmall) {
    for (const TooSmall& c : too_small) {
        const std::vector<LetteringSize> sizes = measured(c.module, c.panel_width);
        const auto found =
            std::find_if(sizes.begin(), sizes.end(), [&](const LetteringSize& l) { return l.text == c.text; });
        ASSERT_NE(found, sizes.end()) << c.module << " has no lettering \"" << c.text << "\"";
        EXPECT_LT(found->rows, 7) << c.module << " \"" << c.text << "\" at " << c.panel_width << " px";
        // And about as many rows as its cap height scaled: not a count of
        // something else.
        EXPECT_NEAR(found->rows, found->cap_height * found->scale, 1.5) << c.module << " \"" << c.text << "\"";
    }
}

}  // namespace
}  // namespace wesk::art::test
