// The live panel page's program: the shipped panel.cfg on the linked-in
// modules, driven by the page's script through the functions below.
//
// The page owns the clock: it calls page_update() 18 times a second and
// page_draw() when it presents a frame. Everything else is a control: a
// variable set, the pointer, a click, night, a failure, or a scenario
// played update by update. Texts handed back stay valid until the next call.
#include <emscripten/emscripten.h>

#include <chrono>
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

struct Page {
    int scale = 1;
    std::unique_ptr<ToolPanel> tool;
    std::vector<std::uint32_t> rgba;  // the picture as the canvas takes it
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

// Opens the panel, `scale` panel pixels to each of the panel.cfg's. Returns
// an empty text, or what went wrong.
EMSCRIPTEN_KEEPALIVE const char* page_open(int scale) {
    page.scale = scale < 1 ? 1 : scale;
    page.scenario.reset();
    std::string error;
    return hand_back(open(error) ? "" : error);
}

EMSCRIPTEN_KEEPALIVE int page_width() { return page.tool->panel->picture().width; }
EMSCRIPTEN_KEEPALIVE int page_height() { return page.tool->panel->picture().height; }
EMSCRIPTEN_KEEPALIVE int page_scale() { return page.scale; }

// One host update, live or the scenario's next. The trace line of it.
EMSCRIPTEN_KEEPALIVE const char* page_update() {
    if (page.player && !page.player->done()) {
        page.player->step();
    } else {
        page.tool->panel->update();
    }
    return hand_back(trace_line(page.tool->module_names, page.tool->panel->report(), updates_per_second(), pointer()));
}

// The panel's picture, width x height RGBA bytes; its cost in milliseconds
// is page_draw_ms().
EMSCRIPTEN_KEEPALIVE const std::uint8_t* page_draw() {
    const auto start = std::chrono::steady_clock::now();
    const host::Image& picture = page.tool->panel->draw();
    // 0xAARRGGBB to the canvas's bytes R, G, B, A: as a little-endian word,
    // 0xAABBGGRR. Opaque, so premultiplied is plain.
    page.rgba.resize(picture.pixels.size());
    const host::Pixel* in = picture.pixels.data();
    std::uint32_t* out = page.rgba.data();
    for (std::size_t i = 0, n = picture.pixels.size(); i < n; ++i) {
        const std::uint32_t p = in[i];
        out[i] = (p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
    }
    page.last_frame_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return reinterpret_cast<const std::uint8_t*>(page.rgba.data());
}

EMSCRIPTEN_KEEPALIVE double page_draw_ms() { return page.last_frame_ms; }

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

EMSCRIPTEN_KEEPALIVE void page_night(int on) { page.tool->panel->set_night(on != 0); }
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
// height, panel pixels), its background's own size.
EMSCRIPTEN_KEEPALIVE const char* page_gauges() {
    std::string text;
    const host::Panel& panel = *page.tool->panel;
    for (std::size_t i = 0; i < panel.gauge_count(); ++i) {
        const host::PanelRect place = panel.place(i);
        const host::PanelSize own = panel.background_size(i);
        text += page.tool->module_names[i] + " " + std::to_string(place.x) + " " + std::to_string(place.y) + " " +
                std::to_string(place.width) + " " + std::to_string(place.height) + " " + std::to_string(own.width) +
                " " + std::to_string(own.height) + "\n";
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
