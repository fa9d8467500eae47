// Setting a panel up for the tool: loading its modules (the system's part)
// and placing them on a host Panel, from a panel.cfg or for one module.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/aircraft.h"
#include "host/module_loader.h"
#include "host/panel_host.h"
#include "tools/wesk-panel/run/placeholder.h"

namespace wesk::panel_tool {

// The module file's extension in this build: the real .gau on Windows, the
// native build's shared libraries elsewhere.
#if defined(_WIN32)
inline constexpr const char* module_extension = ".gau";
#else
inline constexpr const char* module_extension = ".so";
#endif

// A panel with its aircraft and the modules it was given. The modules are
// declared before the panel so that they outlive it: the panel kills its
// gauges when it goes, and the modules unload after.
struct ToolPanel {
    host::Aircraft aircraft;
    std::vector<std::unique_ptr<host::LoadedModule>> modules;
    std::vector<std::string> module_names;  // by gauge index: the module file's name without extension
    std::unique_ptr<host::Panel> panel;
    std::vector<Placeholder> placeholders;  // gauges drawn as boxes: their modules are not there

    // The gauge whose module is called `module_name`, or nothing.
    std::optional<std::size_t> gauge_of(const std::string& module_name) const;

    // Tells each fault of a gauge's code that the panel took back since the
    // last call (a panel from a panel.cfg takes them back): a warning with
    // its line, the gauge a placeholder in the picture from then on, its
    // module never called again (nor unloaded). With `strict` the first is
    // an error instead: false, with it in `error`.
    bool take_faults(std::string& error);

    // What take_faults needs: how the panel was drawn from its panel.cfg.
    std::string panel_cfg;
    bool strict = false;
    double scale = 1;
    host::PanelSize cfg_size;               // the window in panel.cfg pixels
    std::optional<host::Image> background;  // in panel.cfg pixels, the placeholders drawn; none: `colour`
    host::Rgba colour{};
    std::vector<Placeholder> gauge_lines;  // by gauge index: its line's place, label and line number
    std::size_t faults_told = 0;
};

// Whether a module was left loaded after a fault of its code: the process
// must then end without running the code libraries run as it ends.
bool modules_left_loaded();

// The panel's picture, drawn again without any gauge that crashed while it
// drew (take_faults); null, with why in `error`, where that is an error.
const host::Image* draw_taking_faults(ToolPanel& tool, std::string& error);

// kill and module_deinit of every gauge, before the outputs are put in
// place; false where a fault there is an error (take_faults).
bool shut_down_taking_faults(ToolPanel& tool, std::string& error);

struct PanelSource {
    std::string panel_cfg;      // the panel.cfg's path
    std::string modules;        // where its modules are; empty: beside the panel.cfg
    std::optional<int> window;  // which [WindowNN]; none: the first
    bool strict = false;        // warnings fail the panel too
    // Panel pixels to a panel.cfg pixel: 2 draws the window at twice its
    // size, for a screen of twice the density; 0.75 at three quarters, for
    // a screen that shows it so (each place's edges rounded to the nearest
    // panel pixel). scaled_place() gives a place's panel pixels.
    double scale = 1;
    // The panel.cfg's bytes, if the caller has them (a merge not yet written);
    // else they are read from panel_cfg, whose folder holds its bitmaps either way.
    std::optional<std::string> bytes;
};

// A place in panel.cfg pixels as a panel drawn at `scale` holds it: each
// edge at the nearest panel pixel, at least one pixel wide and high.
host::PanelRect scaled_place(host::PanelRect place, double scale);

// Reads the panel.cfg, loads every module of the window, checks and places
// each gauge, then installs the panel. Every problem of the file and of the
// window's gauges goes to standard error, with the panel.cfg's line, errors
// first; a gauge whose module is not there is drawn as a placeholder and a
// background that cannot be read as the background colour (warnings). Any
// error, or with `strict` any warning, and there is no panel.
std::unique_ptr<ToolPanel> open_panel(const PanelSource& source, std::string& error);

// One module alone, at its background's own size on a transparent panel.
std::unique_ptr<ToolPanel> open_single_module(const std::string& module_path, std::string& error);

// The whole file, or nothing with the reason in `error`.
std::optional<std::string> read_text_file(const std::string& path, std::string& error);

// Whether a path names a module file rather than a panel.cfg.
bool is_module_path(const std::string& path);

// Warnings the host gathered (problems at install, notices) to standard error.
void report_notices(const ToolPanel& panel, std::size_t& already_reported);

}  // namespace wesk::panel_tool
