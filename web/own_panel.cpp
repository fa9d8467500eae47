// A pilot's own panel in the live page: the panel.cfg of his aircraft and
// the bitmaps it names, which the page's script writes under /own/ as he
// hands them over (his panel folder as he gave it, nothing else of his
// disk), shown a window at a time. The Wesk gauges run live where the
// file puts them, driven by the page's controls as the shipped panel is;
// his aircraft's own gauges, whose modules the page does not have, are
// the host's labelled boxes. Nothing here writes to his disk.
//
// Texts handed back are JSON and stay valid until the next call.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "host/panel_config.h"
#include "host/text_fields.h"
#include "tools/wesk-panel/install/install_plan.h"
#include "tools/wesk-panel/io/input_file.h"
#include "tools/wesk-panel/io/output_file.h"
#include "tools/wesk-panel/run/panel_setup.h"
#include "tools/wesk-panel/shell/arguments.h"
#include "web/page_panel.h"

namespace {

using namespace wesk;

constexpr const char* own_cfg = "/own/panel.cfg";
constexpr const char* shipped_cfg = "/panel/panel.cfg";

struct OwnPanel {
    std::string original;        // the panel.cfg as the pilot handed it over
    std::string bytes;           // as it stands in the page: the original with his edit
    host::PanelReading reading;  // of `bytes`
    std::string text;            // the latest text handed back
};

OwnPanel own;

const char* hand_back(std::string text) {
    own.text = std::move(text);
    return own.text.c_str();
}

// A JSON string: quoted, with what JSON cannot hold as it is escaped.
std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            static constexpr char digits[] = "0123456789abcdef";
            out += "\\u00";
            out += digits[u >> 4];
            out += digits[u & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string number_or_null(const std::optional<int>& n) { return n ? std::to_string(*n) : "null"; }

// The module's file name, without the folder a gauge line may give it.
std::string_view last_step(std::string_view module) {
    const auto slash = module.find_last_of("/\\");
    return slash == std::string_view::npos ? module : module.substr(slash + 1);
}

// The ten modules, from the shipped panel built into the page.
const std::vector<host::PanelGauge>& wesk_gauges() {
    static const std::vector<host::PanelGauge> ten = [] {
        std::string error;
        const auto text = panel_tool::read_text_file(shipped_cfg, error);
        const auto reading = host::read_panel(text ? *text : std::string());
        return reading.config.windows.empty() ? std::vector<host::PanelGauge>{} : reading.config.windows[0].gauges;
    }();
    return ten;
}

bool is_wesk(std::string_view module) {
    const auto& ten = wesk_gauges();
    return std::any_of(ten.begin(), ten.end(), [&](const host::PanelGauge& g) {
        return host::text::equal_ignoring_case(g.module, last_step(module));
    });
}

std::string problems_json(const std::vector<host::PanelProblem>& problems) {
    std::string out = "[";
    for (const auto& p : problems) {
        if (out.size() > 1) out += ",";
        out += "{\"line\":" + std::to_string(p.line) +
               ",\"error\":" + (p.severity == host::PanelProblem::Severity::error ? "true" : "false") +
               ",\"text\":" + quoted(host::describe(p, "panel.cfg")) + "}";
    }
    return out + "]";
}

std::string gauge_json(const host::PanelGauge& g) {
    return "{\"line\":" + std::to_string(g.line) + ",\"slot\":" + std::to_string(g.slot) +
           ",\"module\":" + quoted(g.module) + ",\"gauge\":" + quoted(g.gauge) + ",\"x\":" + std::to_string(g.x) +
           ",\"y\":" + std::to_string(g.y) + ",\"width\":" + number_or_null(g.width) +
           ",\"height\":" + number_or_null(g.height) + ",\"wesk\":" + (is_wesk(g.module) ? "true" : "false") + "}";
}

// The panel.cfg as it stands: its windows with their gauge lines, and
// what its reader finds wrong.
std::string reading_json() {
    std::string windows = "[";
    for (const auto& w : own.reading.config.windows) {
        if (windows.size() > 1) windows += ",";
        std::string gauges = "[";
        for (const auto& g : w.gauges) gauges += (gauges.size() > 1 ? "," : "") + gauge_json(g);
        windows += "{\"number\":" + std::to_string(w.number) + ",\"title\":" + quoted(w.title) +
                   ",\"width\":" + number_or_null(w.width) + ",\"height\":" + number_or_null(w.height) +
                   ",\"hidden\":" + (w.hidden ? "true" : "false") + ",\"file\":" + quoted(w.file) +
                   ",\"file_1024\":" + quoted(w.file_1024) + ",\"line\":" + std::to_string(w.line) +
                   ",\"gauges\":" + gauges + "]}";
    }
    std::string wesk = "[";
    for (const auto& g : wesk_gauges()) {
        wesk += (wesk.size() > 1 ? "," : "") + std::string("{\"module\":") + quoted(g.module) +
                ",\"gauge\":" + quoted(g.gauge) + "}";
    }
    return "{\"windows\":" + windows + "],\"problems\":" + problems_json(own.reading.problems) + ",\"wesk\":" + wesk +
           "],\"errors\":" + (own.reading.has_errors() ? "true" : "false") + "}";
}

}  // namespace

extern "C" {

// Reads the panel.cfg the script wrote to /own/panel.cfg. Its windows, the
// gauges of each and the problems found, as JSON; `{"error": ...}` if
// there is no file to read.
EMSCRIPTEN_KEEPALIVE const char* own_read() {
    std::string error;
    const auto bytes = panel_tool::read_input_file(own_cfg, panel_tool::largest_text_file, error);
    if (!bytes) return hand_back("{\"error\":" + quoted(error) + "}");
    own.original.assign(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    own.bytes = own.original;
    own.reading = host::read_panel(own.bytes);
    return hand_back(reading_json());
}

// Shows one window of the pilot's panel on the page (-1: the shipped panel
// again). The host's words on it go to standard error, which the script
// reads. The window's size in panel.cfg pixels as JSON, or `{"error": ...}`.
EMSCRIPTEN_KEEPALIVE const char* own_show(int window) {
    std::string error;
    std::optional<panel_tool::PanelSource> source;
    if (window >= 0) {
        source =
            panel_tool::PanelSource{.panel_cfg = own_cfg, .modules = "/modules", .window = window, .bytes = own.bytes};
    }
    if (!web::show_panel(source, error)) return hand_back("{\"error\":" + quoted(error) + "}");
    const auto* shown = web::shown_panel();
    return hand_back("{\"width\":" + std::to_string(shown->cfg_size.width) +
                     ",\"height\":" + std::to_string(shown->cfg_size.height) + "}");
}

// The pilot's edit, made as the tool makes it: `commands` are wesk-panel
// command lines (each argument ended by 0x1F, each command by 0x1E), each
// naming panel.cfg as its file, applied in turn to the panel.cfg as he
// handed it over. The result stands as the page's panel.cfg from then on
// (the windows shown are its), its bytes in /edit/panel.cfg. As JSON: the
// diff from the original, the tool's notes and warnings, the window the
// gauges went into and the reading of the result; or `{"error": ...}`,
// the page's panel.cfg unchanged.
EMSCRIPTEN_KEEPALIVE const char* own_plan(const char* commands) {
    std::string bytes = own.original;
    std::string notes = "[", warnings = "[", diff;
    int window = -1;
    for (const auto command_text : host::text::split(commands, '\x1e')) {
        if (command_text.empty()) continue;
        std::vector<std::string> arguments;
        for (const auto argument : host::text::split(command_text, '\x1f')) arguments.emplace_back(argument);
        if (!arguments.empty() && arguments.back().empty()) arguments.pop_back();
        std::string error;
        const auto command = panel_tool::parse_arguments(arguments, error);
        const auto* install = command ? std::get_if<panel_tool::InstallCommand>(&*command) : nullptr;
        const auto* uninstall = command ? std::get_if<panel_tool::UninstallCommand>(&*command) : nullptr;
        if (install == nullptr && uninstall == nullptr) {
            return hand_back("{\"error\":" + quoted(error.empty() ? "not an install command" : error) + "}");
        }
        const auto plan =
            install ? panel_tool::plan_install(bytes, "panel.cfg", panel_tool::install_request_of(*install), error)
                    : panel_tool::plan_uninstall(bytes, "panel.cfg", error);
        if (!plan) return hand_back("{\"error\":" + quoted(error) + "}");
        bytes = plan->bytes;
        if (install) window = plan->window;
        diff += plan->diff;
        for (const auto& n : plan->notes) notes += (notes.size() > 1 ? "," : "") + quoted(n);
        for (const auto& w : plan->warnings) warnings += (warnings.size() > 1 ? "," : "") + quoted(w);
    }
    own.bytes = bytes;
    own.reading = host::read_panel(own.bytes);
    std::string error;
    panel_tool::OutputSet outputs;
    const auto as_bytes = std::span(reinterpret_cast<const std::uint8_t*>(own.bytes.data()), own.bytes.size());
    if (!outputs.make_folder("/edit", error) || !outputs.write_file("/edit/panel.cfg", as_bytes, error) ||
        !outputs.commit(error)) {
        return hand_back("{\"error\":" + quoted(error) + "}");
    }
    return hand_back("{\"diff\":" + quoted(diff) + ",\"notes\":" + notes + "],\"warnings\":" + warnings +
                     "],\"window\":" + std::to_string(window) + ",\"unchanged\":" +
                     (own.bytes == own.original ? "true" : "false") + ",\"reading\":" + reading_json() + "}");
}

}  // extern "C"
