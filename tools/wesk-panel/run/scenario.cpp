/*
 * Turns a scenario's text into a Scenario in two passes. The first goes line by line: settings are
 * stored at once, while `at` lines are gathered with their times still as written, because seconds
 * mean nothing until the rate is known. The second converts those times to updates, checks their
 * order and works out where the run ends. The first error stops the parse: fail() writes the
 * message, and the false or empty result travels straight up to the caller. Whether the variables,
 * gauges and points exist on a given panel is left to check_scenario.
 */
#include "tools/wesk-panel/run/scenario.h"

#include <algorithm>
#include <cmath>

#include "host/aircraft.h"
#include "host/panel_config.h"
#include "host/text_fields.h"
#include "tools/wesk-panel/io/did_you_mean.h"
#include "tools/wesk-panel/run/display_units.h"

namespace wesk::panel_tool {

long Scenario::updates_in(double seconds) const { return std::lround(seconds * updates_per_second); }

// Counts the periodic pictures by division, then adds the `frame` steps that fall on no periodic
// one. With frames_every 18 and last_update 40 that is 40 / 18 + 1 = 3 (updates 0, 18 and 36); a
// `frame` at 36 adds nothing and two at 20 add one. This has to agree with ScenarioPlayer::step,
// which merges pictures of the same update in the same way.
long Scenario::frames_asked() const {
    long frames = frames_every > 0 ? last_update / frames_every + 1 : 0;
    long counted = -1;  // the last update a frame step was counted at
    for (const auto& step : steps) {
        if (!std::holds_alternative<WriteFrame>(step.action) || step.update > last_update) continue;
        // Comparing with the last counted update alone is enough to find duplicates because the
        // steps are in time order.
        if (step.update == counted || (frames_every > 0 && step.update % frames_every == 0)) continue;
        counted = step.update;
        ++frames;
    }
    return frames;
}

namespace {

// A time as written: updates are exact, seconds wait for the rate, which
// may be given anywhere before the timeline.
struct WrittenTime {
    // Whole updates or seconds, as the flag below says; updates() turns either into a count.
    double amount = 0;
    bool seconds = false;
};

// Good for one parse: finish() moves the scenario out. It keeps references to the caller's lookup,
// names and error string, so it must not outlive them.
class Parser {
public:
    Parser(std::string_view file_name, const VariableLookup& lookup, const std::vector<std::string>& known_names,
           std::string& error)
        : file_name_(file_name), lookup_(lookup), known_names_(known_names), error_(error) {}

    std::optional<Scenario> parse(std::string_view text) {
        // A UTF-8 byte order mark, as editors on the platform save one.
        if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        int line_number = 0;
        for (const auto raw : host::text::lines(text)) {
            // Set before the line is looked at, so blank and comment lines count too and fail()
            // cites the number an editor shows.
            line_ = ++line_number;
            const auto words = host::text::words(host::text::strip_comment(raw, "#"));
            if (words.empty()) continue;
            if (!(words[0] == "at" ? read_step(words) : read_setting(words))) return std::nullopt;
        }
        return finish();
    }

private:
    using Words = std::vector<std::string_view>;

    // `what` may quote the file: shown escaped, never cut at a NUL.
    bool fail(const std::string& what, int line = 0) {
        // Line numbers start at 1, which leaves 0 free to mean the line being read. The closing
        // pass has to give a line, since line_ then stands at the end of the file.
        error_ =
            std::string(file_name_) + ":" + std::to_string(line != 0 ? line : line_) + ": " + host::text::shown(what);
        // Always false, so that a reader returning bool can report and give up in one statement;
        // those returning an optional call it and then return nothing.
        return false;
    }

    // ------------------------------------------------------------ settings

    bool read_setting(const Words& words) {
        const auto keyword = words[0];
        // A gathered step means an `at` line has been read, so settings are closed from there on.
        if (!written_.empty()) {
            return fail("'" + std::string(keyword) + "' must come before the first 'at' line");
        }
        if (keyword == "rate") {
            if (!once(rate_line_) || !expect_count(words, 2, "rate UPDATES_PER_SECOND")) return false;
            const auto rate = host::text::parse_number(words[1]);
            // Zero is refused and 1000 is allowed. A rate of 0 would put every time in seconds at
            // update 0.
            if (!rate || *rate <= 0 || *rate > 1000)
                return fail("rate must be a number of updates per second, 0 to 1000");
            scenario_.updates_per_second = *rate;
            return true;
        }
        if (keyword == "panel") {
            if (!once(panel_line_) || !expect_count(words, 2, "panel PATH")) return false;
            if (!host::stays_inside(words[1])) {
                return fail("panel " + std::string(words[1]) +
                            ": a path relative to the scenario's folder that stays inside it (give any other "
                            "panel with --panel)");
            }
            // Either separator, as in a panel.cfg: a scenario written on the
            // platform names its panel the platform's way.
            scenario_.panel = std::string(words[1]);
            std::replace(scenario_.panel.begin(), scenario_.panel.end(), '\\', '/');
            return true;
        }
        if (keyword == "window") {
            if (!once(window_line_) || !expect_count(words, 2, "window NN")) return false;
            const auto number = host::text::parse_integer<int>(words[1]);
            if (!number || *number < 0) return fail("window takes the NN of a [WindowNN] section");
            scenario_.window = *number;
            return true;
        }
        if (keyword == "frames") {
            if (!once(frames_line_)) return false;
            if (words.size() != 3 || words[1] != "every") return fail("expected: frames every TIME");
            const auto every = read_time(words[2]);
            if (!every) return false;
            // Kept as written, because `rate` may still follow: "frames every 1s" above "rate 20"
            // must come to 20 updates, not to 18 from the default rate.
            frames_every_ = *every;
            return true;
        }
        return fail("unknown setting '" + std::string(keyword) +
                    "' (settings: rate, panel, window, frames; steps start with 'at')");
    }

    bool once(int& seen_at) {
        // 0 stands for not seen yet. The line is kept rather than a flag so that the message can
        // point at the first use; finish() also tells from frames_line_ whether `frames` was
        // given.
        if (seen_at != 0) return fail("given twice (first at line " + std::to_string(seen_at) + ")");
        seen_at = line_;
        return true;
    }

    bool expect_count(const Words& words, std::size_t count, std::string_view form) {
        if (words.size() == count) return true;
        return fail("expected: " + std::string(form));
    }

    // ------------------------------------------------------------ steps

    bool read_step(const Words& words) {
        if (words.size() < 3) return fail("expected: at TIME ACTION ...");
        const auto when = read_time(words[1]);
        if (!when) return false;
        const auto action = words[2];
        const Words args(words.begin() + 3, words.end());
        std::optional<ScenarioAction> read;
        if (action == "set")
            read = read_set(args);
        else if (action == "ramp")
            read = read_ramp(args);
        else if (action == "pointer")
            read = read_point<MovePointer>(args, "pointer POINT");
        else if (action == "click")
            read = read_point<Click>(args, "click POINT");
        else if (action == "fail" || action == "clear")
            read = read_failure(args, action == "fail");
        else if (action == "night")
            read = read_night(args);
        else if (action == "frame")
            read = read_bare<WriteFrame>(args, "frame");
        else if (action == "end")
            read = read_bare<EndRun>(args, "end");
        else {
            return fail("unknown action '" + std::string(action) +
                        "' (actions: set, ramp, pointer, click, fail, clear, night, frame, end)");
        }
        if (!read) return false;
        // The step's update stays 0 until finish(). An `at` line that is read adds exactly one
        // entry, after its action was read; read_ramp relies on this order.
        written_.push_back({.when = *when, .step = {.action = std::move(*read), .line = line_}});
        return true;
    }

    std::optional<WrittenTime> read_time(std::string_view word) {
        // The suffix picks the parser: with an 's' a fraction is welcome, without it the word must
        // be a whole number, as there is no half update. So "2.5s" is read and "2.5" is refused.
        const bool seconds = !word.empty() && word.back() == 's';
        std::optional<double> amount;
        if (seconds) {
            amount = host::text::parse_number(word.substr(0, word.size() - 1));
        } else if (const auto count = host::text::parse_integer<long>(word)) {
            amount = static_cast<double>(*count);
        }
        if (!amount || *amount < 0) {
            fail("'" + std::string(word) + "' is not a time: whole updates (\"90\") or seconds (\"5s\", \"2.5s\")");
            return std::nullopt;
        }
        return WrittenTime{.amount = *amount, .seconds = seconds};
    }

    std::optional<VariableValue> read_assignment(std::string_view word) {
        const auto equals = word.find('=');
        // An '=' in first place leaves no name and is refused like a missing one. An empty value
        // gets past this and is left to the value's own reading below.
        if (equals == std::string_view::npos || equals == 0) {
            fail("expected NAME=VALUE, found '" + std::string(word) + "'");
            return std::nullopt;
        }
        const auto name = word.substr(0, equals);
        const auto id = variable_id(name);
        if (!id) return std::nullopt;
        // The value as --set takes it: the simulator's number, or the
        // gauge's own unit or word, refused in the same words.
        const auto text = word.substr(equals + 1);
        std::string refused;
        std::optional<double> value;
        // A number may name a variable the host does not have. There is then no unit to read the
        // value by, so it must be a plain number; the variable itself is refused later, by
        // check_scenario.
        if (const auto* variable = host::find_variable(*id)) {
            value = simulator_value(*variable, text, refused);
        } else if (!(value = host::text::parse_number(text))) {
            refused = std::string(name) + "=" + std::string(text) +
                      ": takes a finite number; wesk-panel variables lists them";
        }
        if (!value) {
            fail(refused);
            return std::nullopt;
        }
        return VariableValue{.id = *id, .value = *value};
    }

    // "oil_pressure=50 psi": the words split at the blank, "psi" would be
    // told as a NAME=VALUE missing its '='. Told as the unit it is instead.
    bool refused_parted_unit(std::string_view assignment, std::string_view word) {
        // True means the error has been told and the caller must stop. False says nothing about
        // the words being right, and leaves the error untouched for the ordinary reading that
        // follows.
        const auto equals = assignment.find('=');
        // A second word with its own '=' is the next assignment, not a unit.
        if (equals == std::string_view::npos || word.find('=') != std::string_view::npos) return false;
        const auto name = assignment.substr(0, equals);
        auto id = host::text::parse_unsigned<std::uint32_t>(name);
        // The same order as variable_id, number first, but silent: an unknown name here is for
        // read_assignment to report.
        if (!id) id = lookup_(name);
        const auto* variable = id ? host::find_variable(*id) : nullptr;
        if (variable == nullptr) return false;
        const std::string joined = std::string(assignment) + std::string(word);
        std::string ignored;
        // The joined form is tried before it is suggested: "oil_pressure=50" and "psi" give
        // "50psi". If that does not read as a value either, the word was no unit and the usual
        // message fits better.
        if (!simulator_value(*variable, std::string_view(joined).substr(equals + 1), ignored)) return false;
        fail("'" + std::string(assignment) + " " + std::string(word) +
             "': a unit goes against its number, with no blank between: " + joined);
        return true;
    }

    std::optional<std::uint32_t> variable_id(std::string_view name) {
        // Numbers come first, so a name that reads as a number is never looked up. Whether such an
        // id exists is not asked here.
        if (const auto number = host::text::parse_unsigned<std::uint32_t>(name)) return number;
        if (const auto id = lookup_(name)) return id;
        const std::string nearest = did_you_mean(name, known_names_);
        fail("unknown variable '" + std::string(name) + "'" +
             (nearest.empty() ? " (name it as wesk-panel variables lists, or by number)" : nearest));
        return std::nullopt;
    }

    std::optional<ScenarioAction> read_set(const Words& args) {
        if (args.empty()) {
            fail("expected: set NAME=VALUE [NAME=VALUE ...]");
            return std::nullopt;
        }
        SetVariables set;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const auto word = args[i];
            // Asked before read_assignment, whose complaint about a missing '=' would otherwise
            // come first. The first word has none before it to belong to.
            if (i > 0 && refused_parted_unit(args[i - 1], word)) return std::nullopt;
            const auto assignment = read_assignment(word);
            if (!assignment) return std::nullopt;
            // A variable named twice in one `set` is kept twice; the values are applied in order,
            // so the last one stands.
            set.values.push_back(*assignment);
        }
        return set;
    }

    std::optional<ScenarioAction> read_ramp(const Words& args) {
        // A parted unit makes four words, "NAME=50 psi over 10s", so it must be caught before the
        // count below refuses the line with a more general message.
        if (args.size() == 4 && args[2] == "over" && refused_parted_unit(args[0], args[1])) return std::nullopt;
        if (args.size() != 3 || args[1] != "over") {
            fail("expected: ramp NAME=VALUE over TIME");
            return std::nullopt;
        }
        const auto to = read_assignment(args[0]);
        if (!to) return std::nullopt;
        const auto over = read_time(args[2]);
        if (!over) return std::nullopt;
        // The step is not in written_ yet: its size is the index read_step will give this one on
        // return. The length waits for the rate like other times, and finish() puts it into the
        // action.
        ramp_lengths_.push_back({written_.size(), *over});
        return RampVariable{.to = *to};
    }

    template <typename Action>
    std::optional<ScenarioAction> read_point(const Words& args, std::string_view form) {
        if (args.size() != 1) {
            fail("expected: " + std::string(form) + " (X,Y in panel pixels or MODULE:X,Y in the gauge's own)");
            return std::nullopt;
        }
        auto word = args[0];
        ScenarioPoint point;
        // The part before the first colon is the gauge; what is left must be X,Y alone, so a
        // second colon makes the number unreadable.
        if (const auto colon = word.find(':'); colon != std::string_view::npos) {
            point.gauge = std::string(word.substr(0, colon));
            word.remove_prefix(colon + 1);
            if (!host::is_module_name(point.gauge)) {
                fail("'" + point.gauge + "' is not a module name");
                return std::nullopt;
            }
        }
        const auto xy = host::text::split(word, ',');
        // No range is checked here, as the sizes of the panel and its gauges are not known while
        // parsing; check_scenario does that.
        const auto x = xy.size() == 2 ? host::text::parse_integer<int>(xy[0]) : std::nullopt;
        const auto y = xy.size() == 2 ? host::text::parse_integer<int>(xy[1]) : std::nullopt;
        if (!x || !y) {
            fail("'" + std::string(args[0]) + "' is not a point: X,Y or MODULE:X,Y in whole pixels");
            return std::nullopt;
        }
        point.x = *x;
        point.y = *y;
        return Action{.at = std::move(point)};
    }

    std::optional<ScenarioAction> read_failure(const Words& args, bool active) {
        const auto key = args.size() == 1 ? host::text::parse_unsigned<std::uint32_t>(args[0]) : std::nullopt;
        // Key 0 is refused for `clear` as well as for `fail`.
        if (!key || *key == 0) {
            fail(std::string(active ? "expected: fail KEY" : "expected: clear KEY") +
                 " (the failure key, a number other than 0)");
            return std::nullopt;
        }
        return SetFailure{.key = *key, .active = active};
    }

    std::optional<ScenarioAction> read_night(const Words& args) {
        if (args.size() == 1 && (args[0] == "on" || args[0] == "off")) return SetNight{.on = args[0] == "on"};
        fail("expected: night on|off");
        return std::nullopt;
    }

    template <typename Action>
    std::optional<ScenarioAction> read_bare(const Words& args, std::string_view name) {
        if (args.empty()) return Action{};
        fail("'" + std::string(name) + "' takes nothing after it");
        return std::nullopt;
    }

    // ------------------------------------------------------------ the whole

    std::optional<long> updates(const WrittenTime& time, int line) {
        // "2.5s" at 18 updates a second gives 45. A short time can round down to 0: "0.02s" gives
        // 0.36, so 0.
        const double count = time.seconds ? std::round(time.amount * scenario_.updates_per_second) : time.amount;
        // Compared as a double, before the cast: converting a double too large for a long is
        // undefined behaviour.
        if (count > double(longest_scenario)) {
            fail("time beyond the longest run (" + std::to_string(longest_scenario) + " updates)", line);
            return std::nullopt;
        }
        return static_cast<long>(count);
    }

    std::optional<Scenario> finish() {
        if (frames_line_ != 0) {
            const auto every = updates(frames_every_, frames_line_);
            if (!every) return std::nullopt;
            // A short period can round to 0, as "0.01s" does at 18 a second. In the Scenario 0
            // means no periodic pictures, so it would quietly turn off what the file asks for.
            if (*every == 0) {
                fail("frames every must be at least one update", frames_line_);
                return std::nullopt;
            }
            scenario_.frames_every = *every;
        }
        // Has to come before the loop below, which moves the steps out of written_ and would leave
        // the lengths behind.
        for (const auto& [index, length] : ramp_lengths_) {
            const auto count = updates(length, written_[index].step.line);
            if (!count) return std::nullopt;
            std::get<RampVariable>(written_[index].step.action).updates = *count;
        }
        long last = 0;
        int end_line = 0;
        for (auto& [when, step] : written_) {
            const auto update = updates(when, step.line);
            if (!update) return std::nullopt;
            step.update = *update;
            // Any step after `end` is an error, even one at the same update, so `end` is the last
            // step where there is one.
            if (end_line != 0) {
                fail("step after 'end' (line " + std::to_string(end_line) + ")", step.line);
                return std::nullopt;
            }
            // Compared in updates, so the two ways of writing a time can be mixed: at rate 18, "at
            // 18" may follow "at 1s". Equal times pass and keep the order of the file.
            if (step.update < last) {
                fail("time goes backwards: update " + std::to_string(step.update) + " comes after update " +
                         std::to_string(last),
                     step.line);
                return std::nullopt;
            }
            last = step.update;
            if (std::holds_alternative<EndRun>(step.action)) end_line = step.line;
            scenario_.steps.push_back(std::move(step));
        }
        // Without an `end`, the run lasts until its last step and every ramp has finished.
        long finished = last;
        for (const auto& step : scenario_.steps) {
            const auto* ramp = std::get_if<RampVariable>(&step.action);
            if (ramp == nullptr) continue;
            // Both numbers have passed the limit singly, so the sum is at most 2,000,000 and fits
            // a long. This holds for a ramp that an `end` would cut short too.
            if (step.update + ramp->updates > longest_scenario) {
                fail("this ramp ends beyond the longest run (" + std::to_string(longest_scenario) + " updates)",
                     step.line);
                return std::nullopt;
            }
            finished = std::max(finished, step.update + ramp->updates);
        }
        // An `end` wins over ramps still moving, which stop where they are. Without one, a ramp at
        // update 18 over 180 updates carries the run to 198 even if it is the last step.
        scenario_.last_update = end_line != 0 ? last : finished;
        // The move is spelled out because a member, unlike a local variable, would be copied on
        // return.
        return std::move(scenario_);
    }

    // A step with its time as written, held together until the rate is settled.
    struct Written {
        WrittenTime when;
        ScenarioStep step;
    };

    std::string_view file_name_;
    const VariableLookup& lookup_;
    const std::vector<std::string>& known_names_;
    std::string& error_;
    int line_ = 0;
    // Where each setting was given; 0 for not given.
    int rate_line_ = 0, panel_line_ = 0, window_line_ = 0, frames_line_ = 0;
    WrittenTime frames_every_;
    std::vector<Written> written_;
    std::vector<std::pair<std::size_t, WrittenTime>> ramp_lengths_;  // index into written_, its length
    Scenario scenario_;
};

}  // namespace

std::optional<Scenario> parse_scenario(std::string_view text, std::string_view file_name, const VariableLookup& lookup,
                                       std::string& error, const std::vector<std::string>& known_names) {
    // The Scenario owns its strings, so `text` and `file_name` need not live on after the call.
    // `error` is written on failure alone and keeps its old content on success.
    return Parser(file_name, lookup, known_names, error).parse(text);
}

}  // namespace wesk::panel_tool
