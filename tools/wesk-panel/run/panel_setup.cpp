#include "tools/wesk-panel/run/panel_setup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <unordered_map>

#include "host/background_bmp.h"
#include "host/file_path.h"
#include "host/module_checks.h"
#include "host/module_view_of.h"
#include "host/panel_config.h"
#include "host/raster.h"
#include "host/text_fields.h"
#include "tools/wesk-panel/io/console_text.h"
#include "tools/wesk-panel/io/input_file.h"
#if defined(__EMSCRIPTEN__)
#include "frame/linked_module.h"
#endif

namespace wesk::panel_tool {

namespace {

namespace fs = std::filesystem;
using host::PanelProblem;
using Severity = PanelProblem::Severity;

using host::text::lower;

// Finds files under a folder the way the simulator's platform does: names
// match without regard to case. Each folder is listed once.
class CaseFreeFinder {
public:
    // The path of `steps` below `folder`, or nothing.
    std::optional<fs::path> find(const fs::path& folder, const std::vector<std::string_view>& steps) {
        fs::path at = folder;
        for (const auto step : steps) {
            std::error_code ec;
            fs::path exact = at / file_path(step);
            if (fs::exists(exact, ec)) {
                at = std::move(exact);
                continue;
            }
            const auto& names = listing(at);
            const auto found = names.find(lower(step));
            if (found == names.end()) return std::nullopt;
            at /= found->second;
        }
        return at;
    }

private:
    const std::unordered_map<std::string, fs::path>& listing(const fs::path& folder) {
        const std::string key = folder.string();
        if (const auto seen = listings_.find(key); seen != listings_.end()) return seen->second;
        auto& names = listings_[key];
        std::error_code ec;
        for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
             it.increment(ec)) {
            const fs::path name = it->path().filename();
            names.emplace(lower(name.string()), name);
        }
        return names;
    }

    std::unordered_map<std::string, std::unordered_map<std::string, fs::path>> listings_;
};

std::optional<host::ColourBitmap> read_bitmap(const std::string& path, std::string& error) {
    const auto bytes = read_input_file(path, host::background_largest_file, error);
    if (!bytes) return std::nullopt;
    host::BackgroundError bmp_error = host::BackgroundError::none;
    auto bitmap = host::read_background_bmp(*bytes, bmp_error);
    if (!bitmap) error = path + ": " + std::string(host::describe(bmp_error));
    return bitmap;
}

// The steps of a path as a panel.cfg writes it, either separator.
std::vector<std::string_view> path_steps(std::string_view path) {
    std::vector<std::string_view> out;
    for (std::string_view rest = path; !rest.empty();) {
        const auto end = rest.find_first_of("/\\");
        const auto step = rest.substr(0, end);
        if (!step.empty() && step != ".") out.push_back(step);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return out;
}

// The picture a window's `key`= names, looked for below the panel.cfg's
// folder; or nothing, with why in `why`.
std::optional<host::ColourBitmap> read_picture(const char* key, const std::string& file, const fs::path& panel_folder,
                                               CaseFreeFinder& finder, std::string& why) {
    // A picture outside the panel's folder is not opened.
    if (!host::stays_inside(file)) {
        why = std::string(key) + "=" + file + " leaves the panel.cfg's folder and is not read";
        return std::nullopt;
    }
    const auto path = finder.find(panel_folder, path_steps(file));
    if (!path) {
        why = (panel_folder / file_path(file)).string() + ": not found";
        return std::nullopt;
    }
    return read_bitmap(path->string(), why);
}

struct Background {
    host::ColourBitmap bitmap;
    int line = 0;                  // of the key that names it
    bool high_resolution = false;  // file_1024='s picture
};

// A window's background: its file_1024= picture, which the simulator shows
// on every screen of 1024 pixels across or more (every screen of today),
// else its file=. A picture that cannot be read is told at its line, with
// what is drawn instead: the other picture, or the window's colour.
std::optional<Background> read_background(const host::PanelWindow& window, const fs::path& panel_folder,
                                          CaseFreeFinder& finder, std::vector<PanelProblem>& problems) {
    struct Named {
        const char* key;
        const std::string& file;
        int line;
    };
    std::vector<Named> pictures;
    if (!window.file_1024.empty()) pictures.push_back({"file_1024", window.file_1024, window.file_1024_line});
    if (!window.file.empty()) pictures.push_back({"file", window.file, window.file_line});
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const Named& picture = pictures[i];
        std::string why;
        if (auto bitmap = read_picture(picture.key, picture.file, panel_folder, finder, why)) {
            return Background{.bitmap = std::move(*bitmap),
                              .line = picture.line,
                              .high_resolution = &picture.file == &window.file_1024};
        }
        const std::string instead =
            i + 1 < pictures.size() ? std::string("the window's ") + pictures[i + 1].key + "= picture is tried instead"
                                    : "the window is drawn in its background colour";
        problems.push_back({.severity = PanelProblem::Severity::warning,
                            .line = picture.line,
                            .message = host::text::shown(why) + ": " + instead});
    }
    return std::nullopt;
}

// A panel background stretched to the panel's size, nearest pixel.
host::Image stretched(const host::ColourBitmap& bitmap, host::PanelSize to) {
    host::Image picture(to.width, to.height);
    for (int y = 0; y < to.height; ++y) {
        for (int x = 0; x < to.width; ++x) {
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

// The panel's background in panel.cfg pixels as the panel draws it
// (`to`): at a whole scale each pixel a block of scale x scale; else
// resampled as the gauges' bitmaps are, averaged where it shrinks.
host::Image enlarged(const host::Image& picture, host::PanelSize to) {
    if (to.width == picture.width && to.height == picture.height) return picture;
    host::Image out(to.width, to.height);
    if (to.width % picture.width == 0 && to.height % picture.height == 0 &&
        to.width / picture.width == to.height / picture.height) {
        const int scale = to.width / picture.width;
        for (int y = 0; y < out.height; ++y) {
            for (int x = 0; x < out.width; ++x) out.at(x, y) = picture.at(x / scale, y / scale);
        }
        return out;
    }
    const host::raster::Sprite sprite{.width = picture.width, .height = picture.height, .pixels = picture.pixels};
    out.pixels = host::raster::resized(sprite, to.width, to.height).pixels;
    return out;
}

// Set once a module's load was taken back after a fault: the library is
// left half loaded, and its clean-up code must not run.
bool load_abandoned = false;

// Loads and checks one module, so that its header and background are
// known before it gets its place.
struct Prepared {
    std::unique_ptr<host::LoadedModule> module;
    host::CheckedGauge gauge;
};

// Why a module was not prepared: a check refused it (which), or its file
// was damaged.
struct Unprepared {
    host::ModuleCheck check = host::ModuleCheck::passed;
    bool damaged = false;  // its file
    bool crashed = false;  // the system's loader, or its start-up code, while it loaded
};

// On a panel (`on_panel`) a fault while the system loads the module is
// taken back: the module is damaged, the rest of the panel is drawn.
std::optional<Prepared> prepare(const std::string& path, const std::string& gauge_name, std::string& error,
                                bool on_panel, Unprepared* why = nullptr) {
    // The module file is one of the command's inputs: no output may be
    // written over it, whether it loads or not.
    note_input(path);
    Prepared prepared;
    host::LoadRefusal refusal = host::LoadRefusal::cannot_load;
    prepared.module = host::LoadedModule::open(path, error, &refusal, on_panel);
    if (!prepared.module) {
        if (why != nullptr) {
            why->damaged = refusal == host::LoadRefusal::damaged;
            why->crashed = refusal == host::LoadRefusal::load_fault;
        }
        if (refusal == host::LoadRefusal::load_fault) load_abandoned = true;
        return std::nullopt;
    }
    host::ModuleProblem problem;
    auto checked = host::check_module(host::view_of(*prepared.module), gauge_name, problem);
    if (!checked) {
        error = problem.message;
        if (why != nullptr) why->check = problem.check;
        return std::nullopt;
    }
    prepared.gauge = std::move(*checked);
    return prepared;
}

host::PanelSize background_of(const host::CheckedGauge& gauge) {
    const auto& images = gauge.elements.front().images;
    return images.empty() ? host::PanelSize{} : host::PanelSize{images.front().width, images.front().height};
}

// Problems found while installing (a broken mouse area list) leave the
// gauge running: they are warnings.
void install(ToolPanel& tool) {
    std::vector<host::ModuleProblem> problems;
    tool.panel->install(problems);
    for (const auto& problem : problems) print_text(stderr, "wesk-panel: warning: %s\n", problem.message.c_str());
}

// The module file of the other build, which this one cannot load.
#if defined(_WIN32)
constexpr const char* other_extension = ".so";
constexpr const char* other_build = "a native module: wesk-panel.exe loads the Win32 .gau files";
#else
constexpr const char* other_extension = ".gau";
constexpr const char* other_build =
    "a Win32 module: this native build loads .so files; wesk-panel.exe draws .gau files";
#endif

std::string window_name(int number) {
    return "[Window" + std::string(number < 10 ? "0" : "") + std::to_string(number) + "]";
}

}  // namespace

namespace {
// Modules whose code faulted: never unloaded (that would run their code).
std::vector<std::unique_ptr<host::LoadedModule>>& kept_loaded() {
    static auto* kept = new std::vector<std::unique_ptr<host::LoadedModule>>;
    return *kept;
}
}  // namespace

bool modules_left_loaded() { return !kept_loaded().empty() || load_abandoned; }

const host::Image* draw_taking_faults(ToolPanel& tool, std::string& error) {
    for (;;) {
        const std::size_t before = tool.panel->faults().size();
        const host::Image& picture = tool.panel->draw();
        if (tool.panel->faults().size() == before) return &picture;
        // A gauge that crashed while it drew: drawn again without it.
        if (!tool.take_faults(error)) return nullptr;
    }
}

bool shut_down_taking_faults(ToolPanel& tool, std::string& error) {
    if (!tool.panel) return true;
    tool.panel->shut_down();
    return tool.take_faults(error);
}

bool ToolPanel::take_faults(std::string& error) {
    if (!panel) return true;
    const auto& faults = panel->faults();
    if (faults_told == faults.size()) return true;
    for (; faults_told < faults.size(); ++faults_told) {
        const auto& fault = panel->faults()[faults_told];
        if (fault.gauge < modules.size() && modules[fault.gauge])
            kept_loaded().push_back(std::move(modules[fault.gauge]));
        const Placeholder& line = gauge_lines.at(fault.gauge);
        const std::string what = std::string(panel->module_file(fault.gauge)) + ": gauge " +
                                 std::string(panel->gauge_name(fault.gauge)) + " " + fault.what + " in " +
                                 fault.routine;
        // In kill or module_deinit the picture is drawn already.
        const bool at_end = fault.routine == "kill" || fault.routine == "module_deinit";
        if (strict) {
            error = panel_cfg + ":" + std::to_string(line.line) + ": " + host::text::shown(what) +
                    (at_end ? " (--strict; without it a warning, the picture drawn)"
                            : " (--strict; without it the gauge is drawn as a placeholder)");
            return false;
        }
        print_text(stderr, "wesk-panel: %s:%d: warning: %s: %s\n", panel_cfg.c_str(), line.line,
                   host::text::shown(what).c_str(),
                   at_end ? "its module is not called again"
                          : "drawn as a placeholder from then on, its module not called again");
        if (at_end) continue;
        Placeholder box = line;
        box.why = "crashed";
        placeholders.push_back(box);
        if (!background) background = host::Image(cfg_size.width, cfg_size.height, host::pack(colour));
        draw_placeholder(*background, box);
    }
    // Faults only as the panel shut down leave nothing more to draw.
    if (background) panel->set_background(enlarged(*background, {panel->picture().width, panel->picture().height}));
    return true;
}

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
    const auto extension = lower(file_path(path).extension().string());
    return extension == ".gau" || extension == ".so" || extension == ".dll";
}

namespace {

// The panel.cfg an alias names: under the folder of all aircraft (the one
// above the aircraft's own, which holds the panel folder), the alias's
// folder, names matched without regard to case. Nothing if it is not there
// or the alias leaves that folder.
std::optional<fs::path> aliased_panel(const std::string& panel_cfg, const std::string& alias, std::string& why) {
    if (!host::stays_inside(alias)) {
        why = "alias=" + host::text::shown(alias) + " leaves the folder of the aircraft and is not followed";
        return std::nullopt;
    }
    std::error_code ec;
    const fs::path all_aircraft = fs::absolute(file_path(panel_cfg), ec).parent_path().parent_path().parent_path();
    auto steps = path_steps(alias);
    steps.push_back("panel.cfg");
    CaseFreeFinder finder;
    auto found = finder.find(all_aircraft, steps);
    if (!found) {
        why = "alias=" + host::text::shown(alias) + ": no panel.cfg in " +
              host::text::shown((all_aircraft / file_path(alias)).string());
    }
    return found;
}

// How many aliases are followed from one panel.cfg to the one drawn.
constexpr int longest_alias_chain = 8;

std::unique_ptr<ToolPanel> open_panel_from(const PanelSource& source, std::string& error, int aliases_followed);

}  // namespace

std::unique_ptr<ToolPanel> open_panel(const PanelSource& source, std::string& error) {
    return open_panel_from(source, error, 0);
}

namespace {

// A gauge line read so far: its place on the panel and its module, loaded
// and checked.
struct Placed {
    std::size_t line_index;
    host::PanelRect place;
    Prepared prepared;
};

// Gauges drawn as placeholders for one reason, told once: by module, as
// the first line writes it.
struct Missing {
    int line = 0;
    int count = 0;
    std::string why;
};

// Opening one panel.cfg, step by step: its window chosen, every gauge
// loaded and placed (or drawn as a placeholder), the window's size, then
// the host panel made and the gauges added. Every problem is kept with its
// line and told at the end, most important first.
class PanelOpening {
public:
    PanelOpening(const PanelSource& source, host::PanelReading reading, std::string& error)
        : source_(source),
          error_(error),
          reading_(std::move(reading)),
          panel_folder_(file_path(source.panel_cfg).parent_path()),
          module_folder_(source.modules.empty() ? panel_folder_ : file_path(source.modules)) {}

    const host::PanelConfig& config() const { return reading_.config; }

    // A variant that shares another aircraft's panel: that panel is
    // opened, as the simulator draws it; or nothing, with why told.
    std::unique_ptr<ToolPanel> open_alias(int aliases_followed) {
        std::string why;
        const auto aliased = aliased_panel(source_.panel_cfg, config().alias, why);
        if (aliased && aliases_followed + 1 >= longest_alias_chain) {
            why = "alias=" + host::text::shown(config().alias) + ": the aliases go on past " +
                  std::to_string(longest_alias_chain) + " panels (round in a circle?)";
        } else if (aliased) {
            const std::u8string text = aliased->u8string();
            const std::string path(text.begin(), text.end());
            print_text(stderr, "wesk-panel: %s:%d: an alias of %s: that panel is drawn\n", source_.panel_cfg.c_str(),
                       config().alias_line, host::text::shown(path).c_str());
            PanelSource next = source_;
            next.panel_cfg = path;
            next.bytes.reset();
            return open_panel_from(next, error_, aliases_followed + 1);
        }
        return refused(config().alias_line, why);
    }

    // The window --window names, else the first; null, with why told, if
    // there is none.
    const host::PanelWindow* window_to_draw() {
        if (config().windows.empty()) {
            // A file that cannot be read at all is told so already.
            if (reading_.has_errors()) {
                tell();
            } else {
                refused(0, "no [WindowNN] section: there is no 2D window to draw");
            }
            return nullptr;
        }
        const host::PanelWindow* window = source_.window ? config().window(*source_.window) : &config().windows.front();
        if (window == nullptr) refused(0, "no " + window_name(*source_.window) + " section (--window)");
        return window;
    }

    // Every gauge of the window, before the window's size: its header and
    // background give the sizes a line leaves out.
    void prepare_gauges(const host::PanelWindow& window) {
        for (std::size_t i = 0; i < window.gauges.size(); ++i) prepare_gauge(i, window.gauges[i]);
        for (const auto& [module, m] : missing_) {
            problem(Severity::warning, m.line,
                    m.why + ": drawn as a placeholder" +
                        (m.count > 1 ? " (" + std::to_string(m.count) + " gauges, the first here)" : ""));
        }
    }

    // The window's size: size_mm, where it leaves the height out the
    // picture's shape, else the picture's own size, else the gauges'
    // extent; with its picture stretched to it into `background`. Nothing,
    // with why told, if it has none.
    std::optional<host::PanelSize> window_size(const host::PanelWindow& window,
                                               std::optional<host::Image>& background) {
        std::optional<host::PanelSize> size;
        bool picture_read = false;
        if (window.width) size = host::PanelSize{*window.width, window.height.value_or(0)};
        if (const auto read = read_background(window, panel_folder_, finder_, reading_.problems)) {
            picture_read = true;
            size = size_with_picture(window, *read, size);
            if (size) background = stretched(read->bitmap, *size);
        }
        if (window.size_line != 0 && !window.width) {
            // size_mm= is there and told as unreadable.
        } else if (!size && !window.width && window.file.empty() && window.file_1024.empty()) {
            problem(Severity::error, window.line, "the window needs size_mm=width[,height] or a file= picture");
        } else if (size && size->height == 0) {
            if (lowest_ > host::largest_panel_side) {
                problem(Severity::error, window.line,
                        "the gauges reach down to " + std::to_string(lowest_) + ", past the largest window side, " +
                            std::to_string(host::largest_panel_side) + ": give size_mm=width,height");
                size.reset();
            } else {
                size->height = std::max(lowest_, 1);
            }
        } else if (!size && !window.width && !picture_read) {
            problem(Severity::error, window.line, "without its picture the window needs size_mm=width,height");
        }
        if (!size) {
            tell();
            if (error_.empty()) error_ = source_.panel_cfg + ": nothing drawn";
        }
        return size;
    }

    // The host panel of `size`, its background and night light set, the
    // gauges added and installed; null, with why in the error, where the
    // problems told forbid it.
    std::unique_ptr<ToolPanel> make_panel(const host::PanelWindow& window, host::PanelSize size,
                                          std::optional<host::Image> background) {
        const auto c = window.background_color.value_or(host::Colour{0, 0, 0});
        const host::Rgba colour{.r = c[0], .g = c[1], .b = c[2], .a = 255};
        if (!tool_->placeholders.empty()) {
            if (!background) background = host::Image(size.width, size.height, host::pack(colour));
            for (const auto& p : tool_->placeholders) draw_placeholder(*background, p);
        }
        tool_->panel_cfg = source_.panel_cfg;
        tool_->strict = source_.strict;
        tool_->scale = std::isfinite(source_.scale) && source_.scale > 0 ? source_.scale : 1;
        tool_->background = background;
        tool_->colour = colour;
        tool_->cfg_size = size;
        if (tool_->scale != 1) {
            const host::PanelRect whole = scaled_place({0, 0, size.width, size.height}, tool_->scale);
            if (const auto why = host::Panel::size_problem({whole.width, whole.height})) {
                error_ = source_.panel_cfg + ": drawn at " + std::to_string(tool_->scale) + " times its size, " + *why;
                return nullptr;
            }
            size = {whole.width, whole.height};
            for (auto& p : placed_) {
                cfg_places_.push_back(p.place);
                p.place = scaled_place(p.place, tool_->scale);
            }
            if (background) background = enlarged(*background, size);
        }
        tool_->panel = std::make_unique<host::Panel>(tool_->aircraft, size);
        if (config().night) {
            const auto& n = *config().night;
            tool_->panel->set_night_light({n[0] / 255.0, n[1] / 255.0, n[2] / 255.0});
        }
        if (background) {
            tool_->panel->set_background(*background);
        } else {
            tool_->panel->set_background(colour);
        }
        add_gauges(window);
        if (!tell()) return nullptr;
        // A foreign module in a Gauges folder that crashes is a placeholder,
        // the rest of the panel drawn.
        tool_->panel->take_faults_back(true);
        install(*tool_);
        if (!tool_->take_faults(error_)) return nullptr;
        return std::move(tool_);
    }

private:
    void problem(Severity severity, int line, std::string message) {
        reading_.problems.push_back({.severity = severity, .line = line, .message = std::move(message)});
    }

    // Tells every problem, most important first; whether the panel may be drawn.
    bool tell() {
        std::vector<PanelProblem>& problems = reading_.problems;
        host::sort_problems(problems);
        int errors = 0;
        int warnings = 0;
        for (const auto& p : problems) {
            print_text(stderr, "wesk-panel: %s\n", host::describe(p, source_.panel_cfg).c_str());
            (p.severity == Severity::error ? errors : warnings) += 1;
        }
        if (errors == 0 && (warnings == 0 || !source_.strict)) return true;
        const auto count = [](int n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); };
        error_ = source_.panel_cfg + ": " + (errors > 0 ? count(errors, "error") : "") +
                 (errors > 0 && warnings > 0 ? " and " : "") + (warnings > 0 ? count(warnings, "warning") : "") +
                 (errors == 0 ? " (--strict makes them errors)" : "") + ", told above; nothing drawn";
        return false;
    }

    // One error that ends the opening, told with every other problem.
    std::unique_ptr<ToolPanel> refused(int line, std::string message) {
        problem(Severity::error, line, std::move(message));
        tell();
        return nullptr;
    }

    // The gauge of `line` drawn as a box; told once for each module
    // (`key`), with the number of its gauges drawn so.
    void placeholder(const host::PanelGauge& line, const std::string& why, const std::string& told,
                     const std::string& key = std::string()) {
        const int width = line.width.value_or(line.height.value_or(100));
        const int height = line.height.value_or(width);
        tool_->placeholders.push_back(
            {.place = {.x = line.x, .y = line.y, .width = width, .height = height},
             .label = host::text::shown(line.gauge.empty() ? line.module : line.module + "!" + line.gauge),
             .why = why,
             .line = line.line});
        lowest_ = std::max(lowest_, line.y + height);
        auto& m = missing_[key.empty() ? lower(line.module) : key];
        if (m.count++ == 0) {
            m.line = line.line;
            m.why = told;
        }
    }

    // One gauge line: its module found, loaded and checked, and its place
    // worked out; or a placeholder, or an error, where that fails.
    void prepare_gauge(std::size_t index, const host::PanelGauge& line) {
        const auto path = module_file(line);
        if (!path) return;
        auto one = loaded_module(line, *path);
        if (!one) return;
        const auto place = place_of(line, one->gauge);
        if (!place) return;
        lowest_ = std::max(lowest_, place->y + place->height);
        placed_.push_back({.line_index = index, .place = *place, .prepared = std::move(*one)});
    }

    // The module file `line` names, found under the gauges folder without
    // regard to case; nothing, the gauge a placeholder, if it is not there.
    std::optional<fs::path> module_file(const host::PanelGauge& line) {
        // A path out of the gauges folder, or a step no file name can be:
        // not looked for, and nothing loaded.
        const auto module_path = host::module_steps(line.module);
        if (!module_path) {
            placeholder(line, "not found",
                        "'" + host::text::shown(line.module) + "' names no module file inside the gauges folder");
            return std::nullopt;
        }
        auto steps = *module_path;
        const std::string file_name = std::string(steps.back()) + module_extension;
        steps.back() = file_name;
#if defined(__EMSCRIPTEN__)
        // The modules are linked into the program: the loader finds them by
        // name, with no file to look for. As a file would be, the name is
        // matched without regard to case, and one that is not linked in is
        // not there.
        std::optional<fs::path> path;
        for (const WeskLinkedModule* const* entry = wesk_linked_modules; *entry != nullptr; ++entry) {
            if (host::text::equal_ignoring_case((*entry)->name, module_path->back())) {
                path = module_folder_ / file_path(std::string((*entry)->name) + module_extension);
            }
        }
#else
        const auto path = finder_.find(module_folder_, steps);
#endif
        if (path) return path;
        const std::string other_name = std::string(module_path->back()) + other_extension;
        steps.back() = other_name;
        const auto other = finder_.find(module_folder_, steps);
        if (other) {
            placeholder(line, std::string(other_build).substr(0, std::string(other_build).find(':')),
                        host::text::shown(other->string()) + " is " + other_build);
        } else {
            placeholder(line, "not found",
                        host::text::shown(line.module) + module_extension + " is not in " +
                            host::text::shown(module_folder_.empty() ? "." : module_folder_.string()));
        }
        return std::nullopt;
    }

    // The module at `path` loaded and checked for `line`'s gauge; nothing,
    // the gauge a placeholder, if another line has it already, it holds no
    // such gauge or the host will not run it.
    std::optional<Prepared> loaded_module(const host::PanelGauge& line, const fs::path& path) {
        const std::string key = path.lexically_normal().string();
        if (const auto seen = loaded_at_.find(key); seen != loaded_at_.end()) {
            placeholder(line, "module used twice",
                        host::text::shown(line.module) + " serves one gauge here, the one at line " +
                            std::to_string(seen->second) + "; the host loads a module once");
            return std::nullopt;
        }
        loaded_at_[key] = line.line;
        std::string why;
        Unprepared refused;
        auto one = prepare(path.string(), line.gauge, why, true, &refused);
        if (!one && refused.check == host::ModuleCheck::gauge_not_found) {
            // The module is there but holds no gauge of that name (a name
            // mistyped, or an older panel's module.gauge): the rest of the
            // panel is drawn, and the module stays free for a line that
            // names one of its gauges.
            loaded_at_.erase(key);
            placeholder(line, "no such gauge", why, lower(line.module) + "!" + lower(line.gauge));
            return std::nullopt;
        }
        if (!one) {
            // A module the host will not run (a foreign one in a Gauges
            // folder it cannot load, or one its checks refuse): the rest of
            // the panel is drawn, and --strict makes it an error.
            // A damaged file is drawn as such (the pilot's copy of the
            // module wants replacing), and one that crashed while it loaded
            // as a gauge that crashed.
            loaded_at_.erase(key);
            placeholder(line, refused.damaged ? "damaged" : refused.crashed ? "crashed" : "refused", why);
            return std::nullopt;
        }
        return one;
    }

    // Where `line` puts its gauge: the width it gives, else the gauge's own
    // size_mm; the height it gives, else the width in the shape of the
    // gauge's background. Nothing, with an error, past the largest side.
    std::optional<host::PanelRect> place_of(const host::PanelGauge& line, const host::CheckedGauge& gauge) {
        const host::PanelSize own = background_of(gauge);
        const std::uint32_t header_size = gauge.header->size_mm;
        if (!line.width && header_size > static_cast<std::uint32_t>(host::largest_gauge_side)) {
            problem(Severity::error, line.line,
                    "the gauge's own size_mm, " + std::to_string(header_size) + ", is past the largest, " +
                        std::to_string(host::largest_gauge_side) + ": give a width");
            return std::nullopt;
        }
        const int width = line.width.value_or(static_cast<int>(header_size));
        const std::int64_t height = line.height     ? *line.height
                                    : own.width > 0 ? (std::int64_t{width} * own.height + own.width / 2) / own.width
                                                    : width;
        if (height < 1 || height > host::largest_gauge_side) {
            problem(Severity::error, line.line,
                    "the height its picture's shape gives, " + std::to_string(height) + ", is outside 1 to " +
                        std::to_string(host::largest_gauge_side) + ": give a height");
            return std::nullopt;
        }
        return host::PanelRect{.x = line.x, .y = line.y, .width = width, .height = static_cast<int>(height)};
    }

    // The window's size with its picture read: the size size_mm gives
    // (`size`), its height from the picture's shape where size_mm leaves it
    // out; without size_mm the file= picture's size (its gauges are placed
    // in its pixels, file_1024='s stretched over them), else the picture's own.
    std::optional<host::PanelSize> size_with_picture(const host::PanelWindow& window, const Background& read,
                                                     std::optional<host::PanelSize> size) {
        const host::ColourBitmap& bitmap = read.bitmap;
        if (!size && read.high_resolution && !window.file.empty()) {
            std::string why;
            if (const auto low = read_picture("file", window.file, panel_folder_, finder_, why)) {
                size = host::PanelSize{low->width, low->height};
            } else {
                problem(Severity::warning, window.file_line,
                        host::text::shown(why) + ": the window takes the size of its file_1024= picture");
            }
        }
        if (!size) {
            if (bitmap.width > host::largest_panel_side || bitmap.height > host::largest_panel_side) {
                problem(Severity::error, read.line,
                        "the picture is " + std::to_string(bitmap.width) + " x " + std::to_string(bitmap.height) +
                            ", past the largest window side, " + std::to_string(host::largest_panel_side) +
                            ": give size_mm");
            } else {
                size = host::PanelSize{bitmap.width, bitmap.height};
            }
        }
        if (size && size->height == 0) {
            const std::int64_t height = std::int64_t{size->width} * bitmap.height / bitmap.width;
            if (height > host::largest_panel_side) {
                problem(Severity::error, window.line,
                        "the height the picture's shape gives, " + std::to_string(height) + ", is past the largest, " +
                            std::to_string(host::largest_panel_side) + ": give size_mm=width,height");
                size.reset();
            } else {
                size->height = std::max(1, static_cast<int>(height));
            }
        }
        return size;
    }

    // Each placed gauge added to the panel, with its line kept for the
    // faults its code may have later.
    void add_gauges(const host::PanelWindow& window) {
        for (auto& p : placed_) {
            const host::PanelGauge& line = window.gauges[p.line_index];
            host::ModuleProblem why;
            if (!tool_->panel->add(host::view_of(*p.prepared.module), p.place, why, line.gauge)) {
                problem(Severity::error, line.line, why.message);
                continue;
            }
            tool_->modules.push_back(std::move(p.prepared.module));
            tool_->module_names.emplace_back(host::module_steps(line.module)->back());
            const std::size_t index = static_cast<std::size_t>(&p - placed_.data());
            tool_->gauge_lines.push_back(
                {.place = cfg_places_.empty() ? p.place : cfg_places_[index],
                 .label = host::text::shown(line.gauge.empty() ? line.module : line.module + "!" + line.gauge),
                 .why = "crashed",
                 .line = line.line});
        }
    }

    const PanelSource& source_;
    std::string& error_;
    host::PanelReading reading_;
    const fs::path panel_folder_;
    const fs::path module_folder_;
    CaseFreeFinder finder_;
    std::unique_ptr<ToolPanel> tool_ = std::make_unique<ToolPanel>();
    std::vector<Placed> placed_;
    std::map<std::string, int> loaded_at_;  // a loaded module's path: its line
    std::map<std::string, Missing> missing_;
    int lowest_ = 0;                           // the lowest edge of the gauges, in panel.cfg pixels
    std::vector<host::PanelRect> cfg_places_;  // by placed gauge, in panel.cfg pixels, when the panel is scaled
};

// The panel.cfg's reading, from the bytes the caller has or from its file;
// nothing, with why in `error`, if the file cannot be read.
std::optional<host::PanelReading> read_panel_source(const PanelSource& source, std::string& error) {
    if (source.bytes) return host::read_panel(*source.bytes);
    // As bytes: the reader takes UTF-16 panels, which the platform's editors write.
    const auto bytes = read_input_file(source.panel_cfg, largest_text_file, error);
    if (!bytes) return std::nullopt;
    return host::read_panel(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::unique_ptr<ToolPanel> open_panel_from(const PanelSource& source, std::string& error, int aliases_followed) {
    auto reading = read_panel_source(source, error);
    if (!reading) return nullptr;
    PanelOpening opening(source, std::move(*reading), error);
    if (opening.config().windows.empty() && !opening.config().alias.empty()) {
        return opening.open_alias(aliases_followed);
    }
    const host::PanelWindow* window = opening.window_to_draw();
    if (window == nullptr) return nullptr;
    opening.prepare_gauges(*window);
    std::optional<host::Image> background;
    const auto size = opening.window_size(*window, background);
    if (!size) return nullptr;
    return opening.make_panel(*window, *size, std::move(background));
}

}  // namespace

host::PanelRect scaled_place(host::PanelRect place, double scale) {
    const auto at = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
    const int x0 = at(place.x);
    const int y0 = at(place.y);
    return {.x = x0,
            .y = y0,
            .width = std::max(1, at(place.x + place.width) - x0),
            .height = std::max(1, at(place.y + place.height) - y0)};
}

std::unique_ptr<ToolPanel> open_single_module(const std::string& module_path, std::string& error) {
    auto one = prepare(module_path, "", error, false);
    if (!one) return nullptr;
    const host::PanelSize own = background_of(one->gauge);
    auto tool = std::make_unique<ToolPanel>();
    tool->cfg_size = own;
    tool->panel = std::make_unique<host::Panel>(tool->aircraft, own);
    tool->panel->set_background(host::Rgba{});  // transparent around the gauge
    host::ModuleProblem problem;
    if (!tool->panel->add(host::view_of(*one->module), {.x = 0, .y = 0, .width = own.width, .height = own.height},
                          problem)) {
        error = problem.message;
        return nullptr;
    }
    tool->modules.push_back(std::move(one->module));
    tool->module_names.push_back(file_path(module_path).stem().string());
    install(*tool);
    return tool;
}

void report_notices(const ToolPanel& tool, std::size_t& already_reported) {
    const auto& notices = tool.panel->notices();
    for (; already_reported < notices.size(); ++already_reported) {
        print_text(stderr, "wesk-panel: note: %s\n", notices[already_reported].c_str());
    }
}

}  // namespace wesk::panel_tool
