/*
 * Builds a ready-to-run panel, either from one window of a panel configuration or from a single
 * gauge module. Both ways load and check the modules first, because their headers and background
 * pictures can supply missing sizes. Only then is the panel created and each gauge added, its
 * module passing to the ToolPanel; installing comes last, once every gauge is in place. A failure
 * before installing returns null with the reason in `error`, while problems from installing are
 * only printed as warnings.
 */
#include "tools/wesk-panel/panel_setup.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "host/bmp_reader.h"
#include "host/module_checks.h"
#include "host/module_view_of.h"
#include "host/panel_config.h"
#include "tools/wesk-panel/input_file.h"

namespace wesk::panel_tool {

namespace {

namespace fs = std::filesystem;

std::optional<host::IndexedBitmap> read_bitmap(const std::string& path, std::string& error) {
    const auto bytes = read_input_file(path, host::bmp_largest_file, error);
    if (!bytes) return std::nullopt;
    host::BmpError bmp_error = host::BmpError::none;
    auto bitmap = host::read_bmp_file(*bytes, bmp_error);
    if (!bitmap) error = path + ": " + std::string(host::describe(bmp_error));
    return bitmap;
}

// A panel background stretched to the panel's size, nearest pixel.
host::Image stretched(const host::IndexedBitmap& bitmap, host::PanelSize to) {
    host::Image picture(to.width, to.height);
    for (int y = 0; y < to.height; ++y) {
        for (int x = 0; x < to.width; ++x) {
            // Rounding down keeps the source column below bitmap.width: 100 columns stretched to
            // 250 put x = 249 on column 99. The product is taken in 64 bits because two large
            // sizes could overflow an int.
            const std::uint32_t c = bitmap.colour_at(static_cast<int>(std::int64_t{x} * bitmap.width / to.width),
                                                     static_cast<int>(std::int64_t{y} * bitmap.height / to.height));
            picture.at(x, y) = host::pack({.r = static_cast<std::uint8_t>(c >> 16),
                                           .g = static_cast<std::uint8_t>(c >> 8),
                                           .b = static_cast<std::uint8_t>(c),
                                           .a = 255});
        }
    }
    return picture;
}

// Loads and checks one module, so that its header and background are
// known before it gets its place.
struct Prepared {
    // Held by pointer, so the loaded module stays at one address while its Prepared moves into a
    // vector and the pointer later moves into the ToolPanel.
    std::unique_ptr<host::LoadedModule> module;
    host::CheckedGauge gauge;
};

std::optional<Prepared> prepare(const std::string& path, const std::string& gauge_name, std::string& error) {
    Prepared prepared;
    prepared.module = host::LoadedModule::open(path, error);
    if (!prepared.module) return std::nullopt;
    host::ModuleProblem problem;
    auto checked = host::check_module(host::view_of(*prepared.module), gauge_name, problem);
    if (!checked) {
        error = problem.message;
        return std::nullopt;
    }
    prepared.gauge = std::move(*checked);
    return prepared;
}

host::PanelSize background_of(const host::CheckedGauge& gauge) {
    // The first image of the first element counts as the background. The gauge must have at least
    // one element, since front() on an empty list is undefined; having no images is allowed, and
    // open_panel tests the width before dividing by it.
    const auto& images = gauge.elements.front().images;
    return images.empty() ? host::PanelSize{} : host::PanelSize{images.front().width, images.front().height};
}

// Problems found while installing (a broken mouse area list) leave the
// gauge running: they are warnings.
void install(ToolPanel& tool) {
    std::vector<host::ModuleProblem> problems;
    tool.panel->install(problems);
    for (const auto& problem : problems) std::fprintf(stderr, "wesk-panel: warning: %s\n", problem.message.c_str());
}

}  // namespace

std::optional<std::size_t> ToolPanel::gauge_of(const std::string& module_name) const {
    for (std::size_t i = 0; i < module_names.size(); ++i) {
        if (module_names[i] == module_name) return i;
    }
    return std::nullopt;
}

std::optional<std::string> read_text_file(const std::string& path, std::string& error) {
    return read_input_text(path, largest_text_file, error);
}

bool is_module_path(const std::string& path) {
    // The comparison is exact, case included, and takes all three endings on every platform,
    // though open_panel itself appends only module_extension.
    const auto extension = fs::path(path).extension().string();
    return extension == ".gau" || extension == ".so" || extension == ".dll";
}

std::unique_ptr<ToolPanel> open_panel(const PanelSource& source, std::string& error) {
    const auto text = read_text_file(source.panel_cfg, error);
    if (!text) return nullptr;
    const auto config = host::read_panel_config(*text, source.panel_cfg, error);
    if (!config) return nullptr;
    if (config->windows.empty()) {
        error = source.panel_cfg + ": no [WindowNN] section";
        return nullptr;
    }
    // Without a requested number the first window in the file is used; a requested one that is not
    // there comes back null and is reported below.
    const host::PanelWindow* window = source.window ? config->window(*source.window) : &config->windows.front();
    if (window == nullptr) {
        error = source.panel_cfg + ": no [Window" + (*source.window < 10 ? "0" : "") + std::to_string(*source.window) +
                "] section";
        return nullptr;
    }
    const auto at_line = [&](int line) { return source.panel_cfg + ":" + std::to_string(line) + ": "; };
    const fs::path panel_folder = fs::path(source.panel_cfg).parent_path();
    // Only the modules can come from another folder: the window's picture is still looked up from
    // the configuration's own.
    const fs::path module_folder = source.modules.empty() ? panel_folder : fs::path(source.modules);

    // Every gauge first: its header and background give the sizes a line leaves out.
    auto tool = std::make_unique<ToolPanel>();
    // `prepared`, `places` and window->gauges run in step: the loop adds one entry for each line
    // or gives up, and the adding loop further down uses one index for all three.
    std::vector<Prepared> prepared;
    std::vector<host::PanelRect> places;
    std::map<std::string, int> placed_at;
    int lowest = 0;
    for (const auto& line : window->gauges) {
        if (const auto seen = placed_at.find(line.module); seen != placed_at.end()) {
            error = at_line(line.line) + line.module + " is already on this window (line " +
                    std::to_string(seen->second) + "): one loaded module serves one gauge";
            return nullptr;
        }
        placed_at[line.module] = line.line;
        const std::string path = (module_folder / (line.module + module_extension)).string();
        auto one = prepare(path, line.gauge, error);
        if (!one) {
            error = at_line(line.line) + error;
            return nullptr;
        }
        const host::PanelSize own = background_of(one->gauge);
        const int width = line.width.value_or(static_cast<int>(one->gauge.header->size_mm));
        // Keeps the background's shape and rounds to the nearest pixel by adding half the divisor:
        // a 200 by 100 background at width 151 gives (15100 + 100) / 200 = 76. Without a
        // background the gauge is square.
        const int height = line.height.value_or(
            own.width > 0 ? static_cast<int>((std::int64_t{width} * own.height + own.width / 2) / own.width) : width);
        places.push_back({.x = line.x, .y = line.y, .width = width, .height = height});
        lowest = std::max(lowest, line.y + height);
        tool->module_names.push_back(line.module);
        prepared.push_back(std::move(*one));
    }

    // The window's size: size_mm, where it leaves the height out the
    // picture's shape, else the picture's own size, else the gauges' extent.
    std::optional<host::Image> background;
    std::optional<host::PanelSize> size;
    // A height of 0 stands for one left out, and is filled in below from the picture or from the
    // gauges.
    if (window->width) size = host::PanelSize{*window->width, window->height.value_or(0)};
    if (!window->file.empty()) {
        const auto bitmap = read_bitmap((panel_folder / window->file).string(), error);
        if (!bitmap) return nullptr;
        if (!size) size = host::PanelSize{bitmap->width, bitmap->height};
        if (size->height == 0) {
            // A 1024 by 768 picture in a window 640 wide gives 480. The division rounds down, so a
            // very flat picture could reach 0 without the lower limit of 1.
            size->height = std::max(1, static_cast<int>(std::int64_t{size->width} * bitmap->height / bitmap->width));
        }
        background = stretched(*bitmap, *size);
    }
    if (!size) {
        error = at_line(window->line) + "the window needs size_mm=width[,height] or a file= picture";
        return nullptr;
    }
    // Still 0 only when there is no picture. A window with no gauges leaves `lowest` at 0, hence
    // the minimum of 1.
    if (size->height == 0) size->height = std::max(lowest, 1);

    tool->panel = std::make_unique<host::Panel>(tool->aircraft, *size);
    if (background) {
        tool->panel->set_background(*background);
    } else {
        const auto c = window->background_color.value_or(std::array<std::uint8_t, 3>{0, 0, 0});
        tool->panel->set_background(host::Rgba{.r = c[0], .g = c[1], .b = c[2], .a = 255});
    }
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        host::ModuleProblem problem;
        if (!tool->panel->add(host::view_of(*prepared[i].module), places[i], problem, window->gauges[i].gauge)) {
            error = at_line(window->gauges[i].line) + problem.message;
            return nullptr;
        }
        // Ownership passes only after the gauge was added, and in the order of module_names, so
        // the index from gauge_of fits both lists.
        tool->modules.push_back(std::move(prepared[i].module));
    }
    install(*tool);
    return tool;
}

// No gauge name is given to the check, and the gauge keeps its background's own size, filling the
// panel exactly.
std::unique_ptr<ToolPanel> open_single_module(const std::string& module_path, std::string& error) {
    auto one = prepare(module_path, "", error);
    if (!one) return nullptr;
    const host::PanelSize own = background_of(one->gauge);
    auto tool = std::make_unique<ToolPanel>();
    tool->panel = std::make_unique<host::Panel>(tool->aircraft, own);
    tool->panel->set_background(host::Rgba{});  // transparent around the gauge
    host::ModuleProblem problem;
    if (!tool->panel->add(host::view_of(*one->module), {.x = 0, .y = 0, .width = own.width, .height = own.height},
                          problem)) {
        error = problem.message;
        return nullptr;
    }
    tool->modules.push_back(std::move(one->module));
    tool->module_names.push_back(fs::path(module_path).stem().string());
    install(*tool);
    return tool;
}

// `already_reported` belongs to the caller and carries over between calls: at 3 with five notices,
// the last two are printed and it becomes 5. This relies on the list only growing at its end.
void report_notices(const ToolPanel& tool, std::size_t& already_reported) {
    const auto& notices = tool.panel->notices();
    for (; already_reported < notices.size(); ++already_reported) {
        std::fprintf(stderr, "wesk-panel: note: %s\n", notices[already_reported].c_str());
    }
}

}  // namespace wesk::panel_tool
