// The live panel page's program: the shipped panel.cfg on the linked-in
// modules, driven by the page's script through the functions below.
//
// The page owns the clock: it calls page_update() 18 times a second and
// page_draw() when it presents a frame. Everything else is a control: a
// variable set, the pointer, a click, night, a failure, or a scenario
// played update by update. Texts handed back stay valid until the next call.
#include <emscripten/emscripten.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tools/wesk-panel/run/panel_setup.h"
#include "tools/wesk-panel/run/scenario.h"
#include "tools/wesk-panel/run/scenario_run.h"
#include "tools/wesk-panel/run/trace.h"
#include "web/page_panel.h"

namespace {

using namespace wesk;
using namespace wesk::panel_tool;

constexpr const char* panel_cfg = "/panel/panel.cfg";
constexpr double host_updates_per_second = 18.0;

// A rectangle of panel pixels the latest draw changed.
struct Dirty {
    int x0, y0, x1, y1;  // [x0, x1) x [y0, y1)
};

struct Page {
    double scale = 1;
    std::unique_ptr<ToolPanel> tool;
    std::vector<std::uint32_t> rgba;  // the picture as the canvas takes it
    bool whole = true;                // the whole picture is to be presented again
    std::vector<Dirty> dirty;         // else these rectangles of it
    bool dirty_taken = false;         // the page has them: the next draw starts afresh
    std::vector<int> rects;           // as handed to the page: x, y, width, height each
    std::string text;                 // the latest text handed to the page
    std::optional<PointerPlace> pointer;
    // A scenario being played, and where it stands.
    std::string scenario_name;
    std::unique_ptr<Scenario> scenario;
    std::unique_ptr<ScenarioPlayer> player;
    double last_frame_ms = 0;
    std::optional<PanelSource> own;  // a pilot's panel shown instead of the shipped one
};

Page page;

const char* hand_back(std::string text) {
    page.text = std::move(text);
    return page.text.c_str();
}

bool open(std::string& error) {
    page.player.reset();
    page.pointer.reset();
    // The old panel goes first: it kills its gauges, and the new one's are
    // the same linked-in records.
    page.tool.reset();
    PanelSource source =
        page.own ? *page.own : PanelSource{.panel_cfg = panel_cfg, .modules = "/modules", .window = std::nullopt};
    source.scale = page.scale;
    page.tool = open_panel(source, error);
    page.whole = true;
    return page.tool != nullptr;
}

// Every failure key an element of the gauge names, from its tree.
void collect_failure_keys(const ElementHeader* element, std::set<std::uint32_t>& keys, int depth = 0) {
    if (element == nullptr || depth > 16) return;
    if (element->failures != nullptr && element->failures->entry.key != 0) keys.insert(element->failures->entry.key);
    for (ChildList child = element->children; child != nullptr && *child != nullptr; ++child) {
        collect_failure_keys(*child, keys, depth + 1);
    }
}

double updates_per_second() { return page.scenario ? page.scenario->updates_per_second : host_updates_per_second; }

// The rows the draw restored, added to the rectangles not yet presented: a
// span that continues a rectangle (the next row, overlapping columns)
// joins it.
void gather_dirty(const std::vector<host::RowSpan>& spans) {
    if (page.dirty_taken) page.dirty.clear();
    page.dirty_taken = false;
    for (const auto& s : spans) {
        if (s.x1 <= s.x0) continue;
        bool joined = false;
        for (auto it = page.dirty.rbegin(); it != page.dirty.rend() && it - page.dirty.rbegin() < 4; ++it) {
            Dirty& d = *it;
            if (s.y >= d.y0 && s.y <= d.y1 && s.x0 <= d.x1 && s.x1 >= d.x0) {
                d = {std::min(d.x0, s.x0), d.y0, std::max(d.x1, s.x1), std::max(d.y1, s.y + 1)};
                joined = true;
                break;
            }
        }
        if (!joined) page.dirty.push_back({s.x0, s.y, s.x1, s.y + 1});
    }
}

// 0xAARRGGBB to the canvas's bytes R, G, B, A: as a little-endian word,
// 0xAABBGGRR. Opaque, so premultiplied is plain.
void convert(const host::Image& picture, int x0, int y0, int x1, int y1) {
    const int width = picture.width;
    for (int y = y0; y < y1; ++y) {
        const host::Pixel* in = picture.pixels.data() + static_cast<std::size_t>(y) * width;
        std::uint32_t* out = page.rgba.data() + static_cast<std::size_t>(y) * width;
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t p = in[x];
            out[x] = (p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
        }
    }
}

const PointerPlace* pointer() {
    if (page.player) return page.player->pointer();
    return page.pointer ? &*page.pointer : nullptr;
}

}  // namespace

namespace wesk::web {

panel_tool::ToolPanel* shown_panel() { return page.tool.get(); }

bool show_panel(const std::optional<PanelSource>& own, std::string& error) {
    const host::Aircraft values = page.tool ? page.tool->aircraft : host::Aircraft();
    page.player.reset();
    page.scenario.reset();
    page.own = own;
    bool opened = open(error);
    if (!opened && page.own) {
        std::string again;
        page.own.reset();
        open(again);
    }
    if (page.tool) page.tool->aircraft = values;
    return opened;
}

}  // namespace wesk::web

extern "C" {

// Opens the panel, `scale` panel pixels to each of the panel.cfg's (the
// device pixels the page shows it in). Returns an empty text, or what went
// wrong.
EMSCRIPTEN_KEEPALIVE const char* page_open(double scale) {
    page.scale = scale > 0 && scale <= 8 ? scale : 1;
    page.scenario.reset();
    std::string error;
    return hand_back(open(error) ? "" : error);
}

EMSCRIPTEN_KEEPALIVE int page_width() { return page.tool->panel->picture().width; }
EMSCRIPTEN_KEEPALIVE int page_height() { return page.tool->panel->picture().height; }
EMSCRIPTEN_KEEPALIVE double page_scale() { return page.scale; }
EMSCRIPTEN_KEEPALIVE int page_cfg_width() { return page.tool->cfg_size.width; }
EMSCRIPTEN_KEEPALIVE int page_cfg_height() { return page.tool->cfg_size.height; }

// One host update, live or the scenario's next. The trace line of it.
EMSCRIPTEN_KEEPALIVE const char* page_update() {
    if (page.player && !page.player->done()) {
        page.player->step();
    } else {
        page.tool->panel->update();
    }
    return hand_back(trace_line(page.tool->module_names, page.tool->panel->report(), updates_per_second(), pointer()));
}

// The panel's picture, width x height RGBA bytes, of which only what
// page_dirty() names changed since the previous draw; its cost in
// milliseconds is page_draw_ms().
EMSCRIPTEN_KEEPALIVE const std::uint8_t* page_draw() {
    const auto start = std::chrono::steady_clock::now();
    const host::Image& picture = page.tool->panel->draw();
    if (page.rgba.size() != picture.pixels.size()) {
        page.rgba.resize(picture.pixels.size());
        page.whole = true;
    }
    if (page.whole) {
        convert(picture, 0, 0, picture.width, picture.height);
    } else {
        gather_dirty(page.tool->panel->restored());
        for (const auto& s : page.tool->panel->restored()) convert(picture, s.x0, s.y, s.x1, s.y + 1);
        // Many draws that were never presented: the whole picture, once.
        if (page.dirty.size() > 512) page.whole = true;
    }
    page.last_frame_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return reinterpret_cast<const std::uint8_t*>(page.rgba.data());
}

EMSCRIPTEN_KEEPALIVE double page_draw_ms() { return page.last_frame_ms; }

// What the latest draw changed: -1 for the whole picture, else the number
// of rectangles, each four ints (x, y, width, height) at page_dirty_rects().
// Asking marks the picture presented.
EMSCRIPTEN_KEEPALIVE int page_dirty() {
    page.dirty_taken = true;
    if (page.whole) {
        page.whole = false;
        page.dirty.clear();
        return -1;
    }
    page.rects.clear();
    for (const Dirty& d : page.dirty) page.rects.insert(page.rects.end(), {d.x0, d.y0, d.x1 - d.x0, d.y1 - d.y0});
    return static_cast<int>(page.dirty.size());
}
EMSCRIPTEN_KEEPALIVE const int* page_dirty_rects() { return page.rects.data(); }

// Every left click zone of the panel's gauges, one line each: the gauge's
// index, the event it sends (decimal), its box in panel pixels (x y width
// height), a panel point inside it, and the event's short name.
EMSCRIPTEN_KEEPALIVE const char* page_click_zones() {
    std::string text;
    const host::Panel& panel = *page.tool->panel;
    for (std::size_t i = 0; i < panel.gauge_count(); ++i) {
        const host::PanelRect place = panel.place(i);
        const host::PanelSize own = panel.background_size(i);
        if (own.width <= 0 || own.height <= 0) continue;
        for (const MouseArea& area : panel.mouse_areas(i)) {
            if (area.kind != mouse_click_zone || (area.trigger_flags & trigger_left_click) == 0) continue;
            const MouseBox& b = area.box;
            const auto x_at = [&](double bx) {
                return place.x + static_cast<int>(std::floor(bx * place.width / own.width));
            };
            const auto y_at = [&](double by) {
                return place.y + static_cast<int>(std::floor(by * place.height / own.height));
            };
            const int x0 = x_at(b.x), y0 = y_at(b.y), x1 = x_at(b.x + b.width), y1 = y_at(b.y + b.height);
            text += std::to_string(i) + " " + std::to_string(area.event_id) + " " + std::to_string(x0) + " " +
                    std::to_string(y0) + " " + std::to_string(std::max(1, x1 - x0)) + " " +
                    std::to_string(std::max(1, y1 - y0)) + " " + std::to_string(x_at(b.x + b.width / 2.0)) + " " +
                    std::to_string(y_at(b.y + b.height / 2.0)) + " " + std::string(host::event_name(area.event_id)) +
                    "\n";
        }
    }
    return hand_back(text);
}

// The gauge's help text (the help of its registered group), or empty.
EMSCRIPTEN_KEEPALIVE const char* page_gauge_help(int gauge) {
    const host::Panel& panel = *page.tool->panel;
    if (gauge < 0 || static_cast<std::size_t>(gauge) >= panel.gauge_count()) return hand_back("");
    const host::PanelRect place = panel.place(static_cast<std::size_t>(gauge));
    return hand_back(std::string(panel.pointer_info(place.x + place.width / 2, place.y + place.height / 2).help));
}

EMSCRIPTEN_KEEPALIVE int page_set(int id, double value) {
    return page.tool->aircraft.set(static_cast<std::uint32_t>(id), value) ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE double page_value(int id) {
    return page.tool->aircraft.value(static_cast<std::uint32_t>(id)).value_or(0);
}

// The pointer at a panel point: the help text under it; page_cursor() its cursor.
EMSCRIPTEN_KEEPALIVE const char* page_pointer(int x, int y) {
    page.pointer = PointerPlace{x, y};
    page.tool->panel->set_pointer(x, y);
    return hand_back(std::string(page.tool->panel->pointer_info(x, y).help));
}
EMSCRIPTEN_KEEPALIVE int page_cursor(int x, int y) { return page.tool->panel->pointer_info(x, y).cursor; }

// A left click; the event it sent, or 0.
EMSCRIPTEN_KEEPALIVE int page_click(int x, int y) {
    page.pointer = PointerPlace{x, y};
    page.tool->panel->set_pointer(x, y);
    const auto event = page.tool->panel->click(x, y);
    return event ? static_cast<int>(event->event_id) : 0;
}

EMSCRIPTEN_KEEPALIVE void page_night(int on) {
    if (page.tool->panel->night() != (on != 0)) page.whole = true;
    page.tool->panel->set_night(on != 0);
}
EMSCRIPTEN_KEEPALIVE void page_failure(int key, int on) {
    if (on != 0) {
        page.tool->panel->fail(static_cast<std::uint32_t>(key));
    } else {
        page.tool->panel->clear_failure(static_cast<std::uint32_t>(key));
    }
}

// The failure keys the panel's gauges name, as "3 20"; and for each gauge,
// one line "<module> <key> <key>...".
EMSCRIPTEN_KEEPALIVE const char* page_failure_keys() {
    std::string text;
    for (std::size_t i = 0; i < page.tool->modules.size(); ++i) {
        std::set<std::uint32_t> keys;
        const GaugeHeader* header = page.tool->modules[i]->linkage()->gauges[0];
        if (header != nullptr && header->root_list != nullptr) collect_failure_keys(header->root_list[0], keys);
        text += page.tool->module_names[i];
        for (const auto key : keys) text += " " + std::to_string(key);
        text += "\n";
    }
    return hand_back(text);
}

// The gauges on the panel, one line each: module, place (x y width
// height, panel pixels), its background's own size, its place in the
// panel.cfg's pixels.
EMSCRIPTEN_KEEPALIVE const char* page_gauges() {
    std::string text;
    const host::Panel& panel = *page.tool->panel;
    for (std::size_t i = 0; i < panel.gauge_count(); ++i) {
        const host::PanelRect place = panel.place(i);
        const host::PanelSize own = panel.background_size(i);
        const host::PanelRect cfg = i < page.tool->gauge_lines.size() ? page.tool->gauge_lines[i].place : place;
        text += page.tool->module_names[i] + " " + std::to_string(place.x) + " " + std::to_string(place.y) + " " +
                std::to_string(place.width) + " " + std::to_string(place.height) + " " + std::to_string(own.width) +
                " " + std::to_string(own.height) + " " + std::to_string(cfg.x) + " " + std::to_string(cfg.y) + " " +
                std::to_string(cfg.width) + " " + std::to_string(cfg.height) + "\n";
    }
    return hand_back(text);
}

// The default scenario's text, as shipped beside the panel.cfg.
EMSCRIPTEN_KEEPALIVE const char* page_default_scenario() {
    std::string error;
    const auto text = read_text_file("/panel/default.scenario", error);
    return hand_back(text ? *text : "");
}

// Reads a scenario (the text of one, called `name`) and opens the panel
// afresh for it, before its first update. Returns an empty text, or what
// is wrong with it, citing the line.
EMSCRIPTEN_KEEPALIVE const char* page_scenario(const char* text, const char* name) {
    std::string error;
    const auto lookup = [](std::string_view variable) -> std::optional<std::uint32_t> {
        const auto* known = host::find_variable(variable);
        return known != nullptr ? std::optional(known->id) : std::nullopt;
    };
    auto scenario = parse_scenario(text, name, lookup, error);
    if (!scenario) return hand_back(error);
    page.scenario = std::make_unique<Scenario>(std::move(*scenario));
    page.scenario_name = name;
    page.own.reset();  // a scenario is played on the shipped panel
    if (!open(error)) return hand_back(error);
    if (!check_scenario(*page.scenario, page.scenario_name, *page.tool, error)) {
        page.scenario.reset();
        return hand_back(error);
    }
    page.player = std::make_unique<ScenarioPlayer>(*page.scenario, *page.tool);
    return hand_back("");
}

// Back to the scenario's start and through its updates up to `update`,
// without drawing. The trace line of the last.
EMSCRIPTEN_KEEPALIVE const char* page_scenario_seek(int update) {
    std::string error;
    if (!page.scenario || !open(error)) return hand_back(error);
    page.player = std::make_unique<ScenarioPlayer>(*page.scenario, *page.tool);
    std::string line;
    while (!page.player->done() && page.player->next_update() <= update) {
        page.player->step();
        line = trace_line(page.tool->module_names, page.tool->panel->report(), updates_per_second(), pointer());
    }
    return hand_back(line);
}

// The scenario's last update, or -1 with none; the next update it plays.
EMSCRIPTEN_KEEPALIVE int page_scenario_last() {
    return page.scenario ? static_cast<int>(page.scenario->last_update) : -1;
}
EMSCRIPTEN_KEEPALIVE int page_scenario_next() {
    return page.player ? static_cast<int>(page.player->next_update()) : -1;
}
EMSCRIPTEN_KEEPALIVE double page_updates_per_second() { return updates_per_second(); }

// Leaves the scenario: the panel as it stands, live from here on.
EMSCRIPTEN_KEEPALIVE void page_scenario_leave() {
    page.player.reset();
    page.scenario.reset();
}

// The trace's opening lines for the scenario.
EMSCRIPTEN_KEEPALIVE const char* page_trace_preamble() {
    if (!page.scenario) return hand_back("");
    return hand_back(trace_preamble(page.scenario_name, page.scenario->updates_per_second, page.scenario->last_update));
}

}  // extern "C"
