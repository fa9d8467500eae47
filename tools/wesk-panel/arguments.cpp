/*
 * Turns the words of a command line into one Command, or into nothing plus a message that says
 * what was wrong. The first word picks the subcommand, whose method then walks the remaining words
 * with a shared cursor, filling in a struct of its own as options and the one positional argument
 * turn up in whatever order. What must be present is tested only once the words run out. Every
 * failing path sets the message before it returns empty, so a caller can print it as it is. Files,
 * variables and check names are not looked up here.
 */
#include "tools/wesk-panel/arguments.h"

#include "host/text_fields.h"

namespace wesk::panel_tool {

// The options and limits written here are typed by hand, apart from the branches of Reader that
// accept them, so a new option or a changed range has to be entered in both places.
const char* const usage_text =
    "usage: wesk-panel render PANEL.cfg|MODULE --out PICTURE.png [--set NAME=VALUE]... [--night]\n"
    "                         [--modules DIR] [--window NN] [--updates N] [--strict]\n"
    "       wesk-panel run SCENARIO [--panel PANEL.cfg] [--modules DIR] [--trace FILE]\n"
    "                         [--frames DIR] [--animation PICTURE.png] [--quiet] [--strict]\n"
    "       wesk-panel inspect MODULE\n"
    "       wesk-panel check MODULE [--seed N] [--only NAME,...] [--timeout SECONDS]\n"
    "                         [--report FILE.json]\n"
    "       wesk-panel check --list\n"
    "       wesk-panel variables\n"
    "       wesk-panel help\n"
    "\n"
    "render     draws a panel, or one gauge module at its own size, after the host has\n"
    "           updated it until its needles stand still (or --updates N times);\n"
    "           --set oil_pressure=7200 or --set 418=7200 gives a variable its value\n"
    "run        plays a scenario: one trace line per host update (to --trace or standard\n"
    "           output), pictures into --frames DIR and/or one animated --animation\n"
    "inspect    prints a module's header, element tree, calibration tables and mouse areas\n"
    "check      validates a module: its records, load and unload, the lifecycle's calls,\n"
    "           the calling convention and its callbacks under seeded random values;\n"
    "           one line per named check, exit status 1 if any fails; the module runs in\n"
    "           processes of its own, each call within --timeout seconds (default 5);\n"
    "           --list names every check\n"
    "variables  lists the variables the simulated aircraft knows, by name and number\n"
    "\n"
    "A panel's modules are found in --modules DIR, or else beside the panel.cfg. Every\n"
    "problem of a panel.cfg is told with its line, errors first; a gauge whose module is\n"
    "not there is drawn as a labelled box. --strict makes the warnings errors too.\n";

namespace {

// Serves a single parse: it keeps references to the caller's words and message, so it must not
// outlive either.
class Reader {
public:
    Reader(const std::vector<std::string>& arguments, std::string& error) : arguments_(arguments), error_(error) {}

    // The command has to be the first word, without a program name before it. An option put ahead
    // of it, as in `--strict render`, is reported as the unknown command '--strict'.
    std::optional<Command> read() {
        if (arguments_.empty()) return fail("no command given");
        const std::string& command = arguments_[0];
        next_ = 1;
        if (command == "render") return render();
        if (command == "run") return run();
        if (command == "inspect") return inspect();
        if (command == "check") return check();
        if (command == "variables") return bare(VariablesCommand{});
        if (command == "help" || command == "--help" || command == "-h") return bare(HelpCommand{});
        return fail("unknown command '" + command + "'");
    }

private:
    // Returning nullopt_t lets a method that yields an optional write `return fail(...)`, setting
    // the message and the empty result in one step.
    std::nullopt_t fail(const std::string& what) {
        error_ = what;
        return std::nullopt;
    }

    bool more() const { return next_ < arguments_.size(); }
    // Does not test the range itself; call it only after more() has said that a word is left.
    const std::string& take() { return arguments_[next_++]; }

    // The value after an option, which must be there and must not be empty.
    bool value_of(const std::string& option, std::string& value) {
        // The next word is taken even if it starts with a dash, so `--window -1` reaches the range
        // test and gets that option's own message instead of "needs a value".
        if (!more() || arguments_[next_].empty()) {
            error_ = option + " needs a value";
            return false;
        }
        value = take();
        return true;
    }

    // An empty `into` stands for "not given yet", which is how a second positional word is
    // noticed. `what` serves only to word the message.
    bool positional(const std::string& argument, std::string& into, const char* what) {
        if (!into.empty()) {
            error_ = "unexpected argument '" + argument + "' (" + what + " is given already)";
            return false;
        }
        into = argument;
        return true;
    }

    std::optional<Command> render() {
        RenderCommand c;
        while (more()) {
            const std::string argument = take();
            std::string value;
            if (argument == "--out" || argument == "-o") {
                if (!value_of(argument, c.out)) return std::nullopt;
            } else if (argument == "--set") {
                if (!value_of(argument, value)) return std::nullopt;
                const auto equals = value.find('=');
                // The test for npos must come before the substr: npos + 1 wraps round to 0, so a
                // bare `7200` would otherwise be parsed as a number in full.
                const auto number =
                    equals == std::string::npos ? std::nullopt : host::text::parse_number(value.substr(equals + 1));
                if (equals == std::string::npos || equals == 0 || !number) {
                    return fail("--set takes NAME=VALUE with a number, not '" + value + "'");
                }
                // Splitting at the first '=' makes `418=7200` the variable "418" with the value
                // 7200. Settings are appended in the order given, and a variable set twice keeps
                // both entries.
                c.settings.push_back({.variable = value.substr(0, equals), .value = *number});
            } else if (argument == "--night") {
                c.night = true;
            } else if (argument == "--strict") {
                c.strict = true;
            } else if (argument == "--modules") {
                if (!value_of(argument, c.modules)) return std::nullopt;
            } else if (argument == "--window") {
                if (!value_of(argument, value)) return std::nullopt;
                c.window = host::text::parse_integer<int>(value);
                if (!c.window || *c.window < 0) return fail("--window takes the NN of a [WindowNN] section");
            } else if (argument == "--updates") {
                if (!value_of(argument, value)) return std::nullopt;
                c.updates = host::text::parse_integer<long>(value);
                // The empty optional is tested first because the comparisons read through it. Both
                // ends, 1 and 100000, are accepted.
                if (!c.updates || *c.updates < 1 || *c.updates > 100000) {
                    return fail("--updates takes a number of host updates, 1 to 100000");
                }
            } else if (is_option(argument)) {
                // Reached after all known options have been tried, so a mistyped option is
                // reported and not taken for the panel's file name.
                return fail("unknown option '" + argument + "' for render");
            } else if (!positional(argument, c.source, "the panel or module")) {
                return std::nullopt;
            }
        }
        if (c.source.empty()) return fail("render needs a panel.cfg or a module");
        if (c.out.empty()) return fail("render needs --out PICTURE.png");
        return c;
    }

    // Only the scenario is required. Option values are stored as text unexamined, and a repeated
    // option keeps its last value.
    std::optional<Command> run() {
        RunCommand c;
        while (more()) {
            const std::string argument = take();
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
            } else if (argument == "--quiet" || argument == "-q") {
                c.quiet = true;
            } else if (argument == "--strict") {
                c.strict = true;
            } else if (is_option(argument)) {
                return fail("unknown option '" + argument + "' for run");
            } else if (!positional(argument, c.scenario, "the scenario")) {
                return std::nullopt;
            }
        }
        if (c.scenario.empty()) return fail("run needs a scenario file");
        return c;
    }

    std::optional<Command> inspect() {
        InspectCommand c;
        while (more()) {
            const std::string argument = take();
            if (is_option(argument)) return fail("unknown option '" + argument + "' for inspect");
            if (!positional(argument, c.module, "the module")) return std::nullopt;
        }
        if (c.module.empty()) return fail("inspect needs a module file");
        return c;
    }

    std::optional<Command> check() {
        CheckCommand c;
        while (more()) {
            const std::string argument = take();
            std::string value;
            if (argument == "--seed") {
                if (!value_of(argument, value)) return std::nullopt;
                c.seed = host::text::parse_unsigned<std::uint32_t>(value);
                // Tests whether a number was parsed, not its value, since 0 is a valid seed.
                if (!c.seed) return fail("--seed takes a whole number, 0 to 4294967295");
            } else if (argument == "--only") {
                if (!value_of(argument, value)) return std::nullopt;
                // A repeated --only adds to the names already collected. One empty name refuses
                // the whole command.
                for (const auto name : host::text::split(value, ',')) {
                    if (name.empty()) return fail("--only takes check names separated by commas, not '" + value + "'");
                    c.only.emplace_back(name);
                }
            } else if (argument == "--report") {
                if (!value_of(argument, c.report)) return std::nullopt;
            } else if (argument == "--timeout") {
                if (!value_of(argument, value)) return std::nullopt;
                const auto seconds = host::text::parse_number(value);
                // Written as !(x > 0) and not x <= 0 so that a NaN, for which every comparison is
                // false, is refused too. 0.5 and 3600 pass.
                if (!seconds || !(*seconds > 0) || *seconds > 3600) {
                    return fail("--timeout takes a number of seconds, more than 0 and at most 3600");
                }
                c.timeout_seconds = *seconds;
            } else if (argument == "--list") {
                c.list = true;
            } else if (is_option(argument)) {
                return fail("unknown option '" + argument + "' for check");
            } else if (!positional(argument, c.module, "the module")) {
                return std::nullopt;
            }
        }
        // Exactly one of --list and a module must be given; the other options are accepted beside
        // either.
        if (c.list && !c.module.empty()) return fail("check --list takes no module");
        if (!c.list && c.module.empty()) return fail("check needs a module file");
        return c;
    }

    // For commands that take no words of their own: `help render` fails on 'render'.
    std::optional<Command> bare(Command command) {
        if (more()) return fail("unexpected argument '" + arguments_[next_] + "'");
        return command;
    }

    // A lone "-" is not an option and so counts as a positional argument, as does an empty word.
    static bool is_option(const std::string& argument) { return argument.size() > 1 && argument[0] == '-'; }

    const std::vector<std::string>& arguments_;
    std::string& error_;
    // Index of the next unread word; it only moves forward and stays at or below the number of
    // words.
    std::size_t next_ = 0;
};

}  // namespace

// `error` is written only on failure, so after a success it still holds whatever the caller had in
// it.
std::optional<Command> parse_arguments(const std::vector<std::string>& arguments, std::string& error) {
    return Reader(arguments, error).read();
}

}  // namespace wesk::panel_tool
