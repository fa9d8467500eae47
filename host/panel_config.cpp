#include "host/panel_config.h"

#include <algorithm>
#include <map>

#include "host/text_fields.h"

namespace wesk::host {

namespace {

using text::equal_ignoring_case;
using text::starts_with_ignoring_case;

// "NN" after a prefix such as "Window" or "gauge": one or more digits.
std::optional<int> number_after(std::string_view word, std::string_view prefix) {
    if (!starts_with_ignoring_case(word, prefix) || word.size() == prefix.size()) return std::nullopt;
    const auto digits = word.substr(prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    return text::parse_integer<int>(digits);
}

class Reader {
public:
    Reader(std::string_view file_name, std::string& error) : file_name_(file_name), error_(error) {}

    std::optional<PanelConfig> read(std::string_view text) {
        int line_number = 0;
        for (const auto raw : text::lines(text)) {
            ++line_number;
            line_ = line_number;
            const auto line = text::strip_comment(raw, "//");
            if (line.empty()) continue;
            if (line.front() == '[') {
                if (!open_section(line)) return std::nullopt;
                continue;
            }
            if (!read_entry(line)) return std::nullopt;
        }
        return finish();
    }

private:
    enum class Section { none, titles, window, other };

    bool fail(const std::string& what, int line = 0) {
        error_ = std::string(file_name_) + ":" + std::to_string(line != 0 ? line : line_) + ": " + what;
        return false;
    }

    bool open_section(std::string_view line) {
        if (line.back() != ']') return fail("a section header ends with ']'");
        const auto name = text::trim(line.substr(1, line.size() - 2));
        if (name.empty()) return fail("empty section name");
        if (equal_ignoring_case(name, "Window Titles")) {
            if (titles_line_ != 0)
                return fail("second [Window Titles] section (the first is at line " + std::to_string(titles_line_) +
                            ")");
            titles_line_ = line_;
            section_ = Section::titles;
            return true;
        }
        if (const auto number = number_after(name, "Window")) {
            if (const auto* seen = find_window(*number)) {
                return fail("second [" + std::string(name) + "] section (the first is at line " +
                            std::to_string(seen->line) + ")");
            }
            config_.windows.push_back({.number = *number, .line = line_});
            section_ = Section::window;
            return true;
        }
        section_ = Section::other;
        return true;
    }

    PanelWindow* find_window(int number) {
        for (auto& window : config_.windows) {
            if (window.number == number) return &window;
        }
        return nullptr;
    }

    bool read_entry(std::string_view line) {
        if (section_ == Section::other) return true;
        if (section_ == Section::none) return fail("'" + std::string(line) + "' comes before any [section]");
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) return fail("expected key=value, found '" + std::string(line) + "'");
        const auto key = text::trim(line.substr(0, equals));
        const auto value = text::trim(line.substr(equals + 1));
        if (key.empty()) return fail("missing key before '='");
        return section_ == Section::titles ? read_title(key, value) : read_window_entry(key, value);
    }

    bool read_title(std::string_view key, std::string_view value) {
        const auto number = number_after(key, "Window");
        if (!number) return fail("[Window Titles] holds WindowNN=title lines, not '" + std::string(key) + "'");
        if (titles_.count(*number) != 0) {
            return fail("second title for " + std::string(key) + " (the first is at line " +
                        std::to_string(titles_[*number].second) + ")");
        }
        if (value.empty()) return fail(std::string(key) + " has an empty title");
        titles_[*number] = {std::string(value), line_};
        return true;
    }

    bool once(std::string_view key, int& seen_at) {
        if (seen_at != 0) {
            return fail("second " + std::string(key) + "= in this window (the first is at line " +
                        std::to_string(seen_at) + ")");
        }
        seen_at = line_;
        return true;
    }

    bool read_window_entry(std::string_view key, std::string_view value) {
        PanelWindow& window = config_.windows.back();
        if (equal_ignoring_case(key, "file")) {
            if (!once(key, file_line_[window.number])) return false;
            if (value.empty()) return true;  // no background bitmap
            if (!stays_inside(value)) {
                return fail("file=" + std::string(value) +
                            " must be a path relative to the panel.cfg's folder that stays inside it");
            }
            window.file = std::string(value);
            return true;
        }
        if (equal_ignoring_case(key, "size_mm")) {
            if (!once(key, size_line_[window.number])) return false;
            const auto fields = text::split(value, ',');
            if (fields.size() > 2) return fail("size_mm takes a width and optionally a height");
            const auto width = text::parse_integer<int>(fields[0]);
            if (!width || *width <= 0)
                return fail("size_mm width '" + std::string(fields[0]) + "' is not a positive whole number");
            window.width = *width;
            if (fields.size() == 2) {
                const auto height = text::parse_integer<int>(fields[1]);
                if (!height || *height <= 0) {
                    return fail("size_mm height '" + std::string(fields[1]) + "' is not a positive whole number");
                }
                window.height = *height;
            }
            return true;
        }
        if (equal_ignoring_case(key, "background_color")) {
            if (!once(key, color_line_[window.number])) return false;
            const auto fields = text::split(value, ',');
            if (fields.size() != 3) return fail("background_color takes red, green, blue (0 to 255)");
            std::array<std::uint8_t, 3> color{};
            for (std::size_t i = 0; i < 3; ++i) {
                const auto component = text::parse_integer<int>(fields[i]);
                if (!component || *component < 0 || *component > 255) {
                    return fail("background_color component '" + std::string(fields[i]) + "' is not 0 to 255");
                }
                color[i] = static_cast<std::uint8_t>(*component);
            }
            window.background_color = color;
            return true;
        }
        if (const auto slot = number_after(key, "gauge")) return read_gauge(window, *slot, key, value);
        return true;  // position=, visible=, ident= and the like: the simulator's, not ours
    }

    bool read_gauge(PanelWindow& window, int slot, std::string_view key, std::string_view value) {
        for (const auto& gauge : window.gauges) {
            if (gauge.slot == slot) {
                return fail("second " + std::string(key) + " in this window (the first is at line " +
                            std::to_string(gauge.line) + ")");
            }
        }
        const auto fields = text::split(value, ',');
        if (fields.size() < 3 || fields.size() > 5) {
            return fail(std::string(key) + " takes module!gauge, x, y[, width[, height]]");
        }
        const auto bang = fields[0].find('!');
        if (bang == std::string_view::npos) {
            return fail("'" + std::string(fields[0]) + "' must name module!gauge (the OAT gauge is Wesk_OAT!Wesk)");
        }
        PanelGauge gauge{.slot = slot,
                         .module = std::string(text::trim(fields[0].substr(0, bang))),
                         .gauge = std::string(text::trim(fields[0].substr(bang + 1))),
                         .line = line_};
        if (!is_module_name(gauge.module)) {
            return fail("'" + gauge.module + "' is not a module file name (letters, digits, '_', '-', '.')");
        }
        if (gauge.gauge.empty()) return fail("no gauge name after '!' in '" + std::string(fields[0]) + "'");
        const auto x = text::parse_integer<int>(fields[1]);
        const auto y = text::parse_integer<int>(fields[2]);
        if (!x) return fail("x '" + std::string(fields[1]) + "' is not a whole number");
        if (!y) return fail("y '" + std::string(fields[2]) + "' is not a whole number");
        gauge.x = *x;
        gauge.y = *y;
        if (fields.size() >= 4) {
            const auto width = text::parse_integer<int>(fields[3]);
            if (!width || *width <= 0)
                return fail("width '" + std::string(fields[3]) + "' is not a positive whole number");
            gauge.width = *width;
        }
        if (fields.size() == 5) {
            const auto height = text::parse_integer<int>(fields[4]);
            if (!height || *height <= 0) {
                return fail("height '" + std::string(fields[4]) + "' is not a positive whole number");
            }
            gauge.height = *height;
        }
        window.gauges.push_back(std::move(gauge));
        return true;
    }

    std::optional<PanelConfig> finish() {
        for (auto& window : config_.windows) {
            const auto title = titles_.find(window.number);
            if (title == titles_.end()) {
                fail("[Window" + two_digits(window.number) + "] is not listed in [Window Titles]", window.line);
                return std::nullopt;
            }
            window.title = title->second.first;
            std::sort(window.gauges.begin(), window.gauges.end(),
                      [](const PanelGauge& a, const PanelGauge& b) { return a.slot < b.slot; });
        }
        for (const auto& [number, title] : titles_) {
            if (find_window(number) == nullptr) {
                fail("Window" + two_digits(number) + " '" + title.first + "' has no [Window" + two_digits(number) +
                         "] section",
                     title.second);
                return std::nullopt;
            }
        }
        std::sort(config_.windows.begin(), config_.windows.end(),
                  [](const PanelWindow& a, const PanelWindow& b) { return a.number < b.number; });
        return std::move(config_);
    }

    static std::string two_digits(int number) { return (number < 10 ? "0" : "") + std::to_string(number); }

    std::string_view file_name_;
    std::string& error_;
    int line_ = 0;
    Section section_ = Section::none;
    int titles_line_ = 0;
    std::map<int, std::pair<std::string, int>> titles_;  // number: title, line
    std::map<int, int> file_line_, size_line_, color_line_;
    PanelConfig config_;
};

}  // namespace

const PanelWindow* PanelConfig::window(int number) const {
    for (const auto& w : windows) {
        if (w.number == number) return &w;
    }
    return nullptr;
}

std::optional<PanelConfig> read_panel_config(std::string_view text, std::string_view file_name, std::string& error) {
    return Reader(file_name, error).read(text);
}

bool stays_inside(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
    if (path.size() >= 2 && path[1] == ':') return false;  // C:..., a drive
    int depth = 0;
    while (!path.empty()) {
        const auto end = path.find_first_of("/\\");
        const auto step = path.substr(0, end);
        if (step == "..") {
            if (--depth < 0) return false;
        } else if (!step.empty() && step != ".") {
            ++depth;
        }
        if (end == std::string_view::npos) break;
        path.remove_prefix(end + 1);
    }
    return depth > 0;
}

bool is_module_name(std::string_view name) {
    if (name.empty() || name.front() == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    });
}

}  // namespace wesk::host
