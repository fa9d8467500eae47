#include "tools/wesk-panel/install/install.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>

#include "host/file_path.h"
#include "host/text_fields.h"
#include "panel_cfg/document.h"
#include "tools/wesk-panel/io/console_text.h"
#include "tools/wesk-panel/io/input_file.h"
#include "tools/wesk-panel/io/output_file.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace wesk::panel_tool {

extern const char* const shipped_panel_cfg;

namespace {

namespace fs = std::filesystem;
using host::text::equal_ignoring_case;

using host::text::lower;

// The NN of a gaugeNN= entry and the module's file name (its last step).
struct GaugeEntry {
    int slot;
    std::string module;  // lower case, without a folder
};
std::optional<GaugeEntry> gauge_entry(const panel_cfg::Lexed& line) {
    if (line.kind != panel_cfg::LineKind::entry) return std::nullopt;
    const auto key = line.key;
    if (!host::text::starts_with_ignoring_case(key, "gauge") || key.size() == 5) return std::nullopt;
    const auto slot = host::text::parse_integer<int>(key.substr(5));
    if (!slot || *slot < 0 || key[5] == '+' || key[5] == '-') return std::nullopt;
    const auto named = line.value.substr(0, line.value.find(','));
    const auto bang = named.find('!');
    std::string_view module = named.substr(0, bang);
    const auto slash = module.find_last_of("/\\");
    if (slash != std::string_view::npos) module.remove_prefix(slash + 1);
    if (bang == std::string_view::npos) module = module.substr(0, module.find('.'));  // module.gauge, a bare module
    module = host::text::trim(module);
    return GaugeEntry{*slot, lower(module)};
}

// The document's edit as a unified diff, "a/NAME" to "b/NAME".
std::string unified_diff(const panel_cfg::Document& document, std::string_view name) {
    using Step = panel_cfg::LineChange;
    const auto& old_lines = document.read_lines();
    const auto& new_lines = document.lines();
    const std::vector<Step> steps = document.changes();
    constexpr std::size_t context = 3;
    std::string out = "--- a/" + std::string(name) + "\n+++ b/" + std::string(name) + "\n";
    std::vector<std::size_t> changes;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].kind != Step::Kind::keep) changes.push_back(i);
    }
    std::size_t at = 0;
    while (at < changes.size()) {
        // One hunk: changes no more than 2 * context kept lines apart.
        std::size_t last = at;
        while (last + 1 < changes.size() && changes[last + 1] - changes[last] <= 2 * context + 1) ++last;
        const std::size_t first_step = changes[at] >= context ? changes[at] - context : 0;
        const std::size_t end_step = std::min(steps.size(), changes[last] + context + 1);
        std::size_t old_start = 0, new_start = 0, old_count = 0, new_count = 0;
        // Where the hunk starts in each file: the lines before it.
        for (std::size_t i = 0; i < first_step; ++i) {
            old_start += steps[i].kind != Step::Kind::add;
            new_start += steps[i].kind != Step::Kind::remove;
        }
        std::string body;
        for (std::size_t i = first_step; i < end_step; ++i) {
            const Step& s = steps[i];
            if (s.kind == Step::Kind::keep) {
                body += " " + host::text::shown(old_lines[s.line].text) + "\n";
                ++old_count;
                ++new_count;
            } else if (s.kind == Step::Kind::remove) {
                body += "-" + host::text::shown(old_lines[s.line].text) + "\n";
                ++old_count;
            } else {
                body += "+" + host::text::shown(new_lines[s.line].text) + "\n";
                ++new_count;
            }
        }
        out += "@@ -" + std::to_string(old_start + (old_count > 0 ? 1 : 0)) + "," + std::to_string(old_count) + " +" +
               std::to_string(new_start + (new_count > 0 ? 1 : 0)) + "," + std::to_string(new_count) + " @@\n" + body;
        at = last + 1;
    }
    return out;
}

std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

const host::PanelWindow& shipped_layout() {
    static const host::PanelWindow layout = [] {
        host::PanelReading reading = host::read_panel(shipped_panel_cfg);
        return reading.config.windows.empty() ? host::PanelWindow{} : reading.config.windows.front();
    }();
    return layout;
}

namespace {

// A module's file name without the folder it may be written in.
std::string_view last_step(std::string_view module) {
    const auto slash = module.find_last_of("/\\");
    if (slash != std::string_view::npos) module.remove_prefix(slash + 1);
    return module;
}

// Whether a gauge line's module (as written, perhaps in a folder) is one of
// the ten, without regard to case.
bool is_shipped_module(std::string_view module) {
    module = last_step(module);
    const auto& gauges = shipped_layout().gauges;
    return std::any_of(gauges.begin(), gauges.end(),
                       [&](const host::PanelGauge& g) { return equal_ignoring_case(g.module, module); });
}

// The shape of each gauge's picture, its background bitmap, from which the
// host takes the height of a line that gives a width alone: the flaps
// selector is wider than high, the others are round or square.
struct PictureShape {
    const char* module;
    int width, height;
};
constexpr PictureShape picture_shapes[] = {
    {"Wesk_ASI", 302, 302},      {"Wesk_OAT", 302, 302},      {"Wesk_Torque", 302, 302},
    {"Wesk_TIT", 302, 302},      {"Wesk_RPM", 302, 302},      {"Wesk_Oil_Pressure", 302, 302},
    {"Wesk_Oil_Temp", 302, 302}, {"Wesk_Fuel_Qty", 302, 302}, {"Wesk_Tank_Switch", 146, 146},
    {"Wesk_Flaps", 420, 215},
};

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool overlaps(const Box& o) const { return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom(); }
    bool holds(int px, int py) const { return px >= x && px < right() && py >= y && py < bottom(); }
};

// Where a gauge line of the shipped panel's stands, as the host draws it:
// a line without a height takes its picture's shape.
Box box_of(const host::PanelGauge& g, int x, int y, int width) {
    int height = width;
    for (const auto& shape : picture_shapes) {
        if (equal_ignoring_case(shape.module, g.module)) {
            height = static_cast<int>((std::int64_t{width} * shape.height + shape.width / 2) / shape.width);
        }
    }
    return {x, y, width, height};
}

// The aircraft's own gauges in a window, for the layout to keep clear of.
struct OwnGauge {
    const host::PanelGauge* line;
    std::optional<Box> box;  // none: no width given, so its size is its picture's, which only its module knows
};

std::vector<OwnGauge> own_gauges_of(const host::PanelWindow& window) {
    std::vector<OwnGauge> out;
    for (const auto& g : window.gauges) {
        if (is_shipped_module(g.module)) continue;
        if (!g.width) {
            out.push_back({&g, std::nullopt});
            continue;
        }
        // A line with a width alone: its height is its picture's, here
        // taken as the width (most instruments are round).
        const int height = g.height.value_or(*g.width);
        if (*g.width <= 0 || height <= 0) continue;  // a sound or logic gauge, drawn nowhere
        out.push_back({&g, Box{g.x, g.y, *g.width, height}});
    }
    return out;
}

// The block of the shipped panel's window at a width: its height, rounded up.
int block_height(std::int64_t width, const host::PanelWindow& shipped) {
    return static_cast<int>((width * *shipped.height + *shipped.width - 1) / *shipped.width);
}

// Beyond this many gauges in the window, install does not look for free room.
constexpr std::size_t most_gauges_searched = 200;

// The widest place for the block, as wide as the window at most, that lies
// in the window and covers none of `own`: its corner at the window's, or at
// the right or bottom edge of a gauge; of the widest, the highest, then
// the leftmost. Nothing if none is there.
std::optional<Box> widest_free_block(const std::vector<OwnGauge>& own, int window_width, int window_height,
                                     const host::PanelWindow& shipped) {
    std::vector<int> xs{0}, ys{0};
    for (const auto& g : own) {
        if (!g.box) continue;
        if (g.box->right() < window_width) xs.push_back(std::max(0, g.box->right()));
        if (g.box->bottom() < window_height) ys.push_back(std::max(0, g.box->bottom()));
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    const std::int64_t across = *shipped.width, down = *shipped.height;
    std::optional<Box> best;
    for (const int y : ys) {
        for (const int x : xs) {
            // The widest block from this corner: within the window, and
            // short of every gauge below and to the right of the corner.
            std::int64_t width = std::min<std::int64_t>(window_width - x, (window_height - y) * across / down);
            for (const auto& g : own) {
                if (!g.box || g.box->right() <= x || g.box->bottom() <= y) continue;
                const std::int64_t beside = g.box->x - x;                   // the block ends left of it
                const std::int64_t above = (g.box->y - y) * across / down;  // or above it
                width = std::min(width, std::max<std::int64_t>({beside, above, 0}));
            }
            if (width > 0 && (!best || width > best->width)) {
                best = Box{x, y, static_cast<int>(width), block_height(width, shipped)};
            }
        }
    }
    return best;
}

// "gauge02 BA36!Toggle_GPS (line 27)", for messages.
std::string named(const host::PanelGauge& g) {
    return "gauge" + two_digits(g.slot) + " " +
           host::text::shown(g.gauge.empty() ? g.module : g.module + "!" + g.gauge) + " (line " +
           std::to_string(g.line) + ")";
}

std::string listed(const std::vector<std::string>& names) {
    constexpr std::size_t shown = 6;
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < shown; ++i) {
        out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    if (names.size() > shown) out += " and " + std::to_string(names.size() - shown) + " more";
    return out;
}

// A comment that is a gauge line put out of use ("//gauge00=...", an
// alternative the file tells the pilot to swap in): it belongs with the
// window's gauge lines.
bool is_commented_gauge_line(std::string_view line) {
    const auto commented = panel_cfg::lex_commented(line);
    return commented && gauge_entry(*commented).has_value();
}

}  // namespace

std::optional<InstallPlan> plan_install(std::string_view bytes, std::string_view file_name,
                                        const InstallRequest& request, std::string& error) {
    const std::string name(file_name);
    // The file as written; install writes back only what it can write as it was.
    panel_cfg::Document document = panel_cfg::Document::read(bytes);
    if (!document.exact()) {
        error = name + ": its UTF-16 text is broken; install would not write it back as it is, so nothing changed";
        return std::nullopt;
    }
    // What the reader finds wrong, it tells; install does not edit a file it cannot read.
    const host::PanelReading reading = host::read_panel(document);
    if (reading.has_errors()) {
        for (const auto& p : reading.problems) {
            if (p.severity == host::PanelProblem::Severity::error) {
                print_text(stderr, "wesk-panel: %s\n", host::describe(p, file_name).c_str());
            }
        }
        error = name + ": the file has errors, told above; nothing changed";
        return std::nullopt;
    }
    // A variant's panel.cfg that only names the panel it shares: lines
    // added here would be a second panel the simulator does not draw.
    if (reading.config.windows.empty() && !reading.config.alias.empty()) {
        error = name + ":" + std::to_string(reading.config.alias_line) +
                ": this panel.cfg is an alias (alias=" + host::text::shown(reading.config.alias) +
                "): the simulator draws the panel.cfg it names, so install into that one (every aircraft that "
                "aliases it gets the gauges); nothing changed";
        return std::nullopt;
    }
    const host::PanelWindow& shipped = shipped_layout();
    if (shipped.gauges.empty() || !shipped.width || !shipped.height) {
        error = "the shipped panel built into this tool has no gauges";
        return std::nullopt;
    }

    // The windows that hold Wesk lines already, each with its first such
    // line: a module's records serve one gauge on the whole panel, so the
    // gauges stay in the window they are in.
    std::map<int, int> wesk_windows;
    for (const auto& w : reading.config.windows) {
        for (const auto& g : w.gauges) {
            if (is_shipped_module(g.module)) wesk_windows.emplace(w.number, g.line);
        }
    }
    const auto where = [](const auto& at) {
        return "[Window" + two_digits(at.first) + "] (line " + std::to_string(at.second) + ")";
    };
    const host::PanelWindow* window = nullptr;
    if (request.window) {
        window = reading.config.window(*request.window);
        if (window == nullptr) {
            error = name + ": no [Window" + two_digits(*request.window) + "] section (--window)";
            return std::nullopt;
        }
        for (const auto& at : wesk_windows) {
            if (at.first == *request.window) continue;
            error = name + ": the gauges are in " + where(at) +
                    " already, and a module serves one gauge on the panel: take them out there first, or leave "
                    "--window out to update them where they are; nothing changed";
            return std::nullopt;
        }
    } else if (wesk_windows.size() > 1) {
        error = name + ": the gauges are in " + where(*wesk_windows.begin()) + " and " +
                where(*std::next(wesk_windows.begin())) +
                ", and a module serves one gauge on the panel: take them out of all windows but one; nothing changed";
        return std::nullopt;
    } else if (wesk_windows.size() == 1) {
        window = reading.config.window(wesk_windows.begin()->first);
    } else if (!reading.config.windows.empty()) {
        window = &reading.config.windows.front();
    }
    InstallPlan plan;
    if (window != nullptr && window->hidden && !request.window && wesk_windows.empty()) {
        // The first window is the main one, but a pop-up listed first (a
        // radio's, hidden until opened) is a poor home for the engine gauges.
        std::string note = "[Window" + two_digits(window->number) + "]" +
                           (window->title.empty() ? "" : " \"" + host::text::shown(window->title) + "\"") +
                           " is a pop-up (visible=0), hidden until it is opened: the gauges go there";
        for (const auto& w : reading.config.windows) {
            if (w.hidden) continue;
            note += "; --window " + two_digits(w.number) + " puts them in [Window" + two_digits(w.number) + "]" +
                    (w.title.empty() ? "" : " \"" + host::text::shown(w.title) + "\"");
            break;
        }
        plan.notes.push_back(note);
    }

    const int window_width = window != nullptr && window->width ? *window->width : *shipped.width;
    int block_x = request.x.value_or(0);
    int block_y = request.y.value_or(0);
    double scale = static_cast<double>(request.width.value_or(window_width)) / *shipped.width;
    // Where each gauge stands as the block lays it out.
    const auto place_of = [&](const host::PanelGauge& g) {
        const int width = g.width ? static_cast<int>(std::max(1L, std::lround(*g.width * scale))) : 0;
        Box box = box_of(g, block_x + static_cast<int>(std::lround(g.x * scale)),
                         block_y + static_cast<int>(std::lround(g.y * scale)), width);
        if (g.height) box.height = static_cast<int>(std::max(1L, std::lround(*g.height * scale)));
        return box;
    };
    const auto value_of = [&](const host::PanelGauge& g) {
        const Box box = place_of(g);
        std::string v = g.module + "!" + g.gauge + ", " + std::to_string(box.x) + ", " + std::to_string(box.y);
        if (g.width) v += ", " + std::to_string(box.width);
        if (g.height) v += ", " + std::to_string(box.height);
        return v;
    };
    // The gauges whose lines install writes: those not there yet, and with
    // --at all of them; the others stay where the pilot has them.
    std::vector<const host::PanelGauge*> laid_out;
    for (const auto& g : shipped.gauges) {
        const bool there = window != nullptr &&
                           std::any_of(window->gauges.begin(), window->gauges.end(), [&](const host::PanelGauge& w) {
                               return equal_ignoring_case(last_step(w.module), g.module);
                           });
        if (!there || request.x) laid_out.push_back(&g);
    }
    // The aircraft's own gauges that the lines written would cover, and
    // those of no known size whose corner lies in the block they are laid
    // out in (the shipped panel's window, placed and scaled).
    const std::vector<OwnGauge> own = window != nullptr ? own_gauges_of(*window) : std::vector<OwnGauge>{};
    const auto covered = [&](const std::vector<const host::PanelGauge*>& ours, std::vector<std::string>& sized,
                             std::vector<std::string>& unsized) {
        sized.clear();
        unsized.clear();
        const Box block{block_x, block_y, static_cast<int>(std::lround(scale * *shipped.width)),
                        static_cast<int>(std::lround(scale * shipped.height.value_or(0)))};
        for (const auto& o : own) {
            const bool hit = o.box
                                 ? std::any_of(ours.begin(), ours.end(),
                                               [&](const host::PanelGauge* g) { return place_of(*g).overlaps(*o.box); })
                                 : !ours.empty() && block.holds(o.line->x, o.line->y);
            if (hit) (o.box ? sized : unsized).push_back(named(*o.line));
        }
    };
    std::vector<std::string> sized, unsized;
    const std::string where_window = "[Window" + two_digits(window != nullptr ? window->number : 0) + "]";
    if (!request.x && window != nullptr && window->width && window->height && own.size() <= most_gauges_searched) {
        // Laid out at the window's full width the ten would cover the
        // aircraft's own gauges: the widest free room is taken instead, if
        // it is half the window's width or more (smaller, the gauges would
        // be too small to read). The room depends on the aircraft's gauges
        // alone, so a gauge added later goes where the first install put
        // the others.
        std::vector<const host::PanelGauge*> all;
        for (const auto& g : shipped.gauges) all.push_back(&g);
        covered(all, sized, unsized);
        const auto room =
            sized.empty() ? std::nullopt : widest_free_block(own, *window->width, *window->height, shipped);
        if (room && room->width * 2 >= window_width) {
            block_x = room->x;
            block_y = room->y;
            scale = static_cast<double>(room->width) / *shipped.width;
            if (!laid_out.empty()) {
                plan.notes.push_back("at " + where_window + "'s full width the gauges would cover its " +
                                     listed(sized) + ": they go at " + std::to_string(room->x) + ", " +
                                     std::to_string(room->y) + ", " + std::to_string(room->width) +
                                     " wide instead, clear of its gauges (--at X,Y,WIDTH places them elsewhere)");
            }
        }
    }
    // --at may put the lines past the places a gauge line may give: the
    // file written would be one the simulator's panel and this tool refuse.
    for (const auto* g : laid_out) {
        const Box b = place_of(*g);
        if (std::abs(b.x) > host::largest_coordinate || std::abs(b.y) > host::largest_coordinate) {
            error = name + ": --at " + std::to_string(block_x) + "," + std::to_string(block_y) + " puts " + g->module +
                    " at " + std::to_string(b.x) + ", " + std::to_string(b.y) +
                    ", past the largest place a gauge line may give (" + std::to_string(host::largest_coordinate) +
                    " either side of 0); nothing changed";
            return std::nullopt;
        }
    }
    covered(laid_out, sized, unsized);
    if (!sized.empty() || !unsized.empty()) {
        std::string told = "the gauges ";
        told += request.x ? "at --at " + std::to_string(block_x) + "," + std::to_string(block_y) + "," +
                                std::to_string(static_cast<int>(std::lround(scale * *shipped.width)))
                          : "as install lays them out";
        if (!sized.empty()) told += " cover the aircraft's own " + listed(sized) + " in " + where_window;
        if (!unsized.empty()) {
            told += std::string(sized.empty() ? "" : ", and") + " lie over the place of " + listed(unsized) +
                    (sized.empty() ? " in " + where_window : std::string()) + ", whose " +
                    (unsized.size() == 1 ? "size is its picture's" : "sizes are their pictures'") +
                    " (install cannot tell whether they cover " + (unsized.size() == 1 ? "it" : "them") + ")";
        }
        if (!request.x && window != nullptr && !sized.empty()) {
            // Why no free room was taken, said of the window: by its name
            // when the words on the gauges of no known size stand between.
            const std::string of_window = unsized.empty() ? ", which" : "; " + where_window;
            if (!window->width || !window->height) {
                told +=
                    of_window + " has no height install can tell (size_mm gives none), so it looked for no free room";
            } else if (own.size() > most_gauges_searched) {
                told += of_window + " holds more gauges than install looks for free room between (" +
                        std::to_string(most_gauges_searched) + ")";
            } else {
                told += of_window + " has no free room half its width or wider";
            }
        }
        told += ": --at X,Y,WIDTH places them elsewhere";
        if (!request.window && wesk_windows.empty()) told += ", --window NN in another window";
        plan.warnings.push_back(told);
    }
    if (request.x && window != nullptr && window->width) {
        // Lines the window does not reach: drawn nowhere a pilot can see.
        std::vector<std::string> outside;
        for (const auto* g : laid_out) {
            const Box b = place_of(*g);
            if (b.right() <= 0 || b.x >= *window->width || b.bottom() <= 0 ||
                (window->height && b.y >= *window->height)) {
                outside.push_back(g->module);
            }
        }
        if (!outside.empty()) {
            plan.warnings.push_back("at --at " + std::to_string(block_x) + "," + std::to_string(block_y) +
                                    " the gauges " + listed(outside) + " lie outside " + where_window + " (" +
                                    std::to_string(*window->width) +
                                    (window->height ? " x " + std::to_string(*window->height) : std::string(" wide")) +
                                    "), where nobody sees them: --at X,Y,WIDTH places them elsewhere");
        }
    }

    if (window == nullptr) {
        // No 2D window at all (a panel of virtual cockpits): one is added at
        // the end, the shipped panel's own, listed in [Window Titles].
        plan.new_window = true;
        plan.window = 0;
        std::optional<std::size_t> titles;
        bool titled = false;  // [Window Titles] names a Window00 already (one with no section of its own)
        for (const auto& section : document.sections()) {
            if (!equal_ignoring_case(section.name, "Window Titles")) continue;
            titles = section.header;
            for (std::size_t i = section.header + 1; i < section.end; ++i) {
                const auto line = document.lexed(i);
                if (line.kind == panel_cfg::LineKind::entry && equal_ignoring_case(line.key, "Window00")) titled = true;
            }
        }
        const std::string title = shipped.title.empty() ? "Main Panel" : shipped.title;
        if (titles && !titled) document.insert_entry_after(*titles, "Window00", title);
        if (!titles) document.insert_entry_after(document.add_section("Window Titles"), "Window00", title);
        std::size_t last = document.add_section("Window00");
        const auto add = [&](std::string_view key, const std::string& value) {
            last = document.insert_entry_after(last, key, value);
        };
        add("size_mm",
            std::to_string(*shipped.width) + (shipped.height ? "," + std::to_string(*shipped.height) : std::string()));
        if (shipped.background_color) {
            const auto& c = *shipped.background_color;
            add("background_color", std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]));
        }
        add("visible", "1");
        for (std::size_t k = 0; k < shipped.gauges.size(); ++k) {
            add("gauge" + two_digits(static_cast<int>(k)), value_of(shipped.gauges[k]));
            ++plan.added;
        }
    } else {
        plan.window = window->number;
        // The window's section: the one the reader read it from, to the next header.
        panel_cfg::Section section;
        for (const auto& s : document.sections()) {
            if (static_cast<int>(s.header) + 1 == window->line) section = s;
        }
        // The Wesk lines there already, the highest slot, where new lines go.
        std::map<std::string, std::size_t> wesk_at;  // module, lower case: its line
        int highest = -1;
        std::size_t insert_after = section.header;
        for (std::size_t i = section.header + 1; i < section.end; ++i) {
            const auto line = document.lexed(i);
            if (!line.content.empty() || is_commented_gauge_line(document.line(i).text)) insert_after = i;
            const auto g = gauge_entry(line);
            if (!g) continue;
            highest = std::max(highest, g->slot);
            insert_after = i;
            if (g->module.starts_with("wesk_") && !wesk_at.contains(g->module)) wesk_at[g->module] = i;
        }
        // Changed lines: the value between '=' and any comment, the rest kept.
        std::map<std::size_t, std::string> changed;
        std::vector<std::string> added;
        int next = highest + 1;
        for (const auto& g : shipped.gauges) {
            std::string value = value_of(g);
            if (const auto at = wesk_at.find(lower(g.module)); at != wesk_at.end()) {
                const std::string_view old_value = document.lexed(at->second).value;
                // Where the pilot put it, and how large, stays; only the name
                // is written as the module has it. --at lays them all out anew.
                if (!request.x) {
                    const auto comma = old_value.find(',');
                    value = g.module + "!" + g.gauge +
                            std::string(comma == std::string_view::npos ? std::string_view() : old_value.substr(comma));
                }
                if (old_value == value) continue;
                changed[at->second] = value;
                ++plan.updated;
            } else {
                added.push_back("gauge" + two_digits(next++) + "=" + value);
                ++plan.added;
            }
        }
        if (next - 1 > host::largest_gauge_slot) {
            // Numbered on past the highest NN a gauge line may have, the file
            // written would be one the simulator's panel and this tool refuse.
            error = name + ": [Window" + two_digits(window->number) + "]'s gauge lines go up to gauge" +
                    std::to_string(highest) + ": the gauges' lines would be numbered past gauge" +
                    std::to_string(host::largest_gauge_slot) + ", the highest a gauge line may have; nothing changed";
            return std::nullopt;
        }
        // Changed where they stand, then the new ones below the window's last line.
        for (const auto& [i, value] : changed) document.set_value(i, value);
        for (std::size_t k = 0; k < added.size(); ++k) document.insert_line(insert_after + 1 + k, added[k]);
    }

    // The new text, stored as the old.
    plan.bytes = plan.changes() ? document.bytes() : std::string(bytes);
    plan.diff = plan.changes() ? unified_diff(document, file_path(name).filename().string()) : "";
    return plan;
}

namespace {

// Whether files may be made in `folder`, as far as this user's rights go
// (root's always do; a read-only disk is found when the write fails).
bool may_write_in(const fs::path& folder) {
#if defined(_WIN32)
    (void)folder;
    return true;
#else
    return ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0 || errno != EACCES;
#endif
}

// A file beside the panel.cfg made only if none is there, held while
// install checks the panel.cfg and replaces it: two installs of one file
// cannot both do that at once. Removed when it goes.
class InstallLock {
public:
    explicit InstallLock(std::string path) : path_(std::move(path)) {
#if defined(_WIN32)
        const HANDLE file = CreateFileW(wide_text(path_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        held_ = file != INVALID_HANDLE_VALUE;
        if (held_) CloseHandle(file);
#else
        const int file = ::open(path_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
        held_ = file >= 0;
        if (held_) ::close(file);
#endif
    }
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;
    ~InstallLock() {
        if (held_) std::remove(path_.c_str());
    }
    bool held() const { return held_; }

private:
    std::string path_;
    bool held_ = false;
};

}  // namespace

bool write_install(const std::string& link_or_file, std::string_view old_bytes, const InstallPlan& plan,
                   std::string& backup, std::string& error) {
    std::error_code ec;
    // A panel.cfg that is a link (to a panel shared by several aircraft,
    // say) is changed where it points: the link stays a link, and the
    // backup goes beside the file it names.
    const std::string path = final_path(link_or_file);
    if (!fs::exists(file_path(path), ec)) {
        error = link_or_file + ": a link to nothing; it is unchanged";
        return false;
    }
    const std::string unchanged = "; " + path + " is unchanged";
    const auto status = fs::status(file_path(path), ec);
    if (ec) {
        error = path + ": cannot look at it" + unchanged;
        return false;
    }
    // A read-only file is the user's word that it stays as it is, even
    // where the folder would let it be replaced.
    if (const std::string why = not_writable(path); !why.empty()) {
        error = path + ": " + why + unchanged;
        return false;
    }
    // The backup and the new file are both made in the file's folder.
    const fs::path folder = file_path(path).parent_path();
    if (!may_write_in(folder)) {
        const std::u8string name = (folder.empty() ? fs::path(".") : folder).u8string();
        error = path + ": cannot write in its folder, " + std::string(name.begin(), name.end()) + unchanged +
                " (install writes a backup and the new file beside it: run it as a user who may write there)";
        return false;
    }
    const auto as_bytes = [](std::string_view s) {
        return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    const InstallLock lock(path + ".wesk-install-lock");
    if (!lock.held()) {
        error = path + ": another install is running on it" + unchanged + " by this one; run install again (if none " +
                "is running, one was stopped before it ended: remove " + path + ".wesk-install-lock)";
        return false;
    }
    // The backup: a name no older backup holds, taken only if nobody takes
    // it meanwhile (another install of the same file, say).
    for (int n = 1; n < 1000 && backup.empty(); ++n) {
        const std::string candidate = path + ".wesk-backup" + (n == 1 ? "" : "-" + std::to_string(n));
        if (fs::exists(fs::symlink_status(file_path(candidate), ec))) continue;
        OutputSet outputs;
        outputs.keeps_existing();
        if (outputs.write_file(candidate, as_bytes(old_bytes), error) && outputs.commit(error)) {
            backup = candidate;
        } else if (!fs::exists(fs::symlink_status(file_path(candidate), ec))) {
            error += unchanged + " (its backup could not be written)";
            return false;
        }
    }
    if (backup.empty()) {
        error = path + ": a thousand backups beside it already" + unchanged;
        return false;
    }
    OutputSet outputs;
    outputs.replaces(path);
    if (!outputs.write_file(path, as_bytes(plan.bytes), error)) {
        error += unchanged + "; its backup is " + backup;
        return false;
    }
    // The file as it was read, still: else another program (or install) has
    // changed it since, and this change would undo that one.
    std::string why;
    const auto now = read_input_file(path, largest_text_file, why);
    const bool same = now && std::string_view(reinterpret_cast<const char*>(now->data()), now->size()) == old_bytes;
    if (!same) {
        std::remove(backup.c_str());
        backup.clear();
        error = path + ": changed while install ran (by another program, or another install)" + unchanged +
                " by this one; run install again";
        return false;
    }
    if (!outputs.commit(error)) {
        error += unchanged + "; its backup is " + backup;
        return false;
    }
    fs::permissions(file_path(path), status.permissions(), ec);  // as it was: the new file is the user's old one
    return true;
}

bool copy_gauges(const std::string& from, const std::string& to, bool force, std::string& error) {
    std::error_code ec;
    if (!fs::is_directory(file_path(to), ec)) {
        error = "--gauges-dir " + to + ": no such folder (the simulator's Gauges folder)";
        return false;
    }
    // Every module first: nothing is copied if one is missing or would overwrite.
    std::vector<std::pair<fs::path, std::vector<std::byte>>> copies;
    for (const auto& g : shipped_layout().gauges) {
        const fs::path source = file_path(from) / file_path(g.module + ".gau");
        const auto bytes = read_input_file(source.string(), std::size_t{64} << 20, error);
        if (!bytes) {
            error += " (the .gau files are found beside the tool, or in --modules DIR)";
            return false;
        }
        const fs::path target = file_path(to) / file_path(g.module + ".gau");
        if (fs::exists(target, ec)) {
            std::string why;
            const auto there = read_input_file(target.string(), std::size_t{64} << 20, why);
            if (there && *there == *bytes) {
                print_text(stderr, "wesk-panel: %s is there already\n", target.string().c_str());
                continue;
            }
            if (!force) {
                error = target.string() + ": another file of that name is there; --force replaces it (nothing copied)";
                return false;
            }
        }
        copies.emplace_back(target, *bytes);
    }
    OutputSet outputs;
    for (const auto& [target, bytes] : copies) {
        outputs.replaces(target.string());
        if (!outputs.write_file(target.string(),
                                std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), error)) {
            return false;
        }
    }
    if (!outputs.commit(error)) return false;
    for (const auto& [target, bytes] : copies) print_text(stderr, "wesk-panel: copied %s\n", target.string().c_str());
    return true;
}

}  // namespace wesk::panel_tool
