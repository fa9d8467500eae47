// Reading a panel.cfg: the panel's windows and the gauges placed on them,
// in the form panel designers already write for the simulator.
//
//   [Window Titles]
//   Window00=Main Panel
//
//   [Window00]
//   size_mm=1024,600          ; the window's width[,height] in panel pixels
//   file=panel.bmp            ; the background picture (any .bmp form)
//   file_1024=panel_1024.bmp  ; its high-resolution form, drawn when given
//   background_color=38,41,46 ; used where there is no picture
//   gauge00=Wesk_Oil_Pressure!Wesk_Oil_Pressure, 700, 20, 150
//   gauge01=Wesk_OAT!Wesk, 20, 20, 100, 100
//   gauge02=Avionics\Radios!COM 1, 20, 400   ; a module in a sub-folder
//
//   [Color]
//   Night=225,117,89          ; the tint of the panel lighting at night
//
// A gauge line names the module file (without extension, perhaps in a
// sub-folder of the gauges folder) and the gauge's header name as
// module!gauge, or in the older panels' forms module.gauge and a bare
// module (its first gauge), then x, y
// and optionally width and height in panel pixels. Without a width the
// gauge takes its header's size_mm; without a height it keeps its
// background bitmap's aspect ratio. An empty width or height field is
// one left out; fields after the height (a display's "CP", "VC") are the
// simulator's and passed over.
//
// Read as the files that exist are written: a UTF-8 or UTF-16 byte order
// mark, LF, CRLF or lone CR line ends, sections and keys in any case, `;`
// and `//` comments (also after a value), blanks and tabs anywhere.
// Sections this reader does not know ([Views], [Default View], ...) and
// window keys it does not use (position=, visible=, ident=, ...) are
// passed over. What the host cannot honour (a virtual cockpit, a title
// without its window) is a warning, told once; what cannot be read is an
// error. Either way the reader goes on, so that one run tells every
// problem of the file.
//
// The reader makes no system call: it is handed the bytes, or the file's
// document (panel_cfg/document.h), whose lines it reads, and the caller
// names the file in the problems it prints ("panel.cfg:12: ...").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panel_cfg/document.h"

namespace wesk::host {

// The largest values a panel.cfg may give. A value past them is an error
// at its line: nothing is allocated or computed from it.
inline constexpr int largest_panel_side = 8192;   // a window's width or height, pixels
inline constexpr int largest_gauge_side = 8192;   // a gauge's width or height, pixels
inline constexpr int largest_coordinate = 65536;  // a gauge's x or y, either side of 0
inline constexpr int largest_gauge_slot = 99999;  // NN of gaugeNN
inline constexpr int largest_window_number = 999;

using Colour = std::array<std::uint8_t, 3>;

struct PanelGauge {
    int slot = 0;        // NN of gaugeNN
    std::string module;  // the module file without extension, as written: "Wesk_RPM", "Avionics\Radios"
    std::string gauge;   // the gauge's header name; empty: the module's first gauge
    int x = 0;
    int y = 0;
    std::optional<int> width;   // none: the header's size_mm
    std::optional<int> height;  // none: the background's aspect ratio
    int line = 0;               // where it was declared
};

struct PanelWindow {
    int number = 0;             // NN of [WindowNN]
    std::string title;          // from [Window Titles]; may be empty
    std::string file;           // background bitmap relative to the panel.cfg as written, or empty
    std::string file_1024;      // file_1024=: the high-resolution background, or empty
    std::optional<int> width;   // size_mm
    std::optional<int> height;  // second value of size_mm
    std::optional<Colour> background_color;
    std::vector<PanelGauge> gauges;  // by slot
    int line = 0;                    // its section header
    int file_line = 0;               // where file= is, if it is
    int file_1024_line = 0;          // where file_1024= is, if it is
    int size_line = 0;               // where size_mm= is, if it is (perhaps unreadable)
    bool hidden = false;             // visible=0: a pop-up, not shown until opened
};

struct PanelConfig {
    std::vector<PanelWindow> windows;  // by number
    std::optional<Colour> night;       // [Color] Night=: the panel lighting's tint
    int night_line = 0;
    // [fltsim] alias=: the panel is another aircraft's, whose panel folder
    // this names relative to the folder of all aircraft ("Cessna\panel");
    // empty when there is none.
    std::string alias;
    int alias_line = 0;

    // The window numbered `number`, or null.
    const PanelWindow* window(int number) const;
};

struct PanelProblem {
    enum class Severity { error, warning };
    Severity severity = Severity::error;
    int line = 0;  // 0: the file as a whole
    std::string message;
};

struct PanelReading {
    PanelConfig config;
    std::vector<PanelProblem> problems;  // errors first, then warnings, each by line
    bool has_errors() const;
};

// Reads a panel.cfg's bytes, all of them, whatever it finds.
PanelReading read_panel(std::string_view bytes);
PanelReading read_panel(const panel_cfg::Document& document);

// Puts problems in the order they are told: errors before warnings, each
// kind by line. Stable: problems of one line keep their order.
void sort_problems(std::vector<PanelProblem>& problems);

// "<file_name>:<line>: <message>", or "...: warning: <message>".
std::string describe(const PanelProblem& problem, std::string_view file_name);

// Reads a panel.cfg and holds it to having no error: returns nothing and
// the first error, described, in `error` if it has one.
std::optional<PanelConfig> read_panel_config(std::string_view text, std::string_view file_name, std::string& error);

// Whether `path` names a file at or below the directory it is relative to:
// not empty, not absolute, no drive letter, no `..` step that climbs out.
// Both separators count. Paths read from a file (a panel's background, a
// scenario's panel) must pass this before they are opened.
bool stays_inside(std::string_view path);

// Whether `name` can be one step of a module's path: not empty, not
// starting with '.' or a blank, none of the characters a file name cannot
// hold (/ \ : * ? " < > | or a control character). Nothing that could
// lead the loader elsewhere.
bool is_module_name(std::string_view name);

// The steps of a module path as a gauge line writes it ("dir\module"),
// each a module name; nothing if one is not.
std::optional<std::vector<std::string_view>> module_steps(std::string_view module);

}  // namespace wesk::host
