// The command line of wesk-panel, read into one description per command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tools/wesk-panel/install/install_plan.h"

namespace wesk::panel_tool {

// A variable as given to --set: by readable name or by number.
struct Setting {
    std::string variable;
    double value = 0;  // when `text` is a plain number
    std::string text;  // as given: a number, a number with a display unit ("50psi") or a word ("FRONT")
};

struct RenderCommand {
    std::string source;  // a panel.cfg, or one module file
    std::string out;     // the PNG to write
    std::vector<Setting> settings;
    bool night = false;
    bool strict = false;          // the panel.cfg's warnings fail the render
    std::string modules;          // where a panel's modules are; empty: the panel's folder
    std::optional<int> window;    // which [WindowNN]; none: the first
    std::optional<long> updates;  // host updates before drawing; none: until the needles settle
    double scale = 1;             // panel pixels to a panel.cfg pixel
    bool quiet = false;           // no line naming what was written
};

struct RunCommand {
    std::string scenario;
    std::string panel;      // overrides the scenario's own; may lie anywhere
    std::string modules;    // empty: the panel's folder
    std::string trace;      // empty: standard output
    std::string frames;     // a folder for one PNG per frame; empty: none
    std::string animation;  // one animated PNG; empty: none
    std::string sheet;      // one PNG of every frame side by side; empty: none
    bool quiet = false;     // no progress on standard error
    bool strict = false;    // the panel.cfg's warnings fail the run
};

struct InstallCommand {
    std::string panel_cfg;
    std::optional<int> window;       // which [WindowNN]; none: the first
    std::optional<int> x, y, width;  // --at X,Y[,WIDTH]
    std::string gauges_dir;          // copy the .gau files there; empty: no copy
    std::string modules;             // where the .gau files (and a preview's modules) are; empty: beside the tool
    bool force = false;              // replace a different file of the same name in --gauges-dir
    bool dry_run = false;            // print the diff, change nothing
    std::string out;                 // with --dry-run: the merged window drawn into this PNG
    std::vector<std::string> only;   // --only: the modules installed, spelt as the shipped panel spells them
    std::vector<GaugePlace> places;  // --place NAME=X,Y,W,H, in the order given
    std::optional<std::string> new_window;  // --new-window [TITLE]: its title
    bool any_file = false;                  // --any-file: a file that is not the simulator's panel.cfg too
};

struct UninstallCommand {
    std::string panel_cfg;
    bool dry_run = false;  // print the diff, change nothing
};

struct InspectCommand {
    std::string module;
};

struct CheckCommand {
    std::string module;
    std::optional<std::uint32_t> seed;     // of the random values; none: a fresh one, printed
    std::vector<std::string> only;         // check names or groups ("lifecycle"); empty: every check
    std::string report;                    // a JSON report to write; empty: none
    std::string junit;                     // a JUnit XML report to write; empty: none
    std::string reference;                 // a folder of reference pictures; empty: none
    bool record_missing = false;           // draw the reference pictures the folder lacks
    std::optional<std::uint32_t> shuffle;  // the seed of the order the checks run in; none: the table's
    unsigned repeat = 1;                   // how many times each check runs
    double timeout_seconds = 5;            // the longest one call into the module may take
    bool list = false;                     // name every check instead of running them
};

struct VariablesCommand {};
struct HelpCommand {
    std::string command;  // one command's help; empty: the whole usage
};
struct VersionCommand {};

using Command = std::variant<RenderCommand, RunCommand, InstallCommand, UninstallCommand, InspectCommand, CheckCommand,
                             VariablesCommand, HelpCommand, VersionCommand>;

// What install plans from its command: the live page, which plans a
// pilot's edit from the command line that does the same, takes it too.
InstallRequest install_request_of(const InstallCommand& command);

// Reads the arguments after the program name. On failure returns nothing
// and says what is wrong in `error`; the caller then prints the usage.
std::optional<Command> parse_arguments(const std::vector<std::string>& arguments, std::string& error);

// The whole usage, or one command's synopsis and what it does.
std::string usage(std::string_view command = {});
// The command's synopsis alone and where to read more: what follows an
// error in its arguments.
std::string short_usage(std::string_view command);

}  // namespace wesk::panel_tool
