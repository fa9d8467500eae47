/*
 * Gauge pictures are obtained by running the real host on a module: frame_of sets up an aircraft
 * and a panel, lets the gauge settle, and copies the drawn image into a Picture. compose_preview
 * does this twice per frame, at full and at panel size, and lays the results out in two rows.
 * bitmap_sheet bypasses the host and enlarges the indexed bitmaps directly. Every frame starts
 * from a new aircraft and panel, so nothing carries over from one frame to the next.
 */
#include "tools/artgen/preview.h"

#include <cmath>
#include <optional>
#include <stdexcept>

#include "host/aircraft.h"
#include "host/module_view_of.h"
#include "host/panel_host.h"
#include "stb/stb_image_write.h"

namespace wesk::art {

namespace {

// Enough updates for the slowest mover, the flaps lever over its whole travel.
constexpr int updates_per_frame = 100;

// The gauge drawn by the host at `width` (0: its own size), the height
// following its background's shape as on a panel.
Picture frame_of(const host::LoadedModule& module, const std::map<std::uint32_t, std::vector<std::byte>>& dibs,
                 const PreviewFrame& frame, int width) {
    host::ModuleView view = host::view_of(module);
    // The module's own bitmaps are replaced by the fresh ones. The spans point into dibs, which
    // must stay alive and unchanged while the panel uses the view; an unknown id yields an empty
    // span.
    view.bitmap = [&dibs](std::uint32_t id) -> std::span<const std::byte> {
        const auto found = dibs.find(id);
        return found == dibs.end() ? std::span<const std::byte>{} : std::span<const std::byte>(found->second);
    };
    host::Aircraft aircraft;
    for (const VariableSetting& v : frame)
        if (!aircraft.set(v.id, v.value))
            throw std::runtime_error(module.path() + ": the aircraft keeps no variable " + std::to_string(v.id));
    host::ModuleProblem problem;
    // The panel is sized by the first frame's gauge: take the background's size.
    std::optional<host::PanelSize> size;
    {
        // The size is read through the replaced lookup, so it follows the freshly drawn
        // background. A 300 by 240 background at width 100 gives a height of 80, rounded and not
        // cut off.
        host::BmpError error{};
        const auto root = host::read_dib(view.bitmap(module.linkage()->gauges[0]->root_list[0]->resource_id), error);
        if (!root) throw std::runtime_error(module.path() + ": " + std::string(host::describe(error)));
        size = width > 0
                   ? host::PanelSize{width, static_cast<int>(std::lround(double(root->height) * width / root->width))}
                   : host::PanelSize{root->width, root->height};
    }
    // The order matters: the module is added to the panel before install, and the updates run
    // before the one draw so that the image shows the needles at rest.
    host::Panel panel(aircraft, *size);
    panel.set_background(host::Rgba{0, 0, 0, 255});
    if (!panel.add(view, {.x = 0, .y = 0, .width = size->width, .height = size->height}, problem))
        throw std::runtime_error(module.path() + ": the host refuses the module");
    std::vector<host::ModuleProblem> problems;
    panel.install(problems);
    for (int i = 0; i < updates_per_frame; ++i) panel.update();
    const host::Image& image = panel.draw();
    Picture out{.width = image.width, .height = image.height};
    out.pixels.reserve(image.pixels.size());
    for (host::Pixel p : image.pixels) {
        const host::Rgba c = host::unpack(p);
        out.pixels.push_back({c.r, c.g, c.b});
    }
    return out;
}

}  // namespace

// At least one frame is needed, because the layout takes its measurements from the first. All
// frames show the same background and so share one size.
Picture compose_preview(const host::LoadedModule& module, const std::map<std::uint32_t, std::vector<std::byte>>& dibs,
                        const std::vector<PreviewFrame>& frames, int panel_width) {
    std::vector<Picture> full, small;
    for (const PreviewFrame& f : frames) {
        full.push_back(frame_of(module, dibs, f, 0));
        // The full picture is pushed first because its width decides the fallback: a gauge 301
        // wide is shown at 150.
        small.push_back(frame_of(module, dibs, f, panel_width > 0 ? panel_width : full.back().width / 2));
    }
    const int w = full.front().width, h = full.front().height, gap = 8;
    const int sh = small.front().height;
    // There are gaps between frames but none after the last: three frames 300 wide take 3 * 308 -
    // 8 = 916 pixels.
    Picture out{.width = static_cast<int>(frames.size()) * (w + gap) - gap, .height = h + gap + sh};
    out.pixels.assign(static_cast<std::size_t>(out.width) * out.height, Rgb8{});
    for (std::size_t f = 0; f < full.size(); ++f) {
        const int left = static_cast<int>(f) * (w + gap);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) out.at(left + x, y) = full[f].at(x, y);
        // A panel size wider than the full bitmap is clipped to the frame's column, so it can't
        // run into its neighbour or past the picture's edge.
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < small[f].width && x < w; ++x) out.at(left + x, h + gap + y) = small[f].at(x, y);
    }
    return out;
}

Picture bitmap_sheet(const std::map<std::uint32_t, IndexedBitmap>& bitmaps, int zoom) {
    constexpr int gap = 6;
    // Needles and levers are small: enlarge them further.
    auto zoom_of = [&](const IndexedBitmap& b) { return std::min(b.width, b.height) < 64 ? zoom * 3 : zoom; };
    int width = 0, height = 0;
    for (const auto& [id, b] : bitmaps)
        width += b.width * zoom_of(b) + gap, height = std::max(height, b.height * zoom_of(b));
    Picture out{.width = width,
                .height = height,
                .pixels = std::vector<Rgb8>(static_cast<std::size_t>(width) * height, Rgb8{30, 30, 30})};
    int left = 0;
    for (const auto& [id, b] : bitmaps) {
        const int zoom = zoom_of(b);
        for (int y = 0; y < b.height * zoom; ++y)
            for (int x = 0; x < b.width * zoom; ++x) {
                // Integer division repeats each source pixel zoom times in both directions.
                // Transparency is judged by index 0 and not by colour, so a black stored under
                // another index still shows as black.
                const int i = b.index(x / zoom, y / zoom);
                out.at(left + x, y) = i == 0 ? Rgb8{90, 30, 90} : b.palette[i];
            }
        left += b.width * zoom + gap;
    }
    return out;
}

bool write_png(const std::string& path, const Picture& picture) {
    // The row stride of width * 3 relies on Rgb8 being three packed bytes in red, green, blue
    // order.
    return stbi_write_png(path.c_str(), picture.width, picture.height, 3, picture.pixels.data(), picture.width * 3) !=
           0;
}

}  // namespace wesk::art
