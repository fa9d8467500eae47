#include "tools/wesk-panel/install/install_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

#include "host/file_path.h"
#include "host/text_fields.h"
#include "panel_cfg/document.h"

namespace wesk::panel_tool {

extern const char* const shipped_panel_cfg;

namespace {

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

// Whether a section is one the simulator's panel.cfg has: a 2D window, a
// virtual cockpit's, the views, the windows' titles, a variant's alias.
bool is_panel_section(std::string_view name) {
    const auto numbered = [&](std::string_view stem) {
        return host::text::starts_with_ignoring_case(name, stem) && name.size() > stem.size() &&
               std::all_of(name.begin() + static_cast<std::ptrdiff_t>(stem.size()), name.end(),
                           [](char c) { return c >= '0' && c <= '9'; });
    };
    return numbered("Window") || numbered("VCockpit") || equal_ignoring_case(name, "Window Titles") ||
           equal_ignoring_case(name, "Views") || equal_ignoring_case(name, "Default View") ||
           equal_ignoring_case(name, "fltsim");
}

// Why the file is not the simulator's panel.cfg (another program's file of
// that name, a tablet add-on's settings), or nothing if it may be.
std::optional<std::string> not_a_panel(const panel_cfg::Document& document) {
    std::vector<std::string> names;
    for (const auto& section : document.sections()) {
        if (is_panel_section(section.name)) return std::nullopt;
        names.push_back("[" + host::text::shown(section.name) + "]");
    }
    return "it has no [WindowNN] or [VCockpitNN] section and no [Views], as the simulator's panel.cfg has (" +
           (names.empty() ? std::string("it has no section at all") : "its sections: " + listed(names)) + ")";
}

// The panel as the reader reads it, if install may edit it: it can be
// written back as it was, it is the simulator's panel.cfg (unless
// `any_file`), the reader finds no error in it, and it is no alias of
// another aircraft's panel. Refused, `error` holds the file's
// errors, one a line, before the refusal.
std::optional<host::PanelReading> editable_reading(const panel_cfg::Document& document, const std::string& name,
                                                   bool any_file, std::string& error) {
    if (!document.exact()) {
        error = name + ": its UTF-16 text is broken; install would not write it back as it is, so nothing changed";
        return std::nullopt;
    }
    // Another program's file that happens to be called panel.cfg: the
    // simulator never reads gauges from it.
    if (const auto why = not_a_panel(document); why && !any_file) {
        error = name + " does not look like the simulator's panel.cfg: " + *why +
                "; install adds the gauges to an aircraft's panel.cfg (--any-file adds them to this one all the "
                "same); nothing changed";
        return std::nullopt;
    }
    host::PanelReading reading = host::read_panel(document);
    if (reading.has_errors()) {
        error.clear();
        for (const auto& p : reading.problems) {
            if (p.severity == host::PanelProblem::Severity::error) error += host::describe(p, name) + "\n";
        }
        error += name + ": the file has errors, told above; nothing changed";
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
    return reading;
}

// The window the gauges go in.
struct Home {
    const host::PanelWindow* window = nullptr;  // none: the file has no 2D window, or `own_window`
    bool gauges_there = false;                  // some of the ten are in one of its windows already
    // A pop-up window of their own, with this title: asked for, or where
    // the file has no window that is shown to put them in.
    std::optional<std::string> own_window;
    std::optional<std::string> note;  // why the window is the one it is, when install chose it
};

std::string window_title_of(const host::PanelWindow& w) {
    return "[Window" + two_digits(w.number) + "]" + (w.title.empty() ? "" : " \"" + host::text::shown(w.title) + "\"");
}

// The window that holds Wesk lines already (a module's records serve one
// gauge on the whole panel, so the gauges stay where they are), else the
// one --window names, else a window of their own if --new-window asks for
// one, else the first window that is shown: a pop-up listed first (a
// radio's, hidden until opened) is a poor home for the engine gauges, and
// where every window is one, they get a window of their own. Refused:
// --window names another window than theirs, or they are in two.
std::optional<Home> home_window(const host::PanelConfig& config, const InstallRequest& request, const std::string& name,
                                std::string& error) {
    std::map<int, int> wesk_windows;  // each with its first Wesk line
    for (const auto& w : config.windows) {
        for (const auto& g : w.gauges) {
            if (is_shipped_module(g.module)) wesk_windows.emplace(w.number, g.line);
        }
    }
    const auto where = [](const auto& at) {
        return "[Window" + two_digits(at.first) + "] (line " + std::to_string(at.second) + ")";
    };
    Home home{.gauges_there = !wesk_windows.empty()};
    if (request.window) {
        home.window = config.window(*request.window);
        if (home.window == nullptr) {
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
        home.window = config.window(wesk_windows.begin()->first);
        if (request.new_window) {
            home.note = "the gauges are in " + where(*wesk_windows.begin()) +
                        " already: they stay there (uninstall takes them out, for a window of their own)";
        }
    } else if (request.new_window) {
        home.own_window = *request.new_window;
    } else if (!config.windows.empty()) {
        const auto shown = std::find_if(config.windows.begin(), config.windows.end(),
                                        [](const host::PanelWindow& w) { return !w.hidden; });
        if (shown == config.windows.end()) {
            home.own_window = default_window_title;
            home.note =
                "every window of the file is a pop-up (visible=0), hidden until it is opened: the gauges "
                "go in a pop-up window of their own, \"" +
                std::string(default_window_title) + "\" (--window NN puts them in one of the file's)";
        } else {
            home.window = &*shown;
            if (shown != config.windows.begin()) {
                home.note = window_title_of(config.windows.front()) +
                            " is a pop-up (visible=0), hidden until it is opened: the gauges go in " +
                            window_title_of(*shown) + ", the first window that is shown (--window " +
                            two_digits(config.windows.front().number) + " puts them there)";
            }
        }
    }
    return home;
}

// The block of the shipped panel's gauges in the window: its corner, and
// its scale from the shipped panel's window.
struct Block {
    const host::PanelWindow* shipped = nullptr;
    int x = 0, y = 0;
    double scale = 1;
    const std::vector<GaugePlace>* places = nullptr;  // gauges put one by one instead, as --place gives them

    int width() const { return static_cast<int>(std::lround(scale * *shipped->width)); }
    Box bounds() const { return {x, y, width(), static_cast<int>(std::lround(scale * shipped->height.value_or(0)))}; }
    const GaugePlace* placed(const host::PanelGauge& g) const {
        if (places == nullptr) return nullptr;
        for (const auto& p : *places) {
            if (p.module == g.module) return &p;
        }
        return nullptr;
    }
    // Where a gauge of the shipped panel stands in it.
    Box place_of(const host::PanelGauge& g) const {
        if (const auto* p = placed(g)) return {p->x, p->y, p->width, p->height};
        const int w = g.width ? static_cast<int>(std::max(1L, std::lround(*g.width * scale))) : 0;
        Box box = box_of(g, x + static_cast<int>(std::lround(g.x * scale)),
                         y + static_cast<int>(std::lround(g.y * scale)), w);
        if (g.height) box.height = static_cast<int>(std::max(1L, std::lround(*g.height * scale)));
        return box;
    }
    // Its gauge line's value there: "module!gauge, x, y[, width[, height]]".
    std::string value_of(const host::PanelGauge& g) const {
        const Box box = place_of(g);
        std::string v = g.module + "!" + g.gauge + ", " + std::to_string(box.x) + ", " + std::to_string(box.y);
        if (g.width || placed(g)) v += ", " + std::to_string(box.width);
        if (g.height || placed(g)) v += ", " + std::to_string(box.height);
        return v;
    }
};

std::string window_name(const host::PanelWindow* window) {
    return "[Window" + two_digits(window != nullptr ? window->number : 0) + "]";
}

// The gauges a request installs, in the shipped panel's order: --only's,
// else those --place puts, else all ten.
std::vector<const host::PanelGauge*> chosen_gauges(const host::PanelWindow& shipped, const InstallRequest& request) {
    std::vector<const host::PanelGauge*> out;
    for (const auto& g : shipped.gauges) {
        const bool wanted =
            !request.only.empty() ? std::find(request.only.begin(), request.only.end(), g.module) != request.only.end()
            : !request.places.empty() ? std::any_of(request.places.begin(), request.places.end(),
                                                    [&](const GaugePlace& p) { return p.module == g.module; })
                                      : true;
        if (wanted) out.push_back(&g);
    }
    return out;
}

// Of the chosen gauges, those install lays out as the block: not placed one
// by one, and not in the window yet (with --at, all of them); the others
// stay where the pilot has them.
std::vector<const host::PanelGauge*> gauges_laid_out(const std::vector<const host::PanelGauge*>& chosen,
                                                     const host::PanelWindow* window, const Block& block,
                                                     const InstallRequest& request) {
    std::vector<const host::PanelGauge*> out;
    for (const auto* g : chosen) {
        const bool there = window != nullptr &&
                           std::any_of(window->gauges.begin(), window->gauges.end(), [&](const host::PanelGauge& w) {
                               return equal_ignoring_case(last_step(w.module), g->module);
                           });
        if (block.placed(*g) == nullptr && (!there || request.x)) out.push_back(g);
    }
    return out;
}

// The lines written: those laid out, and those placed.
std::vector<const host::PanelGauge*> gauges_written(const std::vector<const host::PanelGauge*>& chosen,
                                                    const std::vector<const host::PanelGauge*>& laid_out,
                                                    const Block& block) {
    std::vector<const host::PanelGauge*> out = laid_out;
    for (const auto* g : chosen) {
        if (block.placed(*g) != nullptr) out.push_back(g);
    }
    return out;
}

// The aircraft's own gauges that `ours`, laid out in the block, would
// cover, and those of no known size whose corner lies in the block.
struct Covered {
    std::vector<std::string> sized, unsized;
};
Covered covered_by(const Block& block, const std::vector<const host::PanelGauge*>& ours,
                   const std::vector<OwnGauge>& own) {
    Covered out;
    const Box bounds = block.bounds();
    for (const auto& o : own) {
        const bool hit =
            o.box ? std::any_of(ours.begin(), ours.end(),
                                [&](const host::PanelGauge* g) { return block.place_of(*g).overlaps(*o.box); })
                  : !ours.empty() && bounds.holds(o.line->x, o.line->y);
        if (hit) (o.box ? out.sized : out.unsized).push_back(named(*o.line));
    }
    return out;
}

// Where the block goes: where --at puts it; else at the window's corner,
// as wide as the window, unless there the ten would cover the aircraft's
// own gauges and the window has free room half its width or wider: then in
// the widest such room (smaller, the gauges would be too small to read),
// with a note that says so. The room depends on the aircraft's gauges
// alone, so a gauge added later goes where the first install put the
// others.
Block place_block(const host::PanelWindow& shipped, const host::PanelWindow* window, const std::vector<OwnGauge>& own,
                  const InstallRequest& request, bool writes_lines, InstallPlan& plan) {
    const int window_width = window != nullptr && window->width ? *window->width : *shipped.width;
    Block block{.shipped = &shipped,
                .x = request.x.value_or(0),
                .y = request.y.value_or(0),
                .scale = static_cast<double>(request.width.value_or(window_width)) / *shipped.width};
    if (request.x || window == nullptr || !window->width || !window->height || own.size() > most_gauges_searched) {
        return block;
    }
    std::vector<const host::PanelGauge*> all;
    for (const auto& g : shipped.gauges) all.push_back(&g);
    const Covered covered = covered_by(block, all, own);
    if (covered.sized.empty()) return block;
    const auto room = widest_free_block(own, *window->width, *window->height, shipped);
    if (!room || room->width * 2 < window_width) return block;
    block.x = room->x;
    block.y = room->y;
    block.scale = static_cast<double>(room->width) / *shipped.width;
    if (writes_lines) {
        plan.notes.push_back("at " + window_name(window) + "'s full width the gauges would cover its " +
                             listed(covered.sized) + ": they go at " + std::to_string(room->x) + ", " +
                             std::to_string(room->y) + ", " + std::to_string(room->width) +
                             " wide instead, clear of its gauges (--at X,Y,WIDTH places them elsewhere)");
    }
    return block;
}

// Left to itself (no window, place or window of their own asked for, none
// of the gauges in the file yet), install puts the gauges where they cover
// none of the aircraft's: where the block at the window's width would,
// and the window has no free room for it, in a pop-up window of their
// own, with a note that says why. Returns whether it did; the block is
// then the shipped panel's own, at its size.
bool own_window_for_want_of_room(const host::PanelWindow& shipped, Home& home, const std::vector<OwnGauge>& own,
                                 const InstallRequest& request, Block& block, InstallPlan& plan) {
    const host::PanelWindow* window = home.window;
    if (window == nullptr || home.own_window || home.gauges_there || request.window || request.x ||
        !request.places.empty()) {
        return false;
    }
    Block full = block;
    full.x = full.y = 0;
    full.scale = static_cast<double>(window->width.value_or(*shipped.width)) / *shipped.width;
    if (block.x != full.x || block.y != full.y || block.scale != full.scale) return false;  // free room was taken
    std::vector<const host::PanelGauge*> all;
    for (const auto& g : shipped.gauges) all.push_back(&g);
    const Covered covered = covered_by(full, all, own);
    if (covered.sized.empty()) return false;
    const std::string why = !window->width || !window->height ? "has no height install can tell (size_mm gives none)"
                            : own.size() > most_gauges_searched
                                ? "holds more gauges than install looks for free room between (" +
                                      std::to_string(most_gauges_searched) + ")"
                                : "has no free room half its width or wider";
    plan.notes.push_back("at " + window_name(window) + "'s full width the gauges would cover its " +
                         listed(covered.sized) + ", and it " + why + ": they go in a pop-up window of their own, \"" +
                         std::string(default_window_title) + "\", which the simulator's menu opens (--window " +
                         two_digits(window->number) + " puts them in " + window_name(window) + " all the same)");
    home.own_window = default_window_title;
    home.window = nullptr;
    block.x = block.y = 0;
    block.scale = 1;
    return true;
}

// Whether every line written gives a place a gauge line may give: --at may
// put them past it, and the file written would be one the simulator's
// panel and this tool refuse.
bool within_largest_place(const Block& block, const std::vector<const host::PanelGauge*>& laid_out,
                          const std::string& name, std::string& error) {
    for (const auto* g : laid_out) {
        const Box b = block.place_of(*g);
        if (std::abs(b.x) > host::largest_coordinate || std::abs(b.y) > host::largest_coordinate) {
            error = name + ": --at " + std::to_string(block.x) + "," + std::to_string(block.y) + " puts " + g->module +
                    " at " + std::to_string(b.x) + ", " + std::to_string(b.y) +
                    ", past the largest place a gauge line may give (" + std::to_string(host::largest_coordinate) +
                    " either side of 0); nothing changed";
            return false;
        }
    }
    return true;
}

// The warning of the aircraft's gauges the lines written cover, and, when
// install laid them out, why it took no free room; nothing if they cover none.
std::optional<std::string> covering_warning(const Block& block, const std::vector<const host::PanelGauge*>& laid_out,
                                            const std::vector<OwnGauge>& own, const Home& home,
                                            const InstallRequest& request) {
    const auto [sized, unsized] = covered_by(block, laid_out, own);
    if (sized.empty() && unsized.empty()) return std::nullopt;
    const host::PanelWindow* window = home.window;
    const std::string where_window = window_name(window);
    std::string told = "the gauges ";
    told += request.x ? "at --at " + std::to_string(block.x) + "," + std::to_string(block.y) + "," +
                            std::to_string(block.width())
            : !request.places.empty() ? std::string("where --place puts them")
                                      : "as install lays them out";
    if (!sized.empty()) told += " cover the aircraft's own " + listed(sized) + " in " + where_window;
    if (!unsized.empty()) {
        told += std::string(sized.empty() ? "" : ", and") + " lie over the place of " + listed(unsized) +
                (sized.empty() ? " in " + where_window : std::string()) + ", whose " +
                (unsized.size() == 1 ? "size is its picture's" : "sizes are their pictures'") +
                " (install cannot tell whether they cover " + (unsized.size() == 1 ? "it" : "them") + ")";
    }
    if (!request.x && request.places.empty() && window != nullptr && !sized.empty()) {
        // Why no free room was taken, said of the window: by its name
        // when the words on the gauges of no known size stand between.
        const std::string of_window = unsized.empty() ? ", which" : "; " + where_window;
        if (!window->width || !window->height) {
            told += of_window + " has no height install can tell (size_mm gives none), so it looked for no free room";
        } else if (own.size() > most_gauges_searched) {
            told += of_window + " holds more gauges than install looks for free room between (" +
                    std::to_string(most_gauges_searched) + ")";
        } else {
            told += of_window + " has no free room half its width or wider";
        }
    }
    told += request.places.empty() ? ": --at X,Y,WIDTH places them elsewhere" : ": --place puts them elsewhere";
    if (!request.window && !home.gauges_there) told += ", --window NN in another window";
    return told;
}

// The warning of lines --at puts where the window does not reach: drawn
// nowhere a pilot can see.
std::optional<std::string> outside_warning(const Block& block, const std::vector<const host::PanelGauge*>& laid_out,
                                           const host::PanelWindow* window, const InstallRequest& request) {
    if ((!request.x && request.places.empty()) || window == nullptr || !window->width) return std::nullopt;
    std::vector<std::string> outside;
    for (const auto* g : laid_out) {
        const Box b = block.place_of(*g);
        if (b.right() <= 0 || b.x >= *window->width || b.bottom() <= 0 || (window->height && b.y >= *window->height)) {
            outside.push_back(g->module);
        }
    }
    if (outside.empty()) return std::nullopt;
    return (request.x ? "at --at " + std::to_string(block.x) + "," + std::to_string(block.y)
                      : std::string("where --place puts them")) +
           " the gauges " + listed(outside) + " lie outside " + window_name(window) + " (" +
           std::to_string(*window->width) +
           (window->height ? " x " + std::to_string(*window->height) : std::string(" wide")) +
           "), where nobody sees them: " + (request.x ? "--at X,Y,WIDTH" : "--place") + " places them elsewhere";
}

// The number for a window of the gauges' own: past every window the file
// has a section or a title for.
int free_window_number(const panel_cfg::Document& document) {
    int highest = -1;
    const auto number_of = [](std::string_view name) -> std::optional<int> {
        if (!host::text::starts_with_ignoring_case(name, "Window") || name.size() == 6 ||
            !std::all_of(name.begin() + 6, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        return host::text::parse_integer<int>(name.substr(6));
    };
    bool in_titles = false;
    for (std::size_t i = 0; i < document.size(); ++i) {
        const auto line = document.lexed(i);
        if (line.kind == panel_cfg::LineKind::section) {
            in_titles = equal_ignoring_case(line.name, "Window Titles");
            if (const auto n = number_of(line.name)) highest = std::max(highest, *n);
        } else if (in_titles && line.kind == panel_cfg::LineKind::entry) {
            if (const auto n = number_of(line.key)) highest = std::max(highest, *n);
        }
    }
    return highest + 1;
}

// A window of the gauges' own, added at the end and listed in [Window
// Titles] (unless a title of it is there already, one with no section of
// its own): a pop-up, titled, when the file has windows (or one is asked
// for); in a panel of virtual cockpits alone, where there is no 2D window
// at all, the shipped panel's main window, [Window00]. Its lines are put
// at the end one by one, so that a last line without a line end keeps
// having none, and uninstall, taking them out again, gives the file back
// as it was.
void add_own_window(panel_cfg::Document& document, const Block& block,
                    const std::vector<const host::PanelGauge*>& chosen, const Home& home, InstallPlan& plan) {
    const host::PanelWindow& shipped = *block.shipped;
    const bool popup = home.own_window.has_value();
    const int number = popup ? free_window_number(document) : 0;
    const std::string key = "Window" + two_digits(number);
    plan.new_window = true;
    plan.window = number;
    std::optional<std::size_t> titles;  // where its title goes in the last [Window Titles]
    bool titled = false;
    for (const auto& section : document.sections()) {
        if (!equal_ignoring_case(section.name, "Window Titles")) continue;
        titles = section.header;
        for (std::size_t i = section.header + 1; i < section.end; ++i) {
            const auto line = document.lexed(i);
            if (line.kind == panel_cfg::LineKind::entry && equal_ignoring_case(line.key, key)) titled = true;
            if (popup && line.kind != panel_cfg::LineKind::blank) titles = i;  // a pop-up's title below the others
        }
    }
    const auto append = [&](std::string text) { document.insert_line(document.size(), std::move(text)); };
    const std::string title = popup ? *home.own_window : shipped.title.empty() ? "Main Panel" : shipped.title;
    if (titles && !titled) document.insert_entry_after(*titles, key, title);
    if (!titles) {
        append("");
        append("[Window Titles]");
        append(key + "=" + title);
    }
    append("");
    append("[" + key + "]");
    append("size_mm=" + std::to_string(*shipped.width) +
           (shipped.height ? "," + std::to_string(*shipped.height) : std::string()));
    if (shipped.background_color) {
        const auto& c = *shipped.background_color;
        append("background_color=" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]));
    }
    append(popup ? "visible=0" : "visible=1");
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        append("gauge" + two_digits(static_cast<int>(k)) + "=" + block.value_of(*chosen[k]));
        ++plan.added;
    }
}

// A window's lines as install reads them.
struct WindowLines {
    std::map<std::string, std::size_t> wesk_at;  // a Wesk module, lower case: its first gauge line
    int highest = -1;                            // the highest NN of its gauge lines
    // Its last line that is not blank and not a comment, or is a gauge line
    // put out of use: the lines added go below it.
    std::size_t last = 0;
};

// The lines of the window's section, the one the reader read it from,
// from its header to the next.
WindowLines window_lines(const panel_cfg::Document& document, const host::PanelWindow& window) {
    panel_cfg::Section section;
    for (const auto& s : document.sections()) {
        if (static_cast<int>(s.header) + 1 == window.line) section = s;
    }
    WindowLines out{.last = section.header};
    for (std::size_t i = section.header + 1; i < section.end; ++i) {
        const auto line = document.lexed(i);
        if (!line.content.empty() || is_commented_gauge_line(document.line(i).text)) out.last = i;
        const auto g = gauge_entry(line);
        if (!g) continue;
        out.highest = std::max(out.highest, g->slot);
        if (g->module.starts_with("wesk_") && !out.wesk_at.contains(g->module)) out.wesk_at[g->module] = i;
    }
    return out;
}

// The gauges' lines written into the window: a Wesk line there already is
// changed where it stands (only its value: where the pilot put it, and how
// large, stays unless --at lays them all out anew or --place puts it); the others are added
// below the window's last line, numbered on from its highest. Refused:
// they would be numbered past the highest NN a gauge line may have.
bool write_into_window(panel_cfg::Document& document, const host::PanelWindow& window, const Block& block,
                       const std::vector<const host::PanelGauge*>& chosen, const InstallRequest& request,
                       InstallPlan& plan, const std::string& name, std::string& error) {
    plan.window = window.number;
    const WindowLines lines = window_lines(document, window);
    std::map<std::size_t, std::string> changed;  // line: its new value
    std::vector<std::string> added;
    int next = lines.highest + 1;
    for (const auto* chosen_gauge : chosen) {
        const host::PanelGauge& g = *chosen_gauge;
        std::string value = block.value_of(g);
        const auto at = lines.wesk_at.find(lower(g.module));
        if (at == lines.wesk_at.end()) {
            added.push_back("gauge" + two_digits(next++) + "=" + value);
            ++plan.added;
            continue;
        }
        const std::string_view old_value = document.lexed(at->second).value;
        if (!request.x && block.placed(g) == nullptr) {
            // Only the name is written as the module has it.
            const auto comma = old_value.find(',');
            value = g.module + "!" + g.gauge +
                    std::string(comma == std::string_view::npos ? std::string_view() : old_value.substr(comma));
        }
        if (old_value == value) continue;
        changed[at->second] = value;
        ++plan.updated;
    }
    if (next - 1 > host::largest_gauge_slot) {
        error = name + ": [Window" + two_digits(window.number) + "]'s gauge lines go up to gauge" +
                std::to_string(lines.highest) + ": the gauges' lines would be numbered past gauge" +
                std::to_string(host::largest_gauge_slot) + ", the highest a gauge line may have; nothing changed";
        return false;
    }
    for (const auto& [i, value] : changed) document.set_value(i, value);
    for (std::size_t k = 0; k < added.size(); ++k) document.insert_line(lines.last + 1 + k, added[k]);
    return true;
}

}  // namespace

std::optional<InstallPlan> plan_install(std::string_view bytes, std::string_view file_name,
                                        const InstallRequest& request, std::string& error) {
    const std::string name(file_name);
    panel_cfg::Document document = panel_cfg::Document::read(bytes);
    const auto reading = editable_reading(document, name, request.any_file, error);
    if (!reading) return std::nullopt;
    const host::PanelWindow& shipped = shipped_layout();
    if (shipped.gauges.empty() || !shipped.width || !shipped.height) {
        error = "the shipped panel built into this tool has no gauges";
        return std::nullopt;
    }
    auto home = home_window(reading->config, request, name, error);
    if (!home) return std::nullopt;
    InstallPlan plan;
    if (home->note) plan.notes.push_back(*home->note);
    const auto chosen = chosen_gauges(shipped, request);
    auto own = home->window != nullptr ? own_gauges_of(*home->window) : std::vector<OwnGauge>{};
    Block block{.shipped = &shipped, .places = &request.places};
    auto laid_out = gauges_laid_out(chosen, home->window, block, request);
    block = place_block(shipped, home->window, own, request, !laid_out.empty(), plan);
    block.places = &request.places;
    if (home->own_window || own_window_for_want_of_room(shipped, *home, own, request, block, plan)) {
        // A window of their own: the shipped panel's layout at its own size.
        own.clear();
        block.x = block.y = 0;
        block.scale = 1;
        laid_out = gauges_laid_out(chosen, nullptr, block, request);
    }
    const auto written = gauges_written(chosen, laid_out, block);
    if (!within_largest_place(block, laid_out, name, error)) return std::nullopt;
    if (auto warning = covering_warning(block, written, own, *home, request)) plan.warnings.push_back(*warning);
    if (auto warning = outside_warning(block, written, home->window, request)) plan.warnings.push_back(*warning);
    if (home->window == nullptr) {
        add_own_window(document, block, chosen, *home, plan);
    } else if (!write_into_window(document, *home->window, block, chosen, request, plan, name, error)) {
        return std::nullopt;
    }
    // The new file, stored as the old; unchanged, the old bytes themselves.
    plan.bytes = plan.changes() ? document.bytes() : std::string(bytes);
    plan.diff = plan.changes() ? unified_diff(document, file_path(name).filename().string()) : "";
    return plan;
}

namespace {

// The entries install writes in a window of the gauges' own, besides their lines.
bool is_own_window_key(std::string_view key) {
    return equal_ignoring_case(key, "size_mm") || equal_ignoring_case(key, "background_color") ||
           equal_ignoring_case(key, "visible");
}

// The lines of a section from its header to the next: whether, the Wesk
// lines taken out, nothing but what install writes in a window of its own
// is left (no gauge of the aircraft's, no comment, no other key).
bool holds_only_ours(const panel_cfg::Document& document, const panel_cfg::Section& section,
                     const std::vector<bool>& going) {
    bool wesk = false;
    for (std::size_t i = section.header + 1; i < section.end; ++i) {
        if (going[i]) {
            wesk = true;
            continue;
        }
        const auto line = document.lexed(i);
        if (line.kind == panel_cfg::LineKind::blank) continue;
        if (line.kind != panel_cfg::LineKind::entry || !line.comment.empty() || !is_own_window_key(line.key)) {
            return false;
        }
    }
    return wesk;
}

std::optional<int> window_number(std::string_view name) {
    if (!host::text::starts_with_ignoring_case(name, "Window") || name.size() == 6 ||
        !std::all_of(name.begin() + 6, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return host::text::parse_integer<int>(name.substr(6));
}

}  // namespace

std::optional<InstallPlan> plan_uninstall(std::string_view bytes, std::string_view file_name, std::string& error) {
    const std::string name(file_name);
    panel_cfg::Document document = panel_cfg::Document::read(bytes);
    if (!document.exact()) {
        error = name + ": its UTF-16 text is broken; uninstall would not write it back as it is, so nothing changed";
        return std::nullopt;
    }
    // The Wesk gauge lines of every 2D window.
    std::vector<bool> going(document.size(), false);
    InstallPlan plan;
    const auto sections = document.sections();
    for (const auto& section : sections) {
        if (!window_number(section.name)) continue;
        for (std::size_t i = section.header + 1; i < section.end; ++i) {
            const auto g = gauge_entry(document.lexed(i));
            if (g && is_shipped_module(g->module)) {
                going[i] = true;
                ++plan.updated;
            }
        }
    }
    if (plan.updated == 0) {
        plan.bytes = std::string(bytes);
        return plan;
    }
    // A window that held nothing but the gauges and what install writes
    // with them is the window install made for them: it goes, with the
    // blank line before it and its title.
    std::vector<int> windows_gone;
    for (const auto& section : sections) {
        const auto number = window_number(section.name);
        if (!number || !holds_only_ours(document, section, going)) continue;
        for (std::size_t i = section.header; i < section.end; ++i) going[i] = true;
        if (section.header > 0 && document.lexed(section.header - 1).kind == panel_cfg::LineKind::blank) {
            going[section.header - 1] = true;
        }
        windows_gone.push_back(*number);
        plan.new_window = true;
    }
    for (const auto& section : sections) {
        if (!equal_ignoring_case(section.name, "Window Titles") || windows_gone.empty()) continue;
        bool entries_left = false;
        for (std::size_t i = section.header + 1; i < section.end; ++i) {
            const auto line = document.lexed(i);
            const auto number = line.kind == panel_cfg::LineKind::entry ? window_number(line.key) : std::nullopt;
            if (number && std::find(windows_gone.begin(), windows_gone.end(), *number) != windows_gone.end()) {
                going[i] = true;
            } else if (line.kind != panel_cfg::LineKind::blank) {
                entries_left = true;
            }
        }
        // A list of titles left empty was install's too.
        if (!entries_left) {
            for (std::size_t i = section.header; i < section.end; ++i) going[i] = true;
            if (section.header > 0 && document.lexed(section.header - 1).kind == panel_cfg::LineKind::blank) {
                going[section.header - 1] = true;
            }
        }
    }
    // From the last line up: a last line without a line end that goes
    // leaves the one before it without one, as the file had it.
    for (std::size_t i = document.size(); i-- > 0;) {
        if (going[i]) document.remove_line(i);
    }
    plan.bytes = document.bytes();
    plan.diff = unified_diff(document, file_path(name).filename().string());
    return plan;
}

}  // namespace wesk::panel_tool
