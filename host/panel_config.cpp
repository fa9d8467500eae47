/*
 * Turns a panel configuration document into windows with their gauges, titles and colours, and a
 * sorted list of problems. A Reader goes through the lines once: a header sets the current
 * section, and the entries after it go to that section's method. Titles and sections may come in
 * either order, so they are matched after the last line. Problems are collected and reading goes
 * on, so that one pass tells them all; read_panel_config then gives up the result if there is an
 * error among them. The functions at the end judge paths and module names by their text alone,
 * without looking at the disk.
 */
#include "host/panel_config.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "host/text_fields.h"
#include "panel_cfg/document.h"

namespace wesk::host {

namespace {

using text::equal_ignoring_case;
using text::shown;
using text::starts_with_ignoring_case;
using Severity = PanelProblem::Severity;

// The test for emptiness matters: all_of is true of an empty range, and "Window" with no number
// would pass. A sign is no digit, so "-1" fails.
bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "NN" after a prefix such as "Window" or "gauge": the digits, if the word
// is the prefix and digits only. The number may be too large for any int.
std::optional<std::string_view> digits_after(std::string_view word, std::string_view prefix) {
    // "Window07" after "Window" gives "07", while "Window Titles" gives nothing, since " Titles"
    // is not digits.
    if (!starts_with_ignoring_case(word, prefix)) return std::nullopt;
    const auto digits = word.substr(prefix.size());
    if (!all_digits(digits)) return std::nullopt;
    return digits;
}

// The digits as a number no larger than `largest`, or nothing.
std::optional<int> bounded_number(std::string_view digits, int largest) {
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    // Nine digits fit an int, so a longer number is refused before it is parsed. Leading zeros are
    // gone by now, so that "0000000012" still counts as 12.
    if (digits.size() > 9) return std::nullopt;
    const auto number = text::parse_integer<int>(digits);
    if (!number || *number > largest) return std::nullopt;
    return number;
}

// Pads to two places and cuts nothing: 7 gives "07", 12 gives "12" and 123 gives "123".
std::string two_digits(int number) { return (number < 10 ? "0" : "") + std::to_string(number); }

// Holds the state of one pass over one document. read() moves the result out at the end, so a
// Reader serves once.
class Reader {
public:
    PanelReading read(const panel_cfg::Document& document) {
        tell_encoding(document);
        for (std::size_t i = 0; i < document.size(); ++i) {
            // Lines count from 1. This leaves 0 free to mean "the whole file" in a problem and
            // "not seen yet" in the fields that remember a key's line.
            line_ = static_cast<int>(i) + 1;
            read_line(document.lexed(i));
        }
        // finish() needs all the lines and adds warnings of its own, so it comes after the loop
        // and before the sorting.
        finish();
        sort_problems(reading_.problems);
        return std::move(reading_);
    }

private:
    // The value `none` holds until the first header. Entries under `passed_over` and `broken` are
    // skipped alike, without a message for each line.
    enum class Section { none, titles, window, colours, aircraft, passed_over, broken };

    // A window being read, with what it needs only while it is.
    struct WindowState {
        // An index and not a pointer, because adding a window may move the others in the vector.
        std::size_t index = 0;  // in the config's windows
        // Here and in the next fields 0 means the key has not come up in this window; first()
        // relies on it.
        int file_line = 0;
        int file_1024_line = 0;
        int size_line = 0;
        int colour_line = 0;
        std::unordered_map<int, int> slot_lines;  // gaugeNN: its line
    };

    // A negative line stands for the current one. 0 could not serve as the default, since it marks
    // a problem of the whole file.
    void problem(Severity severity, std::string message, int line = -1) {
        reading_.problems.push_back(
            {.severity = severity, .line = line < 0 ? line_ : line, .message = std::move(message)});
    }
    void error(std::string message, int line = -1) { problem(Severity::error, std::move(message), line); }
    void warning(std::string message, int line = -1) { problem(Severity::warning, std::move(message), line); }

    // A kind of warning told once for the file: at its first line, with
    // how many lines it concerns.
    struct Repeated {
        int first_line = 0;
        int count = 0;
        std::string message;
        std::string unit;  // what is counted: "lines", "sections"
    };
    // The first call of a kind fixes its line, message and unit, and later calls only add to the
    // count. The warning itself is made in finish(), when the count is complete.
    void repeated(const std::string& kind, const std::string& message, const char* unit = "lines") {
        auto& r = repeated_[kind];
        if (r.count++ == 0) {
            r.first_line = line_;
            r.message = message;
            r.unit = unit;
        }
    }

    void tell_encoding(const panel_cfg::Document& document) {
        using panel_cfg::Encoding;
        // A file without a mark gets this warning alone, even if its text is broken as well.
        if (document.encoding() == Encoding::utf16_little_unmarked) {
            warning("the file looks like UTF-16 without a byte order mark; read as UTF-16 little-endian", 0);
        } else if (!document.exact()) {
            warning("the UTF-16 text is broken (a lone surrogate or an odd last byte), shown as U+FFFD", 0);
        }
    }

    void read_line(const panel_cfg::Lexed& lexed) {
        using panel_cfg::LineKind;
        const auto line = lexed.content;
        if (lexed.kind == LineKind::blank || lexed.kind == LineKind::comment) return;
        // Headers are handled before the test for skipped sections, or a section passed over would
        // never end.
        if (lexed.kind == LineKind::section) {
            open_section(lexed);
            return;
        }
        if (section_ == Section::passed_over || section_ == Section::broken) return;
        if (section_ == Section::none) {
            repeated("outside", "'" + shown(line) + "' comes before any [section] and is passed over");
            return;
        }
        if (lexed.kind == LineKind::text) {
            warning("'" + shown(line) + "' is not key=value and is passed over");
            return;
        }
        const auto key = lexed.key;
        const auto value = lexed.value;
        if (key.empty()) {
            warning("'" + shown(line) + "' has no key before '=' and is passed over");
            return;
        }
        switch (section_) {
            case Section::titles:
                read_title(key, value);
                break;
            case Section::window:
                read_window_entry(key, value);
                break;
            case Section::colours:
                read_colour_entry(key, value);
                break;
            case Section::aircraft:
                // The first alias= of the file counts, whichever [fltsim] section it stands in;
                // alias_line marks it as taken, even when its value is empty.
                if (equal_ignoring_case(key, "alias") && reading_.config.alias_line == 0) {
                    reading_.config.alias = std::string(value);
                    reading_.config.alias_line = line_;
                }
                break;
            default:
                break;
        }
    }

    // Decides where the entries that follow go. Each way out leaves section_ set for this header,
    // so that no entry falls to the section before it.
    void open_section(const panel_cfg::Lexed& header) {
        if (!header.closed) {
            error("a section header ends with ']': '" + shown(header.content) + "'");
            // The entries after a bad header belong to a section nobody can name, so they are
            // skipped and not added to the previous one.
            section_ = Section::broken;
            return;
        }
        const auto name = header.name;
        if (name.empty()) {
            error("empty section name");
            section_ = Section::broken;
            return;
        }
        // This stands for every name not known below, and for a second section of the same window,
        // which returns early and relies on it.
        section_ = Section::passed_over;
        if (equal_ignoring_case(name, "Window Titles")) {
            if (titles_line_ != 0) {
                warning("second [Window Titles] section: its titles are read too (the first is at line " +
                        std::to_string(titles_line_) + ")");
            } else {
                titles_line_ = line_;
            }
            section_ = Section::titles;
        } else if (equal_ignoring_case(name, "Color") || equal_ignoring_case(name, "Colors")) {
            section_ = Section::colours;
        } else if (equal_ignoring_case(name, "fltsim")) {
            section_ = Section::aircraft;
        } else if (const auto digits = digits_after(name, "Window")) {
            const auto number = bounded_number(*digits, largest_window_number);
            if (!number) {
                error("[" + shown(name) + "]: windows are numbered 0 to " + std::to_string(largest_window_number));
                section_ = Section::broken;
                return;
            }
            // The number is the key, not the spelling, so [Window1] and [Window01] are the same
            // window.
            if (const auto seen = window_states_.find(*number); seen != window_states_.end()) {
                warning("second [" + shown(name) + "] section is passed over (the first is at line " +
                        std::to_string(reading_.config.windows[seen->second.index].line) + ")");
                return;
            }
            // A std::map does not move its entries when others are added, so this pointer stays
            // good for the whole pass.
            window_ = &window_states_[*number];
            // Taken before the push_back, so the old size is the new window's place in the vector.
            window_->index = reading_.config.windows.size();
            reading_.config.windows.push_back({.number = *number, .line = line_});
            section_ = Section::window;
        } else if (digits_after(name, "Vcockpit")) {
            repeated("vcockpit", "virtual cockpit sections are passed over: only the 2D windows are drawn", "sections");
        }
    }

    // Titles are kept apart by window number, because the window's own section may not have been
    // read yet; finish() joins them.
    void read_title(std::string_view key, std::string_view value) {
        const auto digits = digits_after(key, "Window");
        const auto number = digits ? bounded_number(*digits, largest_window_number) : std::nullopt;
        if (!number) {
            warning("[Window Titles] holds WindowNN=title lines (NN 0 to " + std::to_string(largest_window_number) +
                    "); '" + shown(key) + "' is passed over");
            return;
        }
        // As with the sections, Window1 and Window01 are one number. The first title stays, and
        // its line, the second half of the pair, goes into the warning.
        if (const auto seen = titles_.find(*number); seen != titles_.end()) {
            warning("second title for " + shown(key) + " is passed over (the first is at line " +
                    std::to_string(seen->second.second) + ")");
            return;
        }
        titles_[*number] = {std::string(value), line_};
    }

    // Usable once a window section has been opened, since window_ is null before that. The
    // reference holds until the next window is added.
    PanelWindow& window() { return reading_.config.windows[window_->index]; }

    // Whether this is the key's first line in the window; a later one is
    // passed over, as the simulator reads the first.
    bool first(std::string_view key, int& seen_at) {
        if (seen_at != 0) {
            warning("second " + shown(key) + "= in this window is passed over (the first is at line " +
                    std::to_string(seen_at) + ")");
            return false;
        }
        seen_at = line_;
        return true;
    }

    // A whole number from 1 to `largest`; says what is wrong if it is not.
    std::optional<int> side(std::string_view field, std::string_view what, int largest) {
        // Parsed wider than an int, so that 3000000000 is told as past the largest and not as no
        // number at all. After both tests the value fits the int it is returned as.
        const auto number = text::parse_integer<long long>(field);
        if (!number || *number <= 0) {
            error(std::string(what) + " '" + shown(field) + "' is not a positive whole number");
            return std::nullopt;
        }
        if (*number > largest) {
            error(std::string(what) + " " + shown(field) + " is past the largest, " + std::to_string(largest));
            return std::nullopt;
        }
        return static_cast<int>(*number);
    }

    std::optional<Colour> colour(std::string_view key, std::string_view value) {
        const auto fields = text::split(value, ',');
        if (fields.size() != 3) {
            error(shown(key) + " takes red, green, blue (0 to 255)");
            return std::nullopt;
        }
        Colour colour{};
        for (std::size_t i = 0; i < 3; ++i) {
            const auto component = text::parse_integer<int>(fields[i]);
            // The range is tested before the cast to eight bits, which would turn 256 into 0.
            if (!component || *component < 0 || *component > 255) {
                error(shown(key) + " component '" + shown(fields[i]) + "' is not 0 to 255");
                return std::nullopt;
            }
            colour[i] = static_cast<std::uint8_t>(*component);
        }
        return colour;
    }

    void read_window_entry(std::string_view key, std::string_view value) {
        PanelWindow& w = window();
        if (equal_ignoring_case(key, "file")) {
            if (!first(key, window_->file_line)) return;
            // The line has still been noted by first(), so a later file= does not replace an empty
            // one.
            if (value.empty()) return;  // no background bitmap
            // A path that leaves the panel's folder is kept as written: the
            // tool does not open it, and draws the window in its colour.
            w.file = std::string(value);
            w.file_line = line_;
        } else if (equal_ignoring_case(key, "file_1024")) {
            // This key is matched ahead of the general file_ test below, which would pass it over.
            if (!first(key, window_->file_1024_line)) return;
            if (value.empty()) return;
            w.file_1024 = std::string(value);
            w.file_1024_line = line_;
        } else if (key.size() > 5 && starts_with_ignoring_case(key, "file_")) {
            // file_1024_night= and the like: pictures the host has no use for.
            repeated("key " + text::lower(key),
                     "'" + shown(key) +
                         "=' is passed over: the window's background is its file_1024= or file= "
                         "picture, the night view that picture tinted");
        } else if (equal_ignoring_case(key, "size_mm")) {
            if (!first(key, window_->size_line)) return;
            w.size_line = line_;
            const auto fields = text::split(value, ',');
            if (fields.size() > 2) {
                error("size_mm takes a width and optionally a height");
                return;
            }
            // A bad side is told and left unset, and the other is still read. With one field the
            // height stays unset.
            w.width = side(fields[0], "size_mm width", largest_panel_side);
            if (fields.size() == 2) w.height = side(fields[1], "size_mm height", largest_panel_side);
        } else if (equal_ignoring_case(key, "background_color")) {
            if (!first(key, window_->colour_line)) return;
            w.background_color = colour(key, value);
        } else if (const auto digits = digits_after(key, "gauge")) {
            // The slot is the number, so gauge0 and gauge00 compete for the same one.
            const auto slot = bounded_number(*digits, largest_gauge_slot);
            if (!slot) {
                error(shown(key) + ": gauge lines are numbered 0 to " + std::to_string(largest_gauge_slot));
                return;
            }
            read_gauge(*slot, key, value);
        } else if (equal_ignoring_case(key, "visible")) {
            // The text must be exactly 0 once trimmed; any other value leaves the window shown.
            w.hidden = text::trim(value) == "0";
        }
        // position=, ident= and the like: the simulator's, not ours
    }

    // Reads "module!gauge, x, y, width, height", the last two optional. The gauge joins the window
    // at the very end, so a line refused on the way leaves nothing half read.
    void read_gauge(int slot, std::string_view key, std::string_view value) {
        if (const auto seen = window_->slot_lines.find(slot); seen != window_->slot_lines.end()) {
            warning("second " + shown(key) + " in this window is passed over (the first is at line " +
                    std::to_string(seen->second) + ")");
            return;
        }
        // The slot is taken before the fields are checked, so a faulty line still holds it and a
        // later line with the same number is passed over.
        window_->slot_lines[slot] = line_;
        const auto fields = text::split(value, ',');
        if (fields.size() < 3) {
            // Sound and logic gauges are often given no place at all
            // ('gauge20=FCS!FCS_Main,'): nothing of them is drawn.
            repeated("no place", shown(key) +
                                     " gives no place (module!gauge, x, y[, width[, height]]): a gauge drawn "
                                     "nowhere, passed over");
            return;
        }
        // This warns without returning: the first five fields are still read.
        if (fields.size() > 5) {
            repeated("fields", "fields after a gauge's height ('" + shown(fields[5]) +
                                   "') are the simulator's own and passed over");
        }
        // module!gauge; in the older panels also module.gauge (a module
        // file name holds no dot there) and a bare module, which means its
        // first gauge, as does module! with nothing after it (told: it may
        // be a name left out by mistake). A module path that names no file
        // in the gauges folder is kept as written: the tool draws it as a
        // placeholder.
        const auto named = text::trim(fields[0]);
        // An empty name stands for the module's first gauge. Both views point into the line's text
        // and are copied when the PanelGauge is made.
        std::string_view module = named;
        std::string_view name;
        if (const auto bang = named.find('!'); bang != std::string_view::npos) {
            module = named.substr(0, bang);
            name = text::trim(named.substr(bang + 1));
            if (name.empty()) {
                warning("'" + shown(fields[0]) + "' names no gauge after '!': the module's first gauge is drawn");
            }
        } else {
            // The dot is looked for after the last folder separator. In "..\gauges\Engine.RPM" the
            // search starts at "Engine", giving module "..\gauges\Engine" and gauge "RPM"; from
            // the front, the dots of ".." would split it.
            const auto last_step = named.find_last_of("/\\");
            const auto dot = named.find('.', last_step == std::string_view::npos ? 0 : last_step + 1);
            if (dot != std::string_view::npos) {
                module = named.substr(0, dot);
                name = text::trim(named.substr(dot + 1));
            }
        }
        PanelGauge gauge{
            .slot = slot, .module = std::string(text::trim(module)), .gauge = std::string(name), .line = line_};
        // Unlike a side, a coordinate may be 0 or negative. It is parsed wide for the same reason:
        // a huge number gets the message about range.
        const auto coordinate = [&](std::string_view field, const char* what) -> std::optional<int> {
            const auto number = text::parse_integer<long long>(field);
            if (!number) {
                error(std::string(what) + " '" + shown(field) + "' is not a whole number");
                return std::nullopt;
            }
            if (*number < -largest_coordinate || *number > largest_coordinate) {
                error(std::string(what) + " " + shown(field) + " is past the largest, " +
                      std::to_string(largest_coordinate) + " either side of 0");
                return std::nullopt;
            }
            return static_cast<int>(*number);
        };
        // Both are read before either is tested, so that a line with two bad coordinates gets both
        // messages.
        const auto x = coordinate(fields[1], "x");
        const auto y = coordinate(fields[2], "y");
        if (!x || !y) return;
        gauge.x = *x;
        gauge.y = *y;
        // A width or height of 0 is how panels place a sound or logic
        // gauge ('1024,1024,0,0'): there is nothing of it to draw.
        const auto zero = [&](std::size_t i) {
            // A field that is missing, empty or no number does not equal 0 here, and is left to
            // the checks below.
            return fields.size() > i && text::parse_integer<long long>(fields[i]) == 0LL;
        };
        // This has to come before side(), which would report a 0 as an error.
        if (zero(3) || zero(4)) {
            repeated("no size", shown(key) +
                                    " has no size (a width or height of 0): a gauge drawn nowhere, "
                                    "passed over");
            return;
        }
        // An empty field leaves the width unset, so that a height can be given without one.
        if (fields.size() >= 4 && !fields[3].empty()) {
            gauge.width = side(fields[3], "width", largest_gauge_side);
            if (!gauge.width) return;
        }
        if (fields.size() >= 5 && !fields[4].empty()) {
            gauge.height = side(fields[4], "height", largest_gauge_side);
            if (!gauge.height) return;
        }
        window().gauges.push_back(std::move(gauge));
    }

    void read_colour_entry(std::string_view key, std::string_view value) {
        if (!equal_ignoring_case(key, "Night")) return;  // Day= and Luminous= change nothing the host draws
        if (reading_.config.night_line != 0) {
            warning("second Night= is passed over (the first is at line " + std::to_string(reading_.config.night_line) +
                    ")");
            return;
        }
        // Noted before the colour is checked, so a bad first Night= is an error and is not
        // replaced by a later one.
        reading_.config.night_line = line_;
        reading_.config.night = colour(key, value);
    }

    // Does what needs the whole file: joins titles to windows, tells those left without a partner,
    // turns the counted warnings into problems, and puts windows and gauges in order of number.
    void finish() {
        auto& windows = reading_.config.windows;
        for (auto& w : windows) {
            if (const auto title = titles_.find(w.number); title != titles_.end()) {
                w.title = title->second.first;
            } else {
                warning("[Window" + two_digits(w.number) + "] has no title in [Window Titles]", w.line);
            }
            // Slots are unique within a window, since read_gauge refuses a second, so the order
            // has no ties.
            std::sort(w.gauges.begin(), w.gauges.end(),
                      [](const PanelGauge& a, const PanelGauge& b) { return a.slot < b.slot; });
        }
        for (const auto& [number, title] : titles_) {
            if (!window_states_.contains(number)) {
                warning("Window" + two_digits(number) + " '" + shown(title.first) + "' has no [Window" +
                            two_digits(number) + "] section",
                        title.second);
            }
        }
        for (const auto& [kind, r] : repeated_) {
            warning(
                r.message + (r.count > 1 ? " (" + std::to_string(r.count) + " " + r.unit + ", the first here)" : ""),
                r.first_line);
        }
        // Sorting moves the windows, so the indexes kept in window_states_ no longer fit and
        // window() must not be called after this.
        std::sort(windows.begin(), windows.end(),
                  [](const PanelWindow& a, const PanelWindow& b) { return a.number < b.number; });
    }

    PanelReading reading_;
    int line_ = 0;
    Section section_ = Section::none;
    int titles_line_ = 0;
    std::map<int, std::pair<std::string, int>> titles_;  // number: title, line
    std::map<int, WindowState> window_states_;           // by window number
    WindowState* window_ = nullptr;                      // the one being read
    // Keyed by kind. The file_ keys put their lowercase name into it, so that each such key is
    // counted and told by itself.
    std::map<std::string, Repeated> repeated_;
};

}  // namespace

// Gives null if there is no such window. The pointer leads into the config's own vector and lasts
// only as long as that is neither changed nor destroyed.
const PanelWindow* PanelConfig::window(int number) const {
    for (const auto& w : windows) {
        if (w.number == number) return &w;
    }
    return nullptr;
}

bool PanelReading::has_errors() const {
    return std::any_of(problems.begin(), problems.end(),
                       [](const PanelProblem& p) { return p.severity == Severity::error; });
}

PanelReading read_panel(const panel_cfg::Document& document) { return Reader().read(document); }

namespace {

// An encoding the simulator does not read, by its first four bytes: UTF-32
// either way, marked or not, and UTF-16 big-endian without its mark (whose
// NULs come first, where the little-endian text the reader takes unmarked
// has them second). Named, rather than read as 8-bit text full of NULs.
std::optional<std::string> unread_encoding(std::string_view bytes) {
    // Fewer than four bytes cannot be told apart this way and go to the ordinary reader.
    if (bytes.size() < 4) return std::nullopt;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // The UTF-16 little-endian mark is FF FE as well; the two zero bytes after it tell UTF-32.
    if (b(0) == 0xFF && b(1) == 0xFE && b(2) == 0 && b(3) == 0) return "UTF-32 little-endian (its mark FF FE 00 00)";
    if (b(0) == 0 && b(1) == 0 && b(2) == 0xFE && b(3) == 0xFF) return "UTF-32 big-endian (its mark 00 00 FE FF)";
    // The unmarked forms are known by where the zeros fall in plain Latin text: "A" is 41 00 00 00
    // in UTF-32 little-endian, and "AB" is 00 41 00 42 in UTF-16 big-endian. Unmarked
    // little-endian UTF-16, 41 00 42 00, matches none of these tests.
    if (b(0) != 0 && b(1) == 0 && b(2) == 0 && b(3) == 0) return "UTF-32 little-endian without a byte order mark";
    if (b(0) == 0 && b(1) == 0 && b(2) == 0 && b(3) != 0) return "UTF-32 big-endian without a byte order mark";
    if (b(0) == 0 && b(1) != 0 && b(2) == 0 && b(3) != 0) return "UTF-16 big-endian without a byte order mark";
    return std::nullopt;
}

}  // namespace

PanelReading read_panel(std::string_view bytes) {
    if (const auto encoding = unread_encoding(bytes)) {
        PanelReading reading;
        reading.problems.push_back({.severity = Severity::error,
                                    .line = 0,
                                    .message = "the file's text is " + *encoding +
                                               ", which the simulator does not read: save it as UTF-16 (with its "
                                               "byte order mark) or as ANSI text"});
        return reading;
    }
    return read_panel(panel_cfg::Document::read(bytes));
}

// Errors come first, then warnings, each by line. The sort is stable, so problems of one line keep
// the order in which they were found.
void sort_problems(std::vector<PanelProblem>& problems) {
    std::stable_sort(problems.begin(), problems.end(), [](const PanelProblem& a, const PanelProblem& b) {
        if (a.severity != b.severity) return a.severity == Severity::error;
        return a.line < b.line;
    });
}

std::string describe(const PanelProblem& problem, std::string_view file_name) {
    std::string out(file_name);
    if (problem.line > 0) out += ":" + std::to_string(problem.line);
    out += problem.severity == Severity::warning ? ": warning: " : ": ";
    return out + problem.message;
}

std::optional<PanelConfig> read_panel_config(std::string_view text, std::string_view file_name, std::string& error) {
    PanelReading reading = read_panel(text);
    if (reading.has_errors()) {
        // The front problem is an error because the list is sorted with errors first. Warnings do
        // not reach a caller of this function.
        error = describe(reading.problems.front(), file_name);
        return std::nullopt;
    }
    return std::move(reading.config);
}

bool stays_inside(std::string_view path) {
    // A path from the root or with a drive letter starts outside the folder, whatever its steps
    // are.
    if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
    if (path.size() >= 2 && path[1] == ':') return false;  // C:..., a drive
    int depth = 0;
    while (!path.empty()) {
        const auto end = path.find_first_of("/\\");
        const auto step = path.substr(0, end);
        if (step == "..") {
            // The depth may not fall below 0 at any step: "a/../../b" ends at 0 but passes through
            // -1 and is refused, while "a/../b" goes 1, 0, 1 and is accepted.
            if (--depth < 0) return false;
        } else if (!step.empty() && step != ".") {
            ++depth;
        }
        if (end == std::string_view::npos) break;
        path.remove_prefix(end + 1);
    }
    // A depth of 0 names the folder itself, as "a/.." or "." does, and not something in it.
    return depth > 0;
}

bool is_module_name(std::string_view name) {
    // Refusing a leading dot also rules out "." and "..", so module_steps can never climb out of a
    // folder.
    if (name.empty() || name.front() == '.' || name.front() == ' ' || name.back() == ' ') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        // Compared as unsigned, so that letters beyond ASCII, negative where char is signed, are
        // not taken for control characters.
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u != 0x7F && std::string_view("/\\:*?\"<>|").find(c) == std::string_view::npos;
    });
}

// Splits "sub\Engine" into "sub" and "Engine". One bad step refuses the whole path, and an empty
// step is bad, so a leading, doubled or closing separator fails. The steps are views into the
// caller's text.
std::optional<std::vector<std::string_view>> module_steps(std::string_view module) {
    std::vector<std::string_view> steps;
    while (true) {
        const auto end = module.find_first_of("/\\");
        const auto step = module.substr(0, end);
        if (!is_module_name(step)) return std::nullopt;
        steps.push_back(step);
        if (end == std::string_view::npos) return steps;
        module.remove_prefix(end + 1);
    }
}

}  // namespace wesk::host
