/*
 * Turns the words of a command line into one Command value, or into an error text when they do not
 * fit. A table of commands supplies the help texts, the command names and the option names offered
 * as suggestions. Reader first splits --opt=value into two words, then picks a parser by the first
 * word; that parser consumes the rest through a shared position. Each parser checks single options
 * as it meets them and combinations after its loop, so the order of options does not matter to
 * those rules. The first problem found ends the reading.
 */
#include "tools/wesk-panel/shell/arguments.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "host/panel_config.h"
#include "host/text_fields.h"
#include "tools/wesk-panel/io/did_you_mean.h"

namespace wesk::panel_tool {

namespace {

// Each command's synopsis and what it does: the one source of the usage,
// of each command's --help and of the options did-you-mean knows.
struct CommandHelp {
    // Compared exactly, case included. It may have at most 11 characters, because usage pads it to
    // that width by subtraction.
    std::string_view name;
    // options_of scans this text for words starting with "--", so an option left out here is still
    // parsed but is not suggested for a misspelling.
    std::string_view synopsis;  // after "wesk-panel "
    // Broken into lines by hand and without a last newline, which usage adds.
    std::string_view about;
};

// The order here is the order in which usage lists the commands. A new entry gets its help from
// the table alone, but Reader::read also needs a branch for it: without one, the plain command
// falls through to the unknown-command error.
constexpr CommandHelp command_help[] = {
    {"render",
     "render PANEL.cfg|MODULE --out PICTURE.png [--set NAME=VALUE]... [--night]\n"
     "                  [--modules DIR] [--window NN] [--updates N] [--scale S] [--strict] [--quiet]",
     "draws a panel, or one gauge module at its own size, after the host has\n"
     "updated it until its needles stand still (or --updates N times);\n"
     "--set oil_pressure=7200 or --set 418=7200 gives a variable its value.\n"
     "Every problem of a panel.cfg is told with its line, errors first; a gauge\n"
     "whose module is not there is drawn as a labelled box; --strict makes the\n"
     "warnings errors too. A panel's modules are found in --modules DIR, or else\n"
     "beside the panel.cfg. --scale 2 draws a panel at twice its size (a screen\n"
     "of twice the density), --scale 0.75 at three quarters. --out - writes the\n"
     "PNG to standard output. A line names what was written, unless --quiet."},
    {"run",
     "run SCENARIO [--panel PANEL.cfg] [--modules DIR] [--trace FILE]\n"
     "                  [--frames DIR] [--animation PICTURE.png] [--sheet PICTURE.png] [--quiet]\n"
     "                  [--strict]",
     "plays a scenario: one trace line per host update (to --trace or standard\n"
     "output), pictures into --frames DIR, one animated --animation, and/or a\n"
     "--sheet: every frame at a quarter of its size, side by side, with its time.\n"
     "One of --trace, --animation and --sheet may be - for standard output.\n"
     "--frames DIR is made if it is missing; the folder it goes in must be there.\n"
     "--quiet: no progress, and no line naming what was written."},
    {"install",
     "install PANEL.cfg [--window NN | --new-window [TITLE]] [--at X,Y[,WIDTH]]\n"
     "                  [--only NAME,...] [--place NAME=X,Y,W,H]... [--gauges-dir DIR] [--force]\n"
     "                  [--modules DIR] [--any-file] [--dry-run [--out PICTURE.png]]",
     "adds the ten gauges' lines to an aircraft's panel.cfg, in its first window that\n"
     "is shown (or --window NN), numbered on from its highest gaugeNN, laid out as\n"
     "the shipped panel lays them: at --at X,Y and WIDTH wide (the window's width\n"
     "unless given). Without --at, where they would cover the aircraft's own gauges\n"
     "they go in the widest free room half the window's width or wider; where there\n"
     "is none, in a pop-up window of their own, \"Wesk turbine\" in [Window Titles],\n"
     "which the simulator's menu and keys open. --new-window [TITLE] makes that window\n"
     "whatever room there is. --only NAME,... installs some of the ten (Wesk_ASI,\n"
     "Wesk_Flaps, ...); --place NAME=X,Y,W,H puts one gauge where you want it (give it\n"
     "once for each; alone, it installs the gauges it places). Every other byte of\n"
     "the file stays as it was. A Wesk line there already keeps its place and size\n"
     "(its module!gauge is mended; --at and --place put them anew), and the gauges\n"
     "stay in the window that holds them, so a second install changes nothing. A\n"
     "file that is not the simulator's panel.cfg (no [WindowNN], no [VCockpitNN],\n"
     "no views) is refused unless --any-file. The old file is kept beside it as\n"
     "PANEL.cfg.wesk-backup (-2, -3, ... if that is taken) and the new one replaces\n"
     "it whole. --dry-run prints the change as a diff and, with --out, draws the\n"
     "merged window. --gauges-dir copies the .gau files into the simulator's Gauges\n"
     "folder (from --modules DIR, else from beside this tool); a different file of\n"
     "the same name is replaced only with --force. The preview runs the gauges of\n"
     "that same folder (the native tool, which cannot run a .gau, its own build's)."},
    {"uninstall", "uninstall PANEL.cfg [--dry-run]",
     "takes the Wesk gauges' lines out of a panel.cfg again, with the window and\n"
     "title install made for them: a file that holds nothing but install's additions\n"
     "gets its original bytes back; otherwise the Wesk lines go and the rest stays.\n"
     "The old file is kept beside it as PANEL.cfg.wesk-backup, as install keeps it;\n"
     "--dry-run prints the change as a diff."},
    {"inspect", "inspect MODULE", "prints a module's header, element tree, calibration tables and mouse areas."},
    {"check",
     "check MODULE [--seed N] [--only NAME,...] [--timeout SECONDS] [--report FILE.json]\n"
     "       [--junit FILE.xml] [--reference DIR [--record-missing]] [--shuffle SEED] [--repeat N]\n"
     "       wesk-panel check --list",
     "validates a module: its records, load and unload, the lifecycle's calls,\n"
     "the calling convention, its callbacks under seeded random values, its\n"
     "pictures against the references in DIR, its needles' movement, its hot\n"
     "path and its mouse areas; one line per named check. Exit status 0 if\n"
     "every check passed, 1 if one failed, 2 if the module could not be\n"
     "checked (it does not load) or the arguments are wrong. The module runs in\n"
     "processes of its own, each call within --timeout seconds (default 5);\n"
     "--list names every check; --report - writes the JSON to standard output\n"
     "(the lines then go to standard error); --junit writes the JUnit XML CI\n"
     "systems read; --record-missing draws the reference pictures DIR lacks;\n"
     "--shuffle runs the checks in an order drawn from SEED; --repeat runs\n"
     "each check N times, the module loaded afresh each time."},
    {"variables", "variables", "lists the variables the simulated aircraft knows, by name and number."},
    {"help", "help [COMMAND]", "tells how to use wesk-panel, or one command (as COMMAND --help does)."},
    {"version", "version", "prints the tool's version (as --version does)."},
};

// The pointer leads into the static table, so it stays valid for the whole run of the program. An
// unknown or empty name gives nullptr, which callers use as the test for whether a command exists.
const CommandHelp* help_of(std::string_view name) {
    for (const auto& c : command_help) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

// The options a command's synopsis names, and --help.
std::vector<std::string> options_of(std::string_view command) {
    // --help is put in by hand because the synopses do not carry it, though read accepts it after
    // every command in the table.
    std::vector<std::string> options{"--help"};
    const auto* help = help_of(command);
    // An unknown command still gets the one option that was put in above.
    if (help == nullptr) return options;
    std::string_view s = help->synopsis;
    // The search resumes at the end of the option just taken, so the dashes inside a name are not
    // found again as a new option. In "uninstall PANEL.cfg [--dry-run]" it finds "--dry-run" once
    // and then stops.
    for (std::size_t at = 0; (at = s.find("--", at)) != std::string_view::npos;) {
        // Starts behind the two dashes and runs over letters, digits and single dashes, so a
        // space, '=' or a closing bracket ends the name: "[--night]" gives "--night". The cast to
        // unsigned char is needed because isalnum is undefined for negative values.
        std::size_t end = at + 2;
        while (end < s.size() && (std::isalnum(static_cast<unsigned char>(s[end])) || s[end] == '-')) ++end;
        options.emplace_back(s.substr(at, end - at));
        at = end;
    }
    return options;
}

}  // namespace

// A known command gives its full text. Any other name, the empty one included, gives the list of
// all commands, so a caller need not check the name first.
std::string usage(std::string_view command) {
    if (const auto* help = help_of(command)) {
        return "usage: wesk-panel " + std::string(help->synopsis) + "\n\n" + std::string(help->about) + "\n";
    }
    std::string out;
    for (const auto& c : command_help) {
        // The first line carries "usage: " and later ones seven spaces, the same width, so the
        // synopses line up. An empty `out` marks the first.
        out += std::string(out.empty() ? "usage: " : "       ") + "wesk-panel " + std::string(c.synopsis) + "\n";
    }
    out += "\n";
    for (const auto& c : command_help) {
        std::string about(c.about);
        // The first sentence, on one line under the command's name.
        const auto stop = about.find(".");
        about = about.substr(0, stop);
        // Pads the name to a column of 11: "run" gets eight spaces. A name longer than 11 would
        // make the unsigned subtraction wrap round to a huge count, and the string could not be
        // built.
        std::string line = std::string(c.name) + std::string(11 - c.name.size(), ' ');
        // Every line break in the description is followed by 11 spaces, the width of the name
        // column, so continuation lines stay under the first. The two widths must change together.
        for (const char ch : about) line += ch == '\n' ? std::string("\n           ") : std::string(1, ch);
        out += line + "\n";
    }
    out += "\nwesk-panel COMMAND --help tells more of one command.\n";
    return out;
}

// The few lines to show beside an error, where usage would bury it. A name that is not in the
// table gets a pointer to the command list instead of a synopsis.
std::string short_usage(std::string_view command) {
    const auto* help = help_of(command);
    if (help == nullptr) return "usage: wesk-panel COMMAND ... (wesk-panel --help lists the commands)\n";
    // For check the synopsis has several lines of its own, so this text is not one line for every
    // command.
    return "usage: wesk-panel " + std::string(help->synopsis) + "\n(wesk-panel " + std::string(command) +
           " --help tells more)\n";
}

namespace {

// Reads one command line, once. The position next_ moves forward only, and a failed step leaves
// its message in error_ and returns nothing or false, which the parsers pass straight up. A helper
// that returns false must therefore have set error_ itself.
class Reader {
public:
    // Only words starting with "--" are split, so the separate word 418=7200 after --set stays
    // whole. `--set=418=7200` becomes `--set` and `418=7200`, and the index of the second is
    // remembered, because later code must tell it from a word the user typed on its own.
    Reader(const std::vector<std::string>& arguments, std::string& error) : error_(error) {
        // --opt=value is --opt value; --set=NAME=VALUE splits at the first '='.
        for (const auto& argument : arguments) {
            const auto equals = argument.find('=');
            if (argument.starts_with("--") && equals != std::string::npos) {
                arguments_.push_back(argument.substr(0, equals));
                arguments_.push_back(argument.substr(equals + 1));
                // Taken after the push, so it is the index of the value and not of the option.
                // flag compares it with next_, which points at the value once the option has been
                // taken.
                given_with_equals_.push_back(arguments_.size() - 1);
            } else {
                arguments_.push_back(argument);
            }
        }
    }

    // The order of the branches matters: help and version come first since they have spellings
    // with dashes, then --help after a known command, then the command's own parser. A parser
    // therefore never sees --help.
    std::optional<Command> read() {
        if (arguments_.empty()) return fail("no command given");
        // A reference into arguments_, which does not change after the constructor, so it stays
        // valid while the parsers run.
        const std::string& command = arguments_[0];
        // Word 0 is the command; every parser expects next_ to stand on the word after it.
        next_ = 1;
        if (command == "help" || command == "--help" || command == "-h") {
            HelpCommand help;
            if (more()) {
                help.command = take();
                // The name is checked here, so a HelpCommand made in this branch names a command
                // of the table or is empty, which stands for help in general.
                if (help_of(help.command) == nullptr) {
                    std::vector<std::string> names;
                    for (const auto& c : command_help) names.emplace_back(c.name);
                    return fail("no command is called '" + help.command + "'" + did_you_mean(help.command, names));
                }
            }
            // Anything after the command name is still unread at this point, so `help run check`
            // is refused by bare.
            return bare(help);
        }
        // `version` with a word after it is refused, since bare looks at what is left from word 1
        // on.
        if (command == "version" || command == "--version") return bare(VersionCommand{});
        // COMMAND --help, wherever --help stands.
        if (help_of(command) != nullptr) {
            // Runs before the options are parsed, so help is given even when other arguments are
            // wrong or missing. It looks at every word, so one standing where an option's value
            // belongs counts too. An unknown command skips this and gets its suggestion below.
            for (std::size_t i = 1; i < arguments_.size(); ++i) {
                if (arguments_[i] == "--help" || arguments_[i] == "-h") return HelpCommand{.command = command};
            }
        }
        if (command == "render") return render();
        if (command == "run") return run();
        if (command == "inspect") return inspect();
        if (command == "install") return install();
        if (command == "uninstall") return uninstall();
        if (command == "check") return check();
        if (command == "variables") return bare(VariablesCommand{});
        // Reached when no branch took the command, so the suggestion is drawn from all names in
        // the table.
        std::vector<std::string> names;
        for (const auto& c : command_help) names.emplace_back(c.name);
        return fail("unknown command '" + command + "'" + did_you_mean(command, names));
    }

private:
    // Sets the message and returns nullopt, which converts to an empty optional of whichever type
    // the caller returns. That lets a parser report and leave in one statement.
    std::nullopt_t fail(const std::string& what) {
        error_ = what;
        return std::nullopt;
    }

    // take does not check the end itself, so each call to it must follow a true result from here.
    bool more() const { return next_ < arguments_.size(); }
    // Hands out a reference into arguments_ and moves on by one. After it, next_ is the index of
    // the word behind the one returned, which flag and --new-window rely on.
    const std::string& take() { return arguments_[next_++]; }

    // The value after an option, which must be there and must not be empty.
    bool value_of(const std::string& option, std::string& value) {
        // The next word is taken whatever it looks like, so "-" works as a value, and so does a
        // word that starts with a dash, such as the negative X in `--at -10,20`. The emptiness
        // test catches `--out=`, which the constructor split into --out and an empty word.
        if (!more() || arguments_[next_].empty()) {
            error_ = option + " needs a value";
            return false;
        }
        value = take();
        return true;
    }

    // An option that takes no value, which --flag=value would give it.
    bool flag(const std::string& option) {
        // Must be called right after the option was taken, while next_ is the index behind it.
        // `--night=1` was split into `--night` and `1`, and the index of `1` is in the list, so it
        // is refused. In `--night 1` it is not in the list, and the 1 is read as the next
        // argument.
        if (std::find(given_with_equals_.begin(), given_with_equals_.end(), next_) == given_with_equals_.end()) {
            return true;
        }
        error_ = option + " takes no value, not '" + arguments_[next_] + "'";
        return false;
    }

    // An option given twice would take its last value without a word: each
    // is given once, but --set and --place, which name a variable or a
    // gauge each time.
    bool once(const std::string& argument) {
        // Gets every word the parsers' loops take, so positional words and a lone "-" must pass
        // here. Option values do not come this way, because value_of takes them first.
        if (!argument.starts_with("-") || argument == "-" || argument == "--set" || argument == "--place") return true;
        // The short forms are counted under their long names, so `-o a.png --out b.png` is caught
        // as --out given twice.
        const std::string name = argument == "-o" ? "--out" : argument == "-q" ? "--quiet" : argument;
        if (std::find(given_.begin(), given_.end(), name) == given_.end()) {
            given_.push_back(name);
            return true;
        }
        error_ = name + " is given twice; give it once";
        return false;
    }

    // A picture is written as PNG (an animation as animated PNG): a name of
    // another picture format would be a PNG under a name that says otherwise.
    bool picture_name(const char* option, const std::string& path) {
        const auto dot = path.find_last_of('.');
        // A dot followed later by a slash or backslash belongs to a folder, as in
        // `shots.old/panel`, and so is no extension. A path without an extension passes, and so
        // does an empty one, which run needs for pictures that were not asked for.
        if (path == "-" || dot == std::string::npos || path.find_first_of("/\\", dot) != std::string::npos) return true;
        const std::string extension = host::text::lower(path.substr(dot + 1));
        static constexpr std::string_view others[] = {"jpg",  "jpeg", "jpe",  "gif", "bmp", "dib", "tif", "tiff",
                                                      "webp", "avif", "heic", "ico", "svg", "pdf", "tga", "ppm",
                                                      "pgm",  "pnm",  "jxl",  "jp2", "exr", "psd", "eps", "mng"};
        // Only the listed extensions are refused. A name ending in something else, say `.out`, is
        // accepted as it stands. The comparison is with the lowered extension, so `.JPG` is
        // refused like `.jpg`.
        if (std::find(std::begin(others), std::end(others), extension) == std::end(others)) return true;
        error_ = std::string(option) + " " + path + ": wesk-panel writes its pictures as PNG (.png; an animation " +
                 "as animated PNG), not as ." + extension + "; name a .png file";
        return false;
    }

    // Takes the one argument without a dash that a command has. `into` being empty is the sign
    // that none was given yet, so `what` describes the earlier one in the message. The parsers
    // test for the empty string after their loops to find it missing.
    bool positional(const std::string& argument, std::string& into, const char* what) {
        if (!into.empty()) {
            error_ = "unexpected argument '" + argument + "' (" + what + " is given already)";
            return false;
        }
        into = argument;
        return true;
    }

    // Options may stand before or after the source. What must be present, the source and --out, is
    // checked after the loop, when all words have been seen.
    std::optional<Command> render() {
        RenderCommand c;
        while (more()) {
            // is_option comes last in the chain below, so every option of this command needs its
            // own branch before it or it is reported as unknown.
            const std::string argument = take();
            if (!once(argument)) return std::nullopt;
            std::string value;
            if (argument == "--out" || argument == "-o") {
                if (!value_of(argument, c.out)) return std::nullopt;
            } else if (argument == "--set") {
                if (!value_of(argument, value)) return std::nullopt;
                const auto equals = value.find('=');
                // Refuses a missing '=', an empty name and an empty value: `418`, `=7200` and
                // `418=`.
                if (equals == std::string::npos || equals == 0 || equals + 1 == value.size()) {
                    return fail("--set takes NAME=VALUE (a number, 50psi, FRONT...), not '" + value + "'");
                }
                // The value is read once the variable is known: its units and words are its own.
                const std::string text = value.substr(equals + 1);
                // The split is at the first '=', so later ones stay in the text. `418=7200` gives
                // the variable "418", the value 7200 and the text "7200". When the text does not
                // parse as a plain number the value is 0, so 0 does not prove that zero was asked
                // for; the text has to be consulted.
                c.settings.push_back({.variable = value.substr(0, equals),
                                      .value = host::text::parse_number(text).value_or(0),
                                      .text = text});
            } else if (argument == "--night") {
                if (!flag(argument)) return std::nullopt;
                c.night = true;
            } else if (argument == "--quiet" || argument == "-q") {
                if (!flag(argument)) return std::nullopt;
                c.quiet = true;
            } else if (argument == "--strict") {
                if (!flag(argument)) return std::nullopt;
                c.strict = true;
            } else if (argument == "--modules") {
                if (!value_of(argument, c.modules)) return std::nullopt;
            } else if (argument == "--window") {
                if (!value_of(argument, value)) return std::nullopt;
                // Assigned before the test on purpose: an unreadable number leaves the optional
                // empty, and the same test then catches it along with a negative one.
                c.window = host::text::parse_integer<int>(value);
                if (!c.window || *c.window < 0) return fail("--window takes the NN of a [WindowNN] section");
            } else if (argument == "--updates") {
                if (!value_of(argument, value)) return std::nullopt;
                c.updates = host::text::parse_integer<long>(value);
                // The emptiness test stands first because the comparisons dereference the
                // optional.
                if (!c.updates || *c.updates < 1 || *c.updates > 100000) {
                    return fail("--updates takes a number of host updates, 1 to 100000");
                }
            } else if (argument == "--scale") {
                if (!value_of(argument, value)) return std::nullopt;
                const auto scale = host::text::parse_number(value);
                // Written as "not within" rather than "below or above", so a NaN, for which both
                // comparisons are false, would be refused as well.
                if (!scale || !(*scale >= 0.05 && *scale <= 8)) {
                    return fail("--scale takes panel pixels to a panel.cfg pixel, 0.05 to 8, not '" + value + "'");
                }
                c.scale = *scale;
            } else if (is_option(argument)) {
                return fail("unknown option '" + argument + "' for render" +
                            did_you_mean(argument, options_of("render")));
            } else if (!positional(argument, c.source, "the panel or module")) {
                return std::nullopt;
            }
        }
        if (c.source.empty()) return fail("render needs a panel.cfg or a module");
        if (c.out.empty()) return fail("render needs --out PICTURE.png");
        // Checked after --out is known to be present. A "-" passes, since standard output has no
        // extension to disagree with the PNG.
        if (!picture_name("--out", c.out)) return std::nullopt;
        return c;
    }

    // Collects the outputs without touching any file. The rules between them, such as who may use
    // standard output, need all options and so follow the loop.
    std::optional<Command> run() {
        RunCommand c;
        while (more()) {
            const std::string argument = take();
            if (!once(argument)) return std::nullopt;
            if (argument == "--panel") {
                if (!value_of(argument, c.panel)) return std::nullopt;
            } else if (argument == "--modules") {
                if (!value_of(argument, c.modules)) return std::nullopt;
            } else if (argument == "--trace") {
                if (!value_of(argument, c.trace)) return std::nullopt;
            } else if (argument == "--frames") {
                if (!value_of(argument, c.frames)) return std::nullopt;
            } else if (argument == "--animation") {
                if (!value_of(argument, c.animation)) return std::nullopt;
            } else if (argument == "--sheet") {
                if (!value_of(argument, c.sheet)) return std::nullopt;
            } else if (argument == "--quiet" || argument == "-q") {
                if (!flag(argument)) return std::nullopt;
                c.quiet = true;
            } else if (argument == "--strict") {
                if (!flag(argument)) return std::nullopt;
                c.strict = true;
            } else if (is_option(argument)) {
                return fail("unknown option '" + argument + "' for run" + did_you_mean(argument, options_of("run")));
            } else if (!positional(argument, c.scenario, "the scenario")) {
                return std::nullopt;
            }
        }
        if (c.scenario.empty()) return fail("run needs a scenario file");
        // value_of lets "-" through for every option, so the folder option has to refuse it here.
        if (c.frames == "-") return fail("--frames takes a folder; - (standard output) takes one file");
        // An animation or sheet that was not asked for is an empty path, which picture_name
        // accepts.
        if (!picture_name("--animation", c.animation) || !picture_name("--sheet", c.sheet)) return std::nullopt;
        // Standard output takes one of them: the trace, unless --trace FILE is given.
        const int to_standard_output = (c.trace.empty() || c.trace == "-") + (c.animation == "-") + (c.sheet == "-");
        if (to_standard_output > 1) {
            return fail(
                "one output only can go to standard output (-), and the trace does unless --trace FILE "
                "is given");
        }
        return c;
    }

    // The longest parser. Names of gauges are turned into the shipped spelling as they are read,
    // so the later comparisons between --only and --place can be plain string comparisons.
    std::optional<Command> install() {
        InstallCommand c;
        while (more()) {
            const std::string argument = take();
            if (!once(argument)) return std::nullopt;
            std::string value;
            if (argument == "--window") {
                if (!value_of(argument, value)) return std::nullopt;
                c.window = host::text::parse_integer<int>(value);
                if (!c.window || *c.window < 0) return fail("--window takes the NN of a [WindowNN] section");
            } else if (argument == "--at") {
                if (!value_of(argument, value)) return std::nullopt;
                const auto fields = host::text::split(value, ',');
                std::vector<std::optional<int>> numbers;
                // One entry for each field, empty where the field is not a whole number, so
                // positions still match X, Y and WIDTH.
                for (const auto f : fields) numbers.push_back(host::text::parse_integer<int>(f));
                const bool whole =
                    std::all_of(numbers.begin(), numbers.end(), [](const auto& n) { return n.has_value(); });
                // The order of these tests matters: the count and `whole` come first, because the
                // later ones index the vector and dereference its entries. The third is looked at
                // only when three fields were given. `--at 10,20,0` is refused, since a width
                // starts at 1.
                if ((fields.size() != 2 && fields.size() != 3) || !whole ||
                    std::abs(*numbers[0]) > host::largest_coordinate ||
                    std::abs(*numbers[1]) > host::largest_coordinate ||
                    (fields.size() == 3 && (*numbers[2] < 1 || *numbers[2] > host::largest_panel_side))) {
                    return fail("--at takes X,Y or X,Y,WIDTH in the window's pixels, not '" + value + "'");
                }
                // A set x also records that --at was given, which the check against --place below
                // uses.
                c.x = numbers[0];
                c.y = numbers[1];
                // With two fields the width stays empty, so that it can still be told from a width
                // that was given.
                if (fields.size() == 3) c.width = numbers[2];
            } else if (argument == "--gauges-dir") {
                if (!value_of(argument, c.gauges_dir)) return std::nullopt;
            } else if (argument == "--modules") {
                if (!value_of(argument, c.modules)) return std::nullopt;
            } else if (argument == "--force") {
                if (!flag(argument)) return std::nullopt;
                c.force = true;
            } else if (argument == "--dry-run") {
                if (!flag(argument)) return std::nullopt;
                c.dry_run = true;
            } else if (argument == "--out" || argument == "-o") {
                if (!value_of(argument, c.out)) return std::nullopt;
            } else if (argument == "--only") {
                if (!value_of(argument, value)) return std::nullopt;
                // An empty name, as in `Wesk_ASI,,Wesk_Flaps`, goes to wesk_module too and is
                // refused there with a hint about the commas.
                for (const auto name : host::text::split(value, ',')) {
                    const auto module = wesk_module(host::text::trim(name), "--only");
                    if (!module) return std::nullopt;
                    // A gauge named twice is kept once, and the order of first mention is
                    // preserved. This works across different letter cases because wesk_module
                    // returns one spelling.
                    if (std::find(c.only.begin(), c.only.end(), *module) == c.only.end()) c.only.push_back(*module);
                }
            } else if (argument == "--place") {
                if (!value_of(argument, value)) return std::nullopt;
                auto place = gauge_place(value);
                if (!place) return std::nullopt;
                // once lets --place repeat, so the same gauge placed twice has to be caught here.
                // A second place would leave open which of the two counts.
                for (const auto& p : c.places) {
                    if (p.module == place->module) return fail("--place names " + p.module + " twice");
                }
                c.places.push_back(std::move(*place));
            } else if (argument == "--new-window") {
                // Its title is the word after it (or after '='), unless that is an option.
                c.new_window = default_window_title;
                // Read before take moves next_. A title given with '=' is taken even if it starts
                // with a dash, because the user has tied it to the option.
                const bool with_equals =
                    std::find(given_with_equals_.begin(), given_with_equals_.end(), next_) != given_with_equals_.end();
                // Without '=', the next word is the title unless it looks like an option. A
                // panel.cfg path placed directly behind --new-window is thus read as the title, so
                // the path belongs before it or after another option.
                if (more() && (with_equals || !is_option(arguments_[next_]))) {
                    const std::string title(host::text::trim(take()));
                    if (const auto why = title_problem(title)) return fail("--new-window '" + title + "': " + *why);
                    // `--new-window=` gives an empty title, which keeps the default. The word has
                    // been consumed all the same, so it is not read again as a positional
                    // argument.
                    if (!title.empty()) c.new_window = title;
                }
            } else if (argument == "--any-file") {
                if (!flag(argument)) return std::nullopt;
                c.any_file = true;
            } else if (is_option(argument)) {
                return fail("unknown option '" + argument + "' for install" +
                            did_you_mean(argument, options_of("install")));
            } else if (!positional(argument, c.panel_cfg, "the panel.cfg")) {
                return std::nullopt;
            }
        }
        if (c.panel_cfg.empty()) return fail("install needs the panel.cfg to add the gauges to");
        // From here on the options are compared with each other. Each optional or list is empty
        // when its option was not given.
        if (c.window && c.new_window)
            return fail("--window puts the gauges in a window of the file, --new-window in one of their own: give one");
        if (c.x && !c.places.empty())
            return fail("--at lays the gauges out as a block, --place one by one: give one or the other");
        // An empty --only list means that no list was given and so excludes nothing. With `--only
        // Wesk_ASI --place Wesk_Flaps=0,0,100,100` the placed gauge is not in the list, and the
        // command is refused rather than one option overriding the other.
        for (const auto& p : c.places) {
            if (!c.only.empty() && std::find(c.only.begin(), c.only.end(), p.module) == c.only.end()) {
                return fail("--place puts " + p.module + ", which --only leaves out");
            }
        }
        // The picture exists only as part of a dry run, so --out without --dry-run is an error
        // instead of being ignored.
        if (!c.out.empty() && !c.dry_run) return fail("--out draws the merged window of a --dry-run");
        // Tested after the dry-run rule, since the diff that occupies standard output belongs to a
        // dry run.
        if (c.out == "-") return fail("--out -: the diff goes to standard output; name a file for the picture");
        if (!picture_name("--out", c.out)) return std::nullopt;
        return c;
    }

    // Takes one option and the file; is_option still has to come before positional, or a misspelt
    // option would be taken for the path.
    std::optional<Command> uninstall() {
        UninstallCommand c;
        while (more()) {
            const std::string argument = take();
            if (!once(argument)) return std::nullopt;
            if (argument == "--dry-run") {
                if (!flag(argument)) return std::nullopt;
                c.dry_run = true;
            } else if (is_option(argument)) {
                return fail("unknown option '" + argument + "' for uninstall" +
                            did_you_mean(argument, options_of("uninstall")));
            } else if (!positional(argument, c.panel_cfg, "the panel.cfg")) {
                return std::nullopt;
            }
        }
        if (c.panel_cfg.empty()) return fail("uninstall needs the panel.cfg to take the gauges out of");
        return c;
    }

    // One of the ten by its module's name, without regard to case, spelt
    // as the shipped panel spells it.
    std::optional<std::string> wesk_module(std::string_view name, std::string_view option) {
        // Filled while searching, so when the loop ends without a match it holds every name, and
        // the suggestion can choose among all of them.
        std::vector<std::string> names;
        for (const auto& g : shipped_layout().gauges) {
            // Returns the layout's spelling and not the user's: `wesk_asi` comes back as the
            // shipped `Wesk_ASI`. The callers' tests for duplicates depend on this.
            if (host::text::equal_ignoring_case(g.module, name)) return g.module;
            names.push_back(g.module);
        }
        // fail is used here for its message alone; the empty optional is returned separately. An
        // empty name gets the hint about commas, as there is nothing to compare it with.
        fail(std::string(option) + ": '" + std::string(name) + "' is not one of the ten gauges" +
             (name.empty() ? std::string(" (names separated by commas)") : did_you_mean(std::string(name), names)));
        return std::nullopt;
    }

    // NAME=X,Y,W,H: x and y anywhere a gauge line may put them, the size
    // one a gauge may have.
    std::optional<GaugePlace> gauge_place(const std::string& value) {
        const auto equals = value.find('=');
        // Without an '=', equals is npos and substr takes the whole text as the name. A wrong name
        // is thus reported before the numbers are looked at.
        auto module = wesk_module(host::text::trim(std::string_view(value).substr(0, equals)), "--place");
        if (!module) return std::nullopt;
        // No '=' gives no fields, which the count test below refuses with the full description of
        // the form. The fields are views into `value`, which outlives them.
        const auto fields = equals == std::string::npos
                                ? std::vector<std::string_view>{}
                                : host::text::split(std::string_view(value).substr(equals + 1), ',');
        std::vector<std::optional<int>> n;
        for (const auto f : fields) n.push_back(host::text::parse_integer<int>(host::text::trim(f)));
        // Tests that the number was readable before comparing it, and includes both ends of the
        // range. It indexes without a bounds check, so it may be called only once four fields are
        // known to be there.
        const auto ok = [&](std::size_t i, int low, int high) { return n[i] && *n[i] >= low && *n[i] <= high; };
        // The count stands first so that the calls to ok are skipped when fields are missing.
        // `Wesk_ASI=-5,20,200,0` fails on its last field: positions may be negative, but a side is
        // at least 1.
        if (fields.size() != 4 || !ok(0, -host::largest_coordinate, host::largest_coordinate) ||
            !ok(1, -host::largest_coordinate, host::largest_coordinate) || !ok(2, 1, host::largest_gauge_side) ||
            !ok(3, 1, host::largest_gauge_side)) {
            fail("--place takes NAME=X,Y,W,H in the window's pixels (X and Y within " +
                 std::to_string(host::largest_coordinate) + " of 0, W and H 1 to " +
                 std::to_string(host::largest_gauge_side) + "), not '" + value + "'");
            return std::nullopt;
        }
        // The dereferences rely on the test above having returned for any field that was not a
        // number.
        return GaugePlace{.module = *module, .x = *n[0], .y = *n[1], .width = *n[2], .height = *n[3]};
    }

    // What keeps a text from being a window's title in [Window Titles], or nothing.
    static std::optional<std::string> title_problem(std::string_view title) {
        // Returns the reason as text, or nothing when the title may be used; the caller puts the
        // title in front of it.
        if (title.find(';') != std::string_view::npos || title.find("//") != std::string_view::npos) {
            return "a ';' or '//' in a panel.cfg line starts a comment, which would cut the title short";
        }
        for (const char ch : title) {
            // Refuses line breaks, tabs and other control characters. Without the cast, bytes
            // above 0x7F could be negative where char is signed, and accented letters in UTF-8
            // would be refused along with them.
            if (static_cast<unsigned char>(ch) < 0x20) return "a title is one line of text";
        }
        return std::nullopt;
    }

    // Has no options of its own, but still tells a dashed word from the module, so that a mistyped
    // option gets a message about options.
    std::optional<Command> inspect() {
        InspectCommand c;
        while (more()) {
            const std::string argument = take();
            if (!once(argument)) return std::nullopt;
            if (is_option(argument))
                return fail("unknown option '" + argument + "' for inspect" +
                            did_you_mean(argument, options_of("inspect")));
            if (!positional(argument, c.module, "the module")) return std::nullopt;
        }
        if (c.module.empty()) return fail("inspect needs a module file");
        return c;
    }

    // The module is required unless --list is given, so neither rule can be decided before the
    // loop has ended.
    std::optional<Command> check() {
        CheckCommand c;
        while (more()) {
            const std::string argument = take();
            if (!once(argument)) return std::nullopt;
            std::string value;
            if (argument == "--seed") {
                if (!value_of(argument, value)) return std::nullopt;
                // The optional separates "not given" from the number 0, which is a valid seed: the
                // test below asks whether there is a number, not whether it is zero.
                c.seed = host::text::parse_unsigned<std::uint32_t>(value);
                if (!c.seed) return fail("--seed takes a whole number, 0 to 4294967295");
            } else if (argument == "--only") {
                if (!value_of(argument, value)) return std::nullopt;
                for (const auto name : host::text::split(value, ',')) {
                    // Empty names are refused, but whether a check of that name exists is not
                    // tested here. Unlike install's --only, repeated names are kept as given.
                    if (name.empty()) return fail("--only takes check names separated by commas, not '" + value + "'");
                    c.only.emplace_back(name);
                }
            } else if (argument == "--report") {
                if (!value_of(argument, c.report)) return std::nullopt;
            } else if (argument == "--junit") {
                if (!value_of(argument, c.junit)) return std::nullopt;
            } else if (argument == "--reference") {
                if (!value_of(argument, c.reference)) return std::nullopt;
                if (c.reference.empty()) return fail("--reference takes a folder");
            } else if (argument == "--record-missing") {
                if (!flag(argument)) return std::nullopt;
                c.record_missing = true;
            } else if (argument == "--shuffle") {
                if (!value_of(argument, value)) return std::nullopt;
                // Kept apart from c.seed, so the order of the checks and their random values can
                // be fixed independently. 0 is valid here as well.
                c.shuffle = host::text::parse_unsigned<std::uint32_t>(value);
                if (!c.shuffle) return fail("--shuffle takes a whole number, 0 to 4294967295");
            } else if (argument == "--repeat") {
                if (!value_of(argument, value)) return std::nullopt;
                const auto times = host::text::parse_unsigned<std::uint32_t>(value);
                // Read into a local first, so c.repeat is written only with a number from 1 to
                // 1000.
                if (!times || *times < 1 || *times > 1000) return fail("--repeat takes a whole number, 1 to 1000");
                c.repeat = *times;
            } else if (argument == "--timeout") {
                if (!value_of(argument, value)) return std::nullopt;
                const auto seconds = host::text::parse_number(value);
                // `!(*seconds > 0)` refuses 0, negative numbers and NaN together; a plain `<= 0`
                // would let NaN through. Fractions such as 0.5 are accepted.
                if (!seconds || !(*seconds > 0) || *seconds > 3600) {
                    return fail("--timeout takes a number of seconds, more than 0 and at most 3600");
                }
                c.timeout_seconds = *seconds;
            } else if (argument == "--list") {
                if (!flag(argument)) return std::nullopt;
                c.list = true;
            } else if (is_option(argument)) {
                return fail("unknown option '" + argument + "' for check" +
                            did_you_mean(argument, options_of("check")));
            } else if (!positional(argument, c.module, "the module")) {
                return std::nullopt;
            }
        }
        // Listing needs no module, so one given with it is reported instead of being silently
        // dropped.
        if (c.list && !c.module.empty()) return fail("check --list takes no module");
        // The missing pictures are recorded into the reference folder, so without one there is
        // nowhere to put them.
        if (c.record_missing && c.reference.empty()) return fail("--record-missing needs --reference DIR");
        if (!c.list && c.module.empty()) return fail("check needs a module file");
        return c;
    }

    // For commands that take nothing more. The command is already built by the caller, and it is
    // returned only if next_ has reached the end; otherwise the first word left over is named.
    std::optional<Command> bare(Command command) {
        if (more()) return fail("unexpected argument '" + arguments_[next_] + "'");
        return command;
    }

    // A lone "-" is not an option, as it stands for standard output. Any longer word with a
    // leading dash is one, single-dash words included, so a file whose name starts with a dash has
    // to be given as `./-name`.
    static bool is_option(const std::string& argument) { return argument.size() > 1 && argument[0] == '-'; }

    // The words after splitting at '=', so an index here can be higher than the word's place on
    // the command line. given_with_equals_ and next_ use these indexes.
    std::vector<std::string> arguments_;
    std::vector<std::size_t> given_with_equals_;  // the values split from --opt=value
    std::vector<std::string> given_;              // the options given so far
    // The caller's string, which must outlive the reader. It is written on failure and otherwise
    // left as it was, so it tells nothing unless the result is empty.
    std::string& error_;
    // The first word not yet read. At the size of arguments_ everything has been consumed.
    std::size_t next_ = 0;
};

}  // namespace

// Passes on what decides the change to the panel.cfg's text. The file's path, the folders,
// --force, --dry-run and --out stay behind in the command, so a caller needs both. A new option
// that affects the layout must be added here as well, or it is parsed without reaching the
// request.
InstallRequest install_request_of(const InstallCommand& command) {
    return {.window = command.window,
            .x = command.x,
            .y = command.y,
            .width = command.width,
            .only = command.only,
            .places = command.places,
            .new_window = command.new_window,
            .any_file = command.any_file};
}

// The reader lives for this one statement. The Command returned owns its strings and refers to
// nothing in the reader or in `arguments`.
std::optional<Command> parse_arguments(const std::vector<std::string>& arguments, std::string& error) {
    return Reader(arguments, error).read();
}

}  // namespace wesk::panel_tool
