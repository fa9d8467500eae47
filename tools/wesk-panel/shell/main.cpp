// The command shell (this folder, shell/): the command line (arguments), each
// command's top (here), inspect's description of a module and what the
// program says when it is opened from the desktop (desktop_start). It is the
// top of the tool: it uses every other room (io/, run/, check/, install/)
// and the host, and nothing uses it.
//
// wesk-panel: renders panels and gauges, plays scenarios and describes
// modules, on top of the host library. The same program runs natively on
// the native modules and, built for Windows, on the real .gau files.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "host/aircraft.h"
#include "host/file_path.h"
#include "host/module_loader.h"
#include "host/module_view_of.h"
#include "host/number_text.h"
#include "host/panel_host.h"
#include "host/text_fields.h"
#include "tools/wesk-panel/check/check.h"
#include "tools/wesk-panel/install/install.h"
#include "tools/wesk-panel/io/console_text.h"
#include "tools/wesk-panel/io/did_you_mean.h"
#include "tools/wesk-panel/io/input_file.h"
#include "tools/wesk-panel/io/interrupts.h"
#include "tools/wesk-panel/io/output_file.h"
#include "tools/wesk-panel/io/png_output.h"
#include "tools/wesk-panel/run/display_units.h"
#include "tools/wesk-panel/run/module_guard.h"
#include "tools/wesk-panel/run/panel_setup.h"
#include "tools/wesk-panel/run/placeholder.h"
#include "tools/wesk-panel/run/scenario.h"
#include "tools/wesk-panel/run/scenario_run.h"
#include "tools/wesk-panel/shell/arguments.h"
#include "tools/wesk-panel/shell/desktop_start.h"
#include "tools/wesk-panel/shell/inspect.h"

namespace wesk::panel_tool {
namespace {

namespace fs = std::filesystem;

// How long a render waits for the needles to come to rest before it draws
// them wherever they are: the slowest needle, 3 degrees an update, turns
// more than a whole turn in 200 updates.
constexpr long longest_settling = 2000;

#if defined(_WIN32)
constexpr bool native_build = false;
#else
constexpr bool native_build = true;
#endif

// What to say when a command is handed a file another command (or the
// other build) takes, before anything is read.
std::optional<std::string> wrong_file_for(std::string_view command, const std::string& path) {
    std::string extension = file_path(path).extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (command != "run" && extension == ".scenario") {
        return path + " is a scenario: wesk-panel run " + path + " plays it";
    }
    if (command == "run" && (extension == ".cfg" || is_module_path(path))) {
        return path + " is not a scenario: wesk-panel render " + path + " draws it; run takes a scenario file";
    }
    if (native_build && extension == ".gau") {
        return path +
               " is a Win32 module: this native wesk-panel loads the native build's .so modules; "
               "wesk-panel.exe (the Win32 build) loads .gau files";
    }
    if (!native_build && extension == ".so") {
        return path + " is a native module: wesk-panel.exe loads .gau files; the native wesk-panel loads .so files";
    }
    return std::nullopt;
}

std::optional<std::string> missing_folder(const std::string& modules) {
    std::error_code ec;
    if (modules.empty() || fs::is_directory(file_path(modules), ec)) return std::nullopt;
    return "--modules " + modules + ": no such folder (give the folder that holds the " +
           (native_build ? std::string(".so") : std::string(".gau")) + " modules)";
}

// The folder the tool was started from: the .gau files sit beside wesk-panel.exe in dist/.
std::string tool_folder;

// The folder whose modules a preview runs, for install handed `folder` for
// the .gau files it copies (dist/, or the Win32 build's modules): that
// folder, as always for wesk-panel.exe. The native tool cannot run a .gau:
// where `folder` holds no .so at all, nothing of it could be drawn, and the
// preview runs the ten from the tool's own build (the modules folder two
// above it) instead.
std::string preview_modules_for(const std::string& folder) {
    if (!native_build) return folder;
    std::error_code ec;
    for (fs::directory_iterator it(file_path(folder.empty() ? "." : folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (host::text::lower(it->path().extension().string()) == ".so") return folder;
    }
    const fs::path own = file_path(tool_folder).parent_path().parent_path() / "modules";
    return fs::exists(own / file_path(shipped_layout().gauges.front().module + ".so"), ec) ? own.string() : folder;
}

int failed(const std::string& error) {
    print_text(stderr, "wesk-panel: %s\n", error.c_str());
    return 1;
}

// Whether a picture may go to `path`: as any output, and not to standard
// output where that is a terminal, which would show it as noise.
bool picture_allowed(const std::string& path, std::string& error) {
    if (!output_allowed(path, error)) return false;
#if defined(_WIN32)
    // A console, as the messages find it (NUL, which _isatty counts as a terminal, is none).
    const bool terminal = target_of(stdout).console != nullptr;
#else
    const bool terminal = isatty(STDOUT_FILENO) != 0;
#endif
    if (is_standard_output(path) && terminal) {
        error = "-: standard output is a terminal; send the picture into a file or a program (> picture.png)";
        return false;
    }
    return true;
}

// The host's premultiplied pixels as straight RGBA bytes, for PNG.
struct RgbaCopy {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;

    RgbaPixels view() const { return {.width = width, .height = height, .pixels = bytes.data(), .stride = width * 4}; }
};

RgbaCopy rgba_of(const host::Image& picture) {
    RgbaCopy copy{.width = picture.width, .height = picture.height};
    copy.bytes.resize(picture.pixels.size() * 4);
    std::uint8_t* out = copy.bytes.data();
    for (const host::Pixel pixel : picture.pixels) {
        // An opaque pixel is its plain colour: no division (most of a panel).
        if (pixel >> 24 == 0xFF) {
            out[0] = static_cast<std::uint8_t>(pixel >> 16);
            out[1] = static_cast<std::uint8_t>(pixel >> 8);
            out[2] = static_cast<std::uint8_t>(pixel);
            out[3] = 0xFF;
        } else {
            const host::Rgba c = host::unpack(pixel);
            out[0] = c.r;
            out[1] = c.g;
            out[2] = c.b;
            out[3] = c.a;
        }
        out += 4;
    }
    return copy;
}

// Every variable's readable name, for the nearest to a mistyped one.
std::vector<std::string> variable_names() {
    std::vector<std::string> names;
    for (const auto& v : host::aircraft_variables()) names.emplace_back(v.name);
    return names;
}

const host::AircraftVariable* variable_named(const std::string& name) {
    if (const auto id = host::text::parse_unsigned<std::uint32_t>(name)) return host::find_variable(*id);
    return host::find_variable(name);
}

// Whether two reports show every needle, slider and icon in the same place.
bool same_picture(const host::UpdateReport& a, const host::UpdateReport& b) {
    if (a.elements.size() != b.elements.size()) return false;
    for (std::size_t i = 0; i < a.elements.size(); ++i) {
        const auto& x = a.elements[i];
        const auto& y = b.elements[i];
        if (x.needle_angle != y.needle_angle || x.slider_x != y.slider_x || x.slider_y != y.slider_y ||
            x.icon_image != y.icon_image) {
            return false;
        }
    }
    return true;
}

// Updates the panel until its needles stand still (or `updates` times),
// then draws it into `out`.
// The one line a command that succeeded says: what it wrote.
void tell_written(const std::string& what) { print_text(stderr, "wesk-panel: wrote %s\n", what.c_str()); }

std::string named(const std::string& path) { return is_standard_output(path) ? "to standard output" : path; }

int draw_settled(std::unique_ptr<ToolPanel> tool, std::optional<long> updates, const std::string& out,
                 bool quiet = false) {
    std::string error;
    host::Panel& panel = *tool->panel;
    // A gauge that crashes is told and drawn as a placeholder from then on.
    const auto update = [&] {
        panel.update();
        return tool->take_faults(error);
    };
    if (updates) {
        for (long i = 0; i < *updates; ++i) {
            if (!update()) return failed(error);
        }
    } else {
        if (!update()) return failed(error);
        for (long i = 1; i < longest_settling; ++i) {
            const host::UpdateReport before = panel.report();
            if (!update()) return failed(error);
            if (same_picture(before, panel.report())) break;
        }
    }
    std::size_t reported = 0;
    report_notices(*tool, reported);
    if (const auto* refused = panel.refusal()) return failed(refused->message);
    const host::Image* drawn = draw_taking_faults(*tool, error);
    if (drawn == nullptr) return failed(error);
    const RgbaCopy picture = rgba_of(*drawn);
    OutputSet outputs;
    if (!write_png(outputs, out, picture.view(), error)) return failed(error);
    // The picture is put in place once the gauges are killed and their
    // modules unloaded: a module that crashes on the way leaves none.
    if (!shut_down_taking_faults(*tool, error)) return failed(error);
    tool.reset();
    if (!outputs.commit(error)) return failed(error);
    if (!quiet) {
        tell_written((is_standard_output(out) ? std::string("the picture to standard output") : out) + " (" +
                     std::to_string(picture.width) + " x " + std::to_string(picture.height) + ")");
    }
    return 0;
}

int render(const RenderCommand& command) {
    guard_module_calls();
    std::string error;
    if (const auto wrong = wrong_file_for("render", command.source)) return failed(*wrong);
    if (const auto wrong = missing_folder(command.modules)) return failed(*wrong);
    if (!picture_allowed(command.out, error)) return failed(error);
    // The values first: a mistyped name is told before any module is loaded.
    std::vector<std::pair<std::uint32_t, double>> values;
    for (const auto& setting : command.settings) {
        const auto* variable = variable_named(setting.variable);
        if (variable == nullptr) {
            const std::string nearest = did_you_mean(setting.variable, variable_names());
            return failed("unknown variable '" + setting.variable + "'" +
                          (nearest.empty() ? " (wesk-panel variables lists them)" : nearest));
        }
        const auto value = simulator_value(*variable, setting.text, error);
        if (!value) return failed(error);
        values.emplace_back(variable->id, *value);
    }
    std::unique_ptr<ToolPanel> tool = is_module_path(command.source) ? open_single_module(command.source, error)
                                                                     : open_panel({.panel_cfg = command.source,
                                                                                   .modules = command.modules,
                                                                                   .window = command.window,
                                                                                   .strict = command.strict,
                                                                                   .scale = command.scale},
                                                                                  error);
    if (!tool) return failed(error);
    for (const auto& [id, value] : values) tool->aircraft.set(id, value);
    tool->panel->set_night(command.night);
    return draw_settled(std::move(tool), command.updates, command.out, command.quiet);
}

int install(const InstallCommand& command) {
    guard_module_calls();
    std::string error;
    if (const auto wrong = missing_folder(command.modules)) return failed(*wrong);
    const auto bytes = read_input_file(command.panel_cfg, largest_text_file, error);
    if (!bytes) return failed(error);
    const std::string_view old(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    const auto plan = plan_install(old, command.panel_cfg, install_request_of(command), error);
    if (!plan) {
        // One message a line: the file's errors, if that is why, then the refusal.
        for (std::size_t at = 0, end = 0; at <= error.size(); at = end + 1) {
            end = std::min(error.find('\n', at), error.size());
            print_text(stderr, "wesk-panel: %s\n", error.substr(at, end - at).c_str());
        }
        return 1;
    }
    for (const auto& note : plan->notes)
        print_text(stderr, "wesk-panel: %s: %s\n", command.panel_cfg.c_str(), note.c_str());
    for (const auto& warning : plan->warnings)
        print_text(stderr, "wesk-panel: %s: warning: %s\n", command.panel_cfg.c_str(), warning.c_str());
    const std::string modules = command.modules.empty() ? tool_folder : command.modules;
    const std::string where =
        "[Window" + std::string(plan->window < 10 ? "0" : "") + std::to_string(plan->window) + "]";
    if (command.dry_run) {
        write_text(stdout, plan->diff);
        if (!plan->changes()) {
            print_text(stderr, "wesk-panel: %s: the gauges are in %s already; install would change nothing\n",
                       command.panel_cfg.c_str(), where.c_str());
        }
        if (command.out.empty()) return 0;
        if (!picture_allowed(command.out, error)) return failed(error);
        auto tool = open_panel({.panel_cfg = command.panel_cfg,
                                .modules = preview_modules_for(modules),
                                .window = plan->window,
                                .bytes = plan->bytes},
                               error);
        if (!tool) return failed(error);
        return draw_settled(std::move(tool), std::nullopt, command.out);
    }
    // The .gau files first: if they cannot be copied, the panel.cfg is not
    // touched; and none is copied for a panel.cfg install may not write.
    if (plan->changes() && !may_install_into(command.panel_cfg, error)) return failed(error);
    if (!command.gauges_dir.empty() && !copy_gauges(modules, command.gauges_dir, command.force, error)) {
        return failed(error + "; " + command.panel_cfg + " is unchanged");
    }
    if (!plan->changes()) {
        print_text(stderr, "wesk-panel: %s: the gauges are in %s already; nothing changed\n", command.panel_cfg.c_str(),
                   where.c_str());
        return 0;
    }
    std::string backup;
    if (!write_install(command.panel_cfg, old, *plan, backup, error)) return failed(error);
    print_text(stderr, "wesk-panel: %s: %d gauge line%s added to %s%s%s; the old file is %s\n",
               command.panel_cfg.c_str(), plan->added, plan->added == 1 ? "" : "s", where.c_str(),
               plan->new_window ? " (a new window)" : "",
               plan->updated > 0 ? (", " + std::to_string(plan->updated) + " updated").c_str() : "", backup.c_str());
    return 0;
}

int uninstall(const UninstallCommand& command) {
    std::string error;
    const auto bytes = read_input_file(command.panel_cfg, largest_text_file, error);
    if (!bytes) return failed(error);
    const std::string_view old(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    const auto plan = plan_uninstall(old, command.panel_cfg, error);
    if (!plan) return failed(error);
    if (!plan->changes()) {
        print_text(stderr, "wesk-panel: %s: no Wesk gauge line in it; nothing changed\n", command.panel_cfg.c_str());
        return 0;
    }
    if (command.dry_run) {
        write_text(stdout, plan->diff);
        return 0;
    }
    std::string backup;
    if (!write_install(command.panel_cfg, old, *plan, backup, error)) return failed(error);
    print_text(stderr, "wesk-panel: %s: %d Wesk gauge line%s taken out%s; the old file is %s\n",
               command.panel_cfg.c_str(), plan->updated, plan->updated == 1 ? "" : "s",
               plan->new_window ? ", with the window install made for them" : "", backup.c_str());
    return 0;
}

// Writes frames as they come: into a folder, into one animation, or both.
class FrameWriter {
public:
    FrameWriter(const RunCommand& command, OutputSet& outputs, double updates_per_second, long frames_every)
        : command_(command), outputs_(outputs), updates_per_second_(updates_per_second), frames_every_(frames_every) {}

    bool prepare(std::string& error) { return command_.frames.empty() || outputs_.make_folder(command_.frames, error); }

    // What can be known before the run: that the scenario asks for a frame
    // where an animation or a sheet is to be made of them, and that a
    // sheet of them all, each a quarter of a picture of `panel` each way,
    // fits.
    bool check_before(long frames_asked, host::PanelSize panel, std::string& error) const {
        for (const std::string* picture : {&command_.animation, &command_.sheet}) {
            if (!picture->empty() && frames_asked == 0) {
                error = *picture + ": the scenario asks for no frames (frames every TIME, or a frame step)";
                return false;
            }
        }
        if (command_.sheet.empty() || sheet_fits(static_cast<std::size_t>(frames_asked), std::max(1, panel.width / 4),
                                                 std::max(1, panel.height / 4)))
            return true;
        error = command_.sheet + ": the scenario's " + std::to_string(frames_asked) +
                " frames make a sheet too large to write; ask for fewer frames (nothing was run)";
        return false;
    }

    bool frame(long update, const host::Image& picture, std::string& error) {
        ++frames_drawn_;
        if (!command_.sheet.empty()) {
            sheet_.emplace_back(update, quarter_of(picture));
            // Told at the frame that no longer fits, not after the whole run.
            if (!sheet_fits(error)) return false;
        }
        if (command_.frames.empty() && command_.animation.empty()) return true;
        RgbaCopy copy = rgba_of(picture);
        if (!command_.frames.empty()) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%06ld.png", update);
            if (!write_png(outputs_, (file_path(command_.frames) / name).string(), copy.view(), error)) return false;
        }
        if (command_.animation.empty()) return true;
        if (!animation_open_) {
            if (!animation_.open(outputs_, command_.animation, error)) return false;
            animation_open_ = true;
        }
        // A frame's length is known when the next one comes.
        if (pending_ && !add_pending(update - pending_update_, error)) return false;
        pending_ = std::move(copy);
        pending_update_ = update;
        return true;
    }

    // The frames drawn.
    long frame_count() const { return frames_drawn_; }

    bool finish(std::string& error) {
        if (!command_.sheet.empty() && !write_sheet(error)) return false;
        if (command_.animation.empty()) return true;
        if (pending_ && !add_pending(frames_every_ > 0 ? frames_every_ : std::lround(updates_per_second_), error)) {
            return false;
        }
        if (animation_.frame_count() == 0) {
            error = command_.animation + ": the scenario asks for no frames (frames every TIME, or a frame step)";
            return false;
        }
        if (!animation_.finish(error)) {
            error = command_.animation + ": " + error;
            return false;
        }
        return true;
    }

private:
    // A picture at a quarter of its size each way, each pixel the mean of 4 x 4.
    static host::Image quarter_of(const host::Image& picture) {
        host::Image out(std::max(1, picture.width / 4), std::max(1, picture.height / 4));
        for (int y = 0; y < out.height; ++y) {
            for (int x = 0; x < out.width; ++x) {
                std::uint32_t sum[4] = {0, 0, 0, 0};
                int count = 0;
                for (int dy = 0; dy < 4 && y * 4 + dy < picture.height; ++dy) {
                    for (int dx = 0; dx < 4 && x * 4 + dx < picture.width; ++dx) {
                        const host::Pixel p = picture.at(x * 4 + dx, y * 4 + dy);
                        for (int c = 0; c < 4; ++c) sum[c] += p >> (8 * c) & 0xFF;
                        ++count;
                    }
                }
                host::Pixel mean = 0;
                for (int c = 0; c < 4; ++c) mean |= ((sum[c] + count / 2) / count) << (8 * c);
                out.at(x, y) = mean;
            }
        }
        return out;
    }

    static constexpr int sheet_gap = 8;
    static constexpr int sheet_label = 14;
    static constexpr std::int64_t largest_sheet_side = 16384;

    static bool sheet_fits(std::size_t frames, int w, int h) {
        if (frames == 0) return true;
        const int columns = static_cast<int>(std::min<std::size_t>(frames, 8));
        const auto rows = static_cast<std::int64_t>((frames + columns - 1) / columns);
        const std::int64_t sheet_width = std::int64_t{columns} * (w + sheet_gap) + sheet_gap;
        const std::int64_t sheet_height = rows * (h + sheet_label + sheet_gap) + sheet_gap;
        return sheet_width <= largest_sheet_side && sheet_height <= largest_sheet_side;
    }
    bool sheet_fits(std::string& error) const {
        if (sheet_fits(sheet_.size(), sheet_.front().second.width, sheet_.front().second.height)) return true;
        error = command_.sheet + ": " + std::to_string(sheet_.size()) +
                " frames make a sheet too large to write; ask for fewer frames";
        return false;
    }

    // Every frame kept, in rows of up to eight, each over its time.
    bool write_sheet(std::string& error) {
        if (sheet_.empty()) {
            error = command_.sheet + ": the scenario asks for no frames (frames every TIME, or a frame step)";
            return false;
        }
        if (!sheet_fits(error)) return false;
        constexpr int gap = sheet_gap;
        constexpr int label = sheet_label;
        const int w = sheet_.front().second.width;
        const int h = sheet_.front().second.height;
        const int columns = static_cast<int>(std::min<std::size_t>(sheet_.size(), 8));
        const int rows = static_cast<int>((sheet_.size() + columns - 1) / columns);
        const std::int64_t sheet_width = std::int64_t{columns} * (w + gap) + gap;
        const std::int64_t sheet_height = std::int64_t{rows} * (h + label + gap) + gap;
        host::Image sheet(static_cast<int>(sheet_width), static_cast<int>(sheet_height),
                          host::pack({.r = 24, .g = 26, .b = 30, .a = 255}));
        for (std::size_t i = 0; i < sheet_.size(); ++i) {
            const int x0 = gap + static_cast<int>(i % columns) * (w + gap);
            const int y0 = gap + static_cast<int>(i / columns) * (h + label + gap);
            char time[32];
            std::snprintf(time, sizeof time, "%.2f s", static_cast<double>(sheet_[i].first) / updates_per_second_);
            draw_label(sheet, time, x0, y0, 1, {.x = x0, .y = y0, .width = w, .height = label});
            const host::Image& thumb = sheet_[i].second;
            for (int y = 0; y < thumb.height; ++y) {
                for (int x = 0; x < thumb.width; ++x) {
                    const host::Pixel p = thumb.at(x, y);
                    if (p >> 24 != 0)
                        sheet.at(x0 + x, y0 + label + y) = p;  // the sheet's colour where the frame has none
                }
            }
        }
        const RgbaCopy copy = rgba_of(sheet);
        return write_png(outputs_, command_.sheet, copy.view(), error);
    }

    bool add_pending(long updates, std::string& error) {
        const long milliseconds = std::lround(1000.0 * static_cast<double>(updates) / updates_per_second_);
        return animation_.add_frame(pending_->view(), static_cast<int>(std::clamp(milliseconds, 1L, 60000L)), error);
    }

    const RunCommand& command_;
    OutputSet& outputs_;
    double updates_per_second_;
    long frames_every_;
    AnimatedPng animation_;
    bool animation_open_ = false;
    std::optional<RgbaCopy> pending_;
    long pending_update_ = 0;
    std::vector<std::pair<long, host::Image>> sheet_;  // update, the frame at a quarter of its size
    long frames_drawn_ = 0;
};

int run(const RunCommand& command) {
    guard_module_calls();
    std::string error;
    if (const auto wrong = wrong_file_for("run", command.scenario)) return failed(*wrong);
    if (const auto wrong = missing_folder(command.modules)) return failed(*wrong);
    const auto text = read_text_file(command.scenario, error);
    if (!text) return failed(error);
    const auto lookup = [](std::string_view name) -> std::optional<std::uint32_t> {
        const auto* variable = host::find_variable(name);
        return variable != nullptr ? std::optional(variable->id) : std::nullopt;
    };
    const auto scenario = parse_scenario(*text, command.scenario, lookup, error, variable_names());
    if (!scenario) return failed(error);

    // A panel named in the scenario lies inside the scenario's folder (the
    // parser holds it there); one on the command line may lie anywhere.
    std::string panel_path = command.panel;
    if (panel_path.empty() && !scenario->panel.empty()) {
        panel_path = (file_path(command.scenario).parent_path() / file_path(scenario->panel)).string();
    }
    if (panel_path.empty()) return failed(command.scenario + ": names no panel; give one with --panel PANEL.cfg");
    auto tool = open_panel(
        {.panel_cfg = panel_path, .modules = command.modules, .window = scenario->window, .strict = command.strict},
        error);
    if (!tool) return failed(error);
    // The whole timeline against the panel before any output is begun.
    if (!check_scenario(*scenario, command.scenario, *tool, error)) return failed(error);

    if (!command.trace.empty() && !output_allowed(command.trace, error)) return failed(error);
    for (const std::string* picture : {&command.animation, &command.sheet}) {
        if (!picture->empty() && !picture_allowed(*picture, error)) return failed(error);
    }
    OutputSet outputs;
    FrameWriter frames(command, outputs, scenario->updates_per_second, scenario->frames_every);
    const host::Image& panel_picture = tool->panel->picture();
    if (!frames.check_before(scenario->frames_asked(), {panel_picture.width, panel_picture.height}, error) ||
        !frames.prepare(error))
        return failed(error);
    OutputFile* trace_file = nullptr;
    // A trace to standard output goes line by line, as the run makes it.
    if (!command.trace.empty() && !is_standard_output(command.trace)) {
        trace_file = outputs.open(command.trace, error);
        if (trace_file == nullptr) return failed(error);
    }
    const bool want_frames = !command.frames.empty() || !command.animation.empty() || !command.sheet.empty();

    const std::string name = file_path(command.scenario).filename().string();
    std::size_t reported = 0;
    bool trace_lost = false;  // a console that refused a line: a stream's error is not set
    RunOutput output{
        .trace =
            [&](const std::string& line) {
                if (trace_file != nullptr) {
                    trace_file->write(line);
                    trace_file->write(std::string_view("\n"));
                } else if (!write_text(stdout, line + "\n")) {
                    trace_lost = true;
                }
            },
        .progress =
            [&](long update, long last) {
                report_notices(*tool, reported);
                if (!command.quiet) {
                    print_text(stderr, "wesk-panel: %s: update %ld of %ld (%ld%%)\n", name.c_str(), update, last,
                               last > 0 ? update * 100 / last : 100);
                }
            },
    };
    // A picture output that fails (a full disk, say) is told at the end:
    // the run goes on without pictures, and its trace is kept.
    std::string pictures_failed;
    if (want_frames) {
        output.frame = [&](long update, const host::Image& picture, std::string&) {
            if (pictures_failed.empty()) frames.frame(update, picture, pictures_failed);
            return true;
        };
    }
    if (!run_scenario(*scenario, command.scenario, *tool, output, error)) return failed(error);
    if (pictures_failed.empty()) frames.finish(pictures_failed);
    if (trace_file == nullptr && (trace_lost || std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) {
        return failed("cannot write the trace to standard output");
    }
    if (!shut_down_taking_faults(*tool, error)) return failed(error);
    tool.reset();  // as in render: the outputs once every module is gone
    if (!pictures_failed.empty()) {
        if (trace_file == nullptr) {
            return failed(pictures_failed + (command.trace.empty() ? "; the trace went to standard output whole"
                                                                   : "; no picture was written"));
        }
        if (!outputs.commit_only(trace_file, error)) return failed(pictures_failed + "; " + error);
        return failed(pictures_failed + "; the trace is kept, whole: " + command.trace);
    }
    if (!outputs.commit(error)) {
        // A picture that could not be written whole (a full disk): the
        // trace, which was, is kept.
        std::string why;
        if (trace_file != nullptr && !error.starts_with(command.trace + ": ") && outputs.commit_only(trace_file, why))
            return failed(error + "; the trace is kept, whole: " + command.trace);
        return failed(error);
    }
    if (!command.quiet) {
        std::string written =
            command.trace.empty() ? "the trace to standard output" : "the trace " + named(command.trace);
        const long pictures = frames.frame_count();
        const std::string of = " (" + std::to_string(pictures) + " frame" + (pictures == 1 ? "" : "s") + ")";
        if (!command.animation.empty()) written += ", the animation " + named(command.animation) + of;
        if (!command.sheet.empty()) written += ", the sheet " + named(command.sheet) + of;
        if (!command.frames.empty()) written += ", the frames into " + command.frames + of;
        tell_written(written);
    }
    return 0;
}

int inspect(const InspectCommand& command) {
    guard_module_calls();
    std::string error;
    if (const auto wrong = wrong_file_for("inspect", command.module)) return failed(*wrong);
    auto module = host::LoadedModule::open(command.module, error);
    if (!module) return failed(error);
    // The records as the file holds them, before anything is installed.
    host::ModuleProblem refused;
    std::string text = describe_module(
        host::view_of(*module),
        [](std::uint32_t id) {
            const auto* variable = host::find_variable(id);
            return variable != nullptr ? std::string(variable->name) : std::string();
        },
        refused);
    if (refused.check != host::ModuleCheck::passed) {
        write_text(stdout, text);
        return failed(refused.message);
    }
    // The mouse area list is reached only through `install`: the host's
    // panel installs the gauge, and kills it again when it goes.
    {
        host::Aircraft aircraft;
        host::Panel panel(aircraft, {.width = 1, .height = 1});
        host::ModuleProblem problem;
        const auto gauge = panel.add(host::view_of(*module), {}, problem);
        if (!gauge) return failed(problem.message);
        std::vector<host::ModuleProblem> problems;
        panel.install(problems);
        if (!problems.empty()) return failed(problems.front().message);
        if (const auto* refused = panel.refusal()) return failed(refused->message);
        text += describe_mouse_areas(panel.mouse_areas(*gauge));
    }
    // Shown once the gauge is killed and the module unloaded: a module that
    // crashes there leaves only the line that says so.
    module.reset();
    write_text(stdout, text);
    return 0;
}

int check(const CheckCommand& command) {
    if (command.list) {
        std::size_t widest = 0;
        for (const auto& c : module_check_list()) widest = std::max(widest, c.name.size());
        for (const auto& c : module_check_list()) {
            print_text(stdout, "%-*.*s  %.*s\n", static_cast<int>(widest), static_cast<int>(c.name.size()),
                       c.name.data(), static_cast<int>(c.what.size()), c.what.data());
        }
        return 0;
    }
    if (const auto unknown = unknown_check_name(command.only)) {
        std::string names;
        for (const auto& c : module_check_list()) names += std::string(names.empty() ? "" : ", ") + std::string(c.name);
        print_text(stderr, "wesk-panel: --only: no check is called '%s' (the checks: %s)\n", unknown->c_str(),
                   names.c_str());
        return 2;
    }
    if (const auto wrong = wrong_file_for("check", command.module)) return failed(*wrong);
    // With the report on standard output the lines for a reader go to standard error.
    if (is_standard_output(command.report) && is_standard_output(command.junit)) {
        return failed("--report and --junit cannot both go to standard output");
    }
    std::FILE* const lines = is_standard_output(command.report) || is_standard_output(command.junit) ? stderr : stdout;
    // A fresh seed each run unless one is given; it is printed, so that a
    // failure on random values can be repeated.
    const std::uint32_t seed =
        command.seed.value_or(static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
    if (running_as_check_process()) {
        return check_process_main({.module = command.module,
                                   .seed = seed,
                                   .only = command.only,
                                   .reference = command.reference,
                                   .record_missing = command.record_missing,
                                   .shuffle = command.shuffle,
                                   .repeat = command.repeat});
    }
    // The report may not be written over the module, nor where no file can
    // stand: said now, not after every check has run.
    std::string error;
    note_input(command.module);
    if (!command.report.empty() && !output_allowed(command.report, error)) return failed(error);
    if (!command.junit.empty() && !output_allowed(command.junit, error)) return failed(error);
    print_text(lines, "checking %s (seed %u)\n", command.module.c_str(), static_cast<unsigned>(seed));
    std::fflush(lines);
    const auto report = check_module_file(
        {.module = command.module,
         .seed = seed,
         .only = command.only,
         .timeout_seconds = command.timeout_seconds,
         .reference = command.reference,
         .record_missing = command.record_missing,
         .shuffle = command.shuffle,
         .repeat = command.repeat,
         .on_outcome =
             [lines](const CheckOutcome& outcome) {
                 const std::string word(outcome_word(outcome.outcome));
                 print_text(lines, "%-8s %.*s%s%s\n", word.c_str(), static_cast<int>(outcome.name.size()),
                            outcome.name.data(), outcome.detail.empty() ? "" : ": ", outcome.detail.c_str());
                 std::fflush(lines);
             }},
        error);
    if (!report) return failed(error);
    int failures = 0;
    int skipped = 0;
    for (const auto& outcome : report->outcomes) {
        failures += outcome.outcome == Outcome::failed ? 1 : 0;
        skipped += outcome.outcome == Outcome::skipped ? 1 : 0;
    }
    print_text(lines, "%s: %zu check%s, %d failed, %d skipped (--seed %u repeats this run)\n", command.module.c_str(),
               report->outcomes.size(), report->outcomes.size() == 1 ? "" : "s", failures, skipped,
               static_cast<unsigned>(seed));
    OutputSet outputs;
    const auto write = [&](const std::string& path, const std::string& text) {
        return path.empty() ||
               outputs.write_file(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, error);
    };
    if (!write(command.report, command.report.empty() ? "" : report_json(*report)) ||
        !write(command.junit, command.junit.empty() ? "" : report_junit(*report)) || !outputs.commit(error)) {
        return failed(error);
    }
    // 2: the module could not be checked at all; 1: a check failed.
    if (!report->loaded) return 2;
    return failures > 0 ? 1 : 0;
}

int variables() {
    print_text(stdout, "%-5s %-27s %-24s %-28s %s\n", "id", "name", "unit", "the gauge shows", "--set also takes");
    for (const auto& v : host::aircraft_variables()) {
        print_text(stdout, "%-5u %-27.*s %-24.*s %-28s %s\n", static_cast<unsigned>(v.id),
                   static_cast<int>(v.name.size()), v.name.data(), static_cast<int>(v.unit.size()), v.unit.data(),
                   shown_range(v).c_str(), accepted_forms(v).c_str());
    }
    return 0;
}

int perform(const Command& command) {
    if (const auto* c = std::get_if<RenderCommand>(&command)) return render(*c);
    if (const auto* c = std::get_if<RunCommand>(&command)) return run(*c);
    if (const auto* c = std::get_if<InspectCommand>(&command)) return inspect(*c);
    if (const auto* c = std::get_if<InstallCommand>(&command)) return install(*c);
    if (const auto* c = std::get_if<UninstallCommand>(&command)) return uninstall(*c);
    if (const auto* c = std::get_if<CheckCommand>(&command)) return check(*c);
    if (std::holds_alternative<VariablesCommand>(command)) return variables();
    if (std::holds_alternative<VersionCommand>(command)) {
        print_text(stdout, "wesk-panel %s (%s build)\n", WESK_VERSION, native_build ? "native" : "Win32");
        return 0;
    }
    write_text(stdout, usage(std::get<HelpCommand>(command).command));
    return 0;
}

}  // namespace
}  // namespace wesk::panel_tool

int main(int argc, char** argv) {
    using namespace wesk::panel_tool;
#if defined(_WIN32)
    // Lines end in '\n' alone, as natively: the two builds' output compares equal.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
#if defined(_WIN32)
    // The arguments as the user gave them: read wide and kept as UTF-8, not
    // squeezed through the ANSI code page (which has no letter for most
    // names and a different one for the rest).
    std::vector<std::string> words;
    int count = 0;
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count); wide != nullptr) {
        for (int i = 0; i < count; ++i) words.push_back(wesk::utf8_text(wide[i]));
        LocalFree(wide);
    } else {
        words.assign(argv, argv + argc);
    }
#else
    const std::vector<std::string> words(argv, argv + argc);
#endif
    const std::vector<std::string> arguments(words.size() > 1 ? words.begin() + 1 : words.end(), words.end());
    if (!words.empty()) tool_folder = wesk::file_path(words.front()).parent_path().string();
    // Opened from the desktop: the usage would vanish with the console.
    if (arguments.empty() && in_console_of_its_own()) return greet_from_the_desktop();
    std::string error;
    const auto command = parse_arguments(arguments, error);
    if (!command) {
        const std::string command_name = arguments.empty() ? "" : arguments.front();
        print_text(stderr, "wesk-panel: %s\n%s", error.c_str(), short_usage(command_name).c_str());
        return 2;
    }
    // A validator's own child processes are stopped with it, by it.
    if (!running_as_check_process()) stop_cleanly_when_interrupted();
    const int status = perform(*command);
    if (modules_left_loaded()) {
        // A module whose code crashed is still loaded, and the libraries'
        // ending would run its code again: the process ends here.
        std::fflush(stdout);
        std::fflush(stderr);
#if defined(_WIN32)
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
#endif
        _exit(status);
    }
    return status;
}
