/*
 * Measures how many pixel rows a gauge's lettering fills once the gauge is scaled. Each text is
 * drawn alone on a canvas of its bitmap's size, resized by the host's own code, and its bright
 * rows are counted. The scale comes from the caller; panel_widths separately reads the configured
 * gauge widths.
 */
#include "tools/artgen/lettering_size.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "host/panel_config.h"
#include "host/raster.h"

namespace wesk::art {

namespace {

int measured_rows(const Lettering& lettering, int width, int height, double scale) {
    Lettering upright = lettering;
    // Turned or curved text would spread over more rows than its letters are high, so it is
    // measured straight.
    upright.rotation = 0;
    upright.arc.reset();
    Canvas canvas(width, height);
    canvas.fill(upright.outline(), ink::white);
    const Picture picture = canvas.resolve();
    host::raster::Sprite sprite{.width = width, .height = height};
    sprite.pixels.reserve(picture.pixels.size());
    // The ink is nearly grey, so red alone serves as brightness; the low byte is read back below.
    for (const Rgb8 c : picture.pixels) sprite.pixels.push_back(0xFF000000u | c.r << 16 | c.r << 8 | c.r);
    const int w = static_cast<int>(std::lround(width * scale)), h = static_cast<int>(std::lround(height * scale));
    const host::raster::Sprite small = host::raster::resized(sprite, w, h);
    std::vector<int> row_peak(static_cast<std::size_t>(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            row_peak[static_cast<std::size_t>(y)] =
                std::max(row_peak[static_cast<std::size_t>(y)], int(small.pixels[std::size_t(y) * w + x] & 0xFF));
    const int peak = *std::max_element(row_peak.begin(), row_peak.end());
    // Without this, every row would pass the test below, as 0 >= 0.
    if (peak == 0) return 0;
    // Rows under half the peak count as blur: with a peak of 200, a row at 100 counts and one at
    // 99 does not.
    return static_cast<int>(std::count_if(row_peak.begin(), row_peak.end(), [&](int v) { return 2 * v >= peak; }));
}

}  // namespace

std::vector<LetteringSize> measure_lettering(const GaugeArt& art, const GaugeData& data,
                                             const std::map<std::uint32_t, IndexedBitmap>& bitmaps, double scale) {
    std::vector<LetteringSize> out;
    for (const Artwork& a : art.bitmaps) {
        std::vector<Lettering> letters;
        if (a.face) letters = lettering(a.face(data), data);
        // An artwork's own lettering replaces the face's rather than adding to it.
        if (a.lettering) letters = a.lettering(data);
        if (letters.empty()) continue;
        const IndexedBitmap& bitmap = bitmaps.at(a.resource_id);
        for (const Lettering& l : letters)
            out.push_back({.resource_id = a.resource_id,
                           .text = l.text,
                           .cap_height = l.cap_height,
                           .scale = scale,
                           .rows = measured_rows(l, bitmap.width, bitmap.height, scale)});
    }
    return out;
}

std::map<std::string, int> panel_widths(const std::string& panel_cfg) {
    std::ifstream in(panel_cfg);
    if (!in) throw std::runtime_error(panel_cfg + ": cannot read");
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    const auto config = host::read_panel_config(text.str(), panel_cfg, error);
    if (!config) throw std::runtime_error(error);
    if (config->windows.empty()) throw std::runtime_error(panel_cfg + ": no window");
    std::map<std::string, int> widths;
    // Only the first window counts. Gauges without a width are left out, and a module listed twice
    // keeps its last width.
    for (const host::PanelGauge& g : config->windows.front().gauges)
        if (g.width) widths[g.module] = *g.width;
    return widths;
}

}  // namespace wesk::art
