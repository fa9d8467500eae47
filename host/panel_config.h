// Reading a panel.cfg: the panel's windows and the gauges placed on them,
// in the form panel designers already write for the simulator.
//
//   [Window Titles]
//   Window00=Main Panel
//
//   [Window00]
//   size_mm=1024,600          // the window's width[,height] in panel pixels
//   background_color=38,41,46 // used where there is no file=
//   gauge00=Wesk_Oil_Pressure!Wesk_Oil_Pressure, 700, 20, 150
//   gauge01=Wesk_OAT!Wesk, 20, 20, 100, 100
//
// A gauge line names the module file (without extension) and the gauge's
// header name, then x, y and optionally width and height in panel pixels.
// Without a width the gauge takes its header's size_mm; without a height
// it keeps its background bitmap's aspect ratio. Sections and keys are
// matched without regard to case; `//` starts a comment. Sections this
// reader does not know (views, colours, virtual cockpits) and window keys
// it does not use (position, visible, ident, ...) are passed over, so a
// whole aircraft's panel.cfg can be read.
//
// The reader makes no system call: it is handed the text and the name to
// cite in its errors ("panel.cfg:12: ...").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wesk::host {

struct PanelGauge {
    int slot = 0;        // NN of gaugeNN
    std::string module;  // module file name without extension
    std::string gauge;   // the gauge's header name
    int x = 0;
    int y = 0;
    std::optional<int> width;   // none: the header's size_mm
    std::optional<int> height;  // none: the background's aspect ratio
    int line = 0;               // where it was declared
};

struct PanelWindow {
    int number = 0;             // NN of [WindowNN]
    std::string title;          // from [Window Titles]
    std::string file;           // background bitmap relative to the panel.cfg, or empty
    std::optional<int> width;   // size_mm
    std::optional<int> height;  // second value of size_mm
    std::optional<std::array<std::uint8_t, 3>> background_color;
    std::vector<PanelGauge> gauges;  // by slot
    int line = 0;                    // its section header
};

struct PanelConfig {
    std::vector<PanelWindow> windows;  // by number

    // The window numbered `number`, or null.
    const PanelWindow* window(int number) const;
};

// Reads a panel.cfg. On failure returns nothing and puts "<file_name>:<line>:
// <what is wrong>" in `error`.
std::optional<PanelConfig> read_panel_config(std::string_view text, std::string_view file_name, std::string& error);

// Whether `path` names a file at or below the directory it is relative to:
// not empty, not absolute, no drive letter, no `..` step that climbs out.
// Both separators count. Paths read from a file (a panel's background, a
// scenario's panel) must pass this before they are opened.
bool stays_inside(std::string_view path);

// Whether `name` can be a module file name: letters, digits, '_', '-' and
// '.', not starting with '.'. Nothing that could lead the loader elsewhere.
bool is_module_name(std::string_view name);

}  // namespace wesk::host
