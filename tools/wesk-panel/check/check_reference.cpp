/*
 * Draws the gauge at a list of settings and compares each drawing, pixel by pixel, with a PNG file
 * kept in a folder. The list is a Plan, read from reference.txt or worked out by driving the gauge
 * over its needles' calibration points and its icons' images. check_reference() opens a new panel
 * for each picture, lets it settle, draws it, and then either records it as a missing reference or
 * compares it within the plan's tolerance. The files it records carry a text saying what they
 * show, and that text must match before pixels are compared. Files to be written gather in one
 * OutputSet, committed after the last picture.
 */
#include "tools/wesk-panel/check/check_reference.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/file_path.h"
#include "host/number_text.h"
#include "host/text_fields.h"
#include "tools/wesk-panel/check/check_on_panel.h"
#include "tools/wesk-panel/io/input_file.h"
#include "tools/wesk-panel/io/output_file.h"
#include "tools/wesk-panel/io/png_output.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>

namespace wesk::panel_tool {

namespace {

constexpr const char* owner = "reference";
// Marks the text chunk that png_saying() writes and png_says() looks for. With another keyword,
// pictures already recorded would count as saying nothing and be compared without the test of what
// they show.
constexpr const char* text_keyword = "wesk-reference";
// 67,108,864 bytes, which also fits the int in which decode() passes the file's size to stb_image.
constexpr std::size_t largest_picture_file = 64 * 1024 * 1024;

// The defaults, used unless reference.txt has a tolerance line. A pixel counts as differing when
// its worst channel is off by more than `levels`; the picture fails when the differing pixels are
// more than `share` of all.
struct Tolerance {
    int levels = 2;         // a channel may differ by this much
    double share = 0.0005;  // of the pixels, this many may differ beyond it
};

// One drawing to make and compare. Empty `values` leave the aircraft at its first values; the name
// also forms NAME.actual.png and NAME.diff.png when the comparison fails.
struct Picture {
    std::string name;  // the file is NAME.png
    bool night = false;
    VariableValues values;
};

struct Plan {
    std::string gauge;  // the gauge reference.txt names; empty: none named
    Tolerance tolerance;
    std::vector<Picture> pictures;
    bool listed = false;  // from reference.txt, else the gauge's own values
};

// What a picture shows, as its PNG's text chunk says it and as a message
// quotes it: "Wesk_ASI at airspeed=110, by day".
std::string description(std::string_view gauge, const Picture& picture) {
    // check_reference() compares this text letter by letter with the one stored in the PNG. A
    // change to its wording, to the order of the values or to how numbers are written makes every
    // picture recorded before count as made for other values.
    std::string text = std::string(gauge) + " at ";
    if (picture.values.empty()) text += "the aircraft's first values";
    for (std::size_t i = 0; i < picture.values.size(); ++i) {
        text += (i == 0 ? "" : " ") + variable_word(picture.values[i].first) + "=" + exact(picture.values[i].second);
    }
    return text + (picture.night ? ", by night" : ", by day");
}

std::string joined(const std::string& folder, const std::string& file) {
    // "refs" and "a.png" give "refs/a.png", and "refs/" gives the same without a second slash.
    if (folder.empty()) return file;
    const char last = folder.back();
    return folder + (last == '/' || last == '\\' ? "" : "/") + file;
}

// Nothing there (a file that cannot be read is the reader's to tell). The
// path is UTF-8: asked as such, not in the C library's code page, which on
// Windows finds no file in a folder named in other letters than ASCII.
bool file_absent(const std::string& path) {
    std::error_code ec;
    return std::filesystem::status(file_path(path), ec).type() == std::filesystem::file_type::not_found;
}

// ---------------------------------------------------------------- the plan

// `VAR=VALUE` by a variable's name or number, in the simulator's units.
std::optional<std::pair<std::uint32_t, double>> setting(std::string_view word) {
    const auto equals = word.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view name = word.substr(0, equals);
    const host::AircraftVariable* variable = nullptr;
    // A word that reads as a number is taken as an id, and only otherwise as a name. Either way
    // the variable must be one the host knows, so an unknown id is refused like an unknown name.
    if (const auto id = host::text::parse_unsigned<std::uint32_t>(name)) {
        variable = host::find_variable(*id);
    } else {
        variable = host::find_variable(name);
    }
    const auto value = host::text::parse_number(word.substr(equals + 1));
    // The text after the first '=' must be a finite number; an infinity or NaN would otherwise
    // reach the aircraft.
    if (variable == nullptr || !value || !std::isfinite(*value)) return std::nullopt;
    return std::pair{variable->id, *value};
}

std::optional<Plan> read_plan(const std::string& path, std::string& error) {
    Plan plan;
    // Set before anything is read, so that the verdict's text names reference.txt as the source of
    // the values.
    plan.listed = true;
    const auto text = read_input_text(path, largest_text_file, error);
    if (!text) return std::nullopt;
    int number = 0;
    for (std::string_view line : host::text::lines(*text)) {
        ++number;
        line = host::text::strip_comment(line, "#");
        if (line.empty()) continue;
        std::vector<std::string_view> words;
        // Splitting at single spaces gives empty pieces where several stand in a row; dropping
        // them lets columns be lined up.
        for (const auto w : host::text::split(line, ' ')) {
            const auto t = host::text::trim(w);
            if (!t.empty()) words.push_back(t);
        }
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (words[0] == "gauge" && words.size() == 2) {
            plan.gauge = std::string(words[1]);
        } else if (words[0] == "tolerance" && words.size() == 3) {
            const auto levels = host::text::parse_unsigned<std::uint32_t>(words[1]);
            std::string_view share = words[2];
            const bool percent = share.ends_with('%');
            if (percent) share.remove_suffix(1);
            const auto fraction = host::text::parse_number(share);
            // Written as !(x >= 0) so that NaN, which fails every comparison, is refused along
            // with negative shares. The upper bound is 100 with a percent sign and 1 without.
            if (!levels || *levels > 255 || !fraction || !(*fraction >= 0) || *fraction > (percent ? 100 : 1)) {
                error = where + "a tolerance is levels (0 to 255) and a share of the pixels (0.1% or 0.001)";
                return std::nullopt;
            }
            // "tolerance 3 0.1%" is kept as 3 levels and a share of 0.001, the same as "tolerance
            // 3 0.001". A later tolerance line replaces an earlier one.
            plan.tolerance = {static_cast<int>(*levels), percent ? *fraction / 100 : *fraction};
        } else if (words[0] == "picture" && words.size() >= 3 && (words[2] == "day" || words[2] == "night")) {
            Picture picture{.name = std::string(words[1]), .night = words[2] == "night", .values = {}};
            // The name is joined to the folder to make the file's path, so a slash in it would
            // place the picture elsewhere.
            if (picture.name.find_first_of("/\\") != std::string::npos) {
                error = where + "a picture's name is a file name in the folder, not a path";
                return std::nullopt;
            }
            for (std::size_t i = 3; i < words.size(); ++i) {
                const auto set = setting(words[i]);
                if (!set) {
                    error = where + "'" + std::string(words[i]) +
                            "' is not VARIABLE=VALUE with a variable wesk-panel variables lists and a number";
                    return std::nullopt;
                }
                picture.values.push_back(*set);
            }
            plan.pictures.push_back(std::move(picture));
        } else {
            error = where + "expected 'gauge NAME', 'tolerance LEVELS SHARE' or 'picture NAME day|night VAR=VALUE...'";
            return std::nullopt;
        }
    }
    return plan;
}

// The gauge's own values: every needle's calibration points, a value past
// each end of its scale, each image of an icon; by day and by night.
Plan default_plan(host::LoadedModule& module, const host::CheckedGauge& gauge) {
    Plan plan;
    // Per variable, the values to show it at, rising.
    std::vector<std::pair<std::uint32_t, std::vector<double>>> by_variable;
    // Finds a variable's list or adds an empty one. The order is that of the first needle using
    // each variable, and description() writes the values in that order, so it must stay the same
    // from run to run. The reference holds only until the next variable is added, which may move
    // the lists.
    const auto values_of = [&](std::uint32_t id) -> std::vector<double>& {
        for (auto& [v, list] : by_variable) {
            if (v == id) return list;
        }
        return by_variable.emplace_back(id, std::vector<double>{}).second;
    };
    for (const auto& needle : driven_needles(module, owner)) {
        // A needle with variable 0 has nothing the aircraft could be set to, so it adds no values.
        if (needle.variable == 0) continue;
        auto& list = values_of(needle.variable);
        for (const auto& point : needle.points) {
            if (point) list.push_back(*point);
        }
    }
    std::size_t longest = 0;
    for (auto& [id, list] : by_variable) {
        std::sort(list.begin(), list.end());
        // Needles that share a variable put their points into one list. std::unique drops only
        // equal neighbours, which is why the list is sorted first.
        list.erase(std::unique(list.begin(), list.end()), list.end());
        longest = std::max(longest, list.size());
    }
    const auto add_both = [&](const std::string& name, const VariableValues& values) {
        plan.pictures.push_back({.name = name + ".day", .night = false, .values = values});
        plan.pictures.push_back({.name = name + ".night", .night = true, .values = values});
    };
    if (longest > 0) {
        const auto past = [&](bool above) {
            VariableValues values;
            for (const auto& [id, list] : by_variable) {
                if (list.empty()) continue;
                // A tenth of the scale past its end: points from 0 to 200 give -20 and 220. The
                // span is at least 1, so that a list with a single value still steps off it: 50
                // gives 49.9 and 50.1.
                const double span = std::max(list.back() - list.front(), 1.0);
                values.emplace_back(id, above ? list.back() + span / 10 : list.front() - span / 10);
            }
            return values;
        };
        add_both("below", past(false));
        for (std::size_t k = 0; k < longest; ++k) {
            VariableValues values;
            for (const auto& [id, list] : by_variable) {
                // All variables move on together, and a shorter list stays at its last value. With
                // {0, 100, 200} and {5, 10}, point3 shows 200 and 10.
                if (!list.empty()) values.emplace_back(id, list[std::min(k, list.size() - 1)]);
            }
            add_both("point" + std::to_string(k + 1), values);
        }
        add_both("above", past(true));
    }
    // Icons: the least whole value of their variable that shows each image.
    for (std::size_t i = 0; i < gauge.elements.size(); ++i) {
        const ElementHeader* e = gauge.elements[i].header;
        if (e->kind != kind_icon) continue;
        // The cast is valid only because the kind was tested just above.
        const auto* icon = reinterpret_cast<const IconElement*>(e);
        // An icon without a variable, with a single image or with a variable the host does not
        // know has no images to tell apart by setting a value.
        if (icon->variable.id == 0 || icon->image_count < 2 || host::find_variable(icon->variable.id) == nullptr) {
            continue;
        }
        std::string refused;
        // A panel for this icon alone, opened without settings, so the icon's variable is the only
        // one the search changes.
        auto on = GaugeOnPanel::open(module, owner, {}, false, refused);
        if (!on) break;
        std::vector<bool> seen(static_cast<std::size_t>(icon->image_count));
        std::vector<std::pair<int, double>> shown;
        // Whole values from 0 to 63 are tried in rising order, so the first value that shows an
        // image is also the least one. Each needs an update before the trace tells which image it
        // gave.
        for (int value = 0; value < 64; ++value) {
            on->aircraft.set(icon->variable.id, value);
            on->update("finding the images of " + host::element_name(i, *e) + ": " + variable_word(icon->variable.id) +
                       "=" + std::to_string(value));
            const auto* trace = on->element(i);
            if (trace == nullptr || trace->icon_image < 0 || trace->icon_image >= icon->image_count) continue;
            if (seen[static_cast<std::size_t>(trace->icon_image)]) continue;
            seen[static_cast<std::size_t>(trace->icon_image)] = true;
            shown.emplace_back(trace->icon_image, value);
        }
        // Sorted by image, since rising values may reach the images in another order. Images count
        // from 0 and the names from 1, so image 0 is drawn as image1.day and image1.night.
        std::sort(shown.begin(), shown.end());
        for (const auto& [image, value] : shown) {
            add_both("image" + std::to_string(image + 1), {{icon->variable.id, value}});
        }
    }
    // A gauge with no needle points and no icon images to show still gets one picture by day and
    // one by night, at the aircraft's first values.
    if (plan.pictures.empty()) add_both("first", {});
    return plan;
}

// ---------------------------------------------------------------- pictures

struct Rgba8 {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;  // RGBA, straight alpha, rows top first
};

// Unpacks the host's pixels into the byte order decode() also returns, so that compare() can go
// through both pictures with the same offsets.
Rgba8 rgba_of(const host::Image& image) {
    Rgba8 out{image.width, image.height, std::vector<std::uint8_t>(image.pixels.size() * 4)};
    std::uint8_t* to = out.bytes.data();
    for (const host::Pixel pixel : image.pixels) {
        const host::Rgba c = host::unpack(pixel);
        *to++ = c.r;
        *to++ = c.g;
        *to++ = c.b;
        *to++ = c.a;
    }
    return out;
}

// The checksum PNG asks for at the end of each chunk, taken a byte at a time from a table built on
// the first call. Starting from all ones and inverting at the end are part of the standard: the
// text "123456789" gives 0xCBF43926, and no bytes at all give 0.
std::uint32_t crc32(const std::uint8_t* bytes, std::size_t size) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) c = table[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    // Highest byte first, as PNG stores its numbers: 47 goes out as 00 00 00 2F.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::uint32_t be32(const std::uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, a first byte of 0x80 or more would be
    // shifted into the sign bit. The caller makes sure that four bytes are there.
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The picture as a PNG file whose tEXt chunk (after IHDR) says what it shows.
std::optional<std::vector<std::uint8_t>> png_saying(const Rgba8& picture, const std::string& says) {
    auto png = encode_png({picture.width, picture.height, picture.bytes.data(), picture.width * 4});
    constexpr std::size_t after_header = 8 + 8 + 13 + 4;  // signature, then IHDR's length, type, data and CRC
    // The new chunk goes in at byte 33, right behind IHDR, which PNG requires to come first.
    if (!png || png->size() < after_header) return std::nullopt;
    const std::string body = std::string(text_keyword) + '\0' + says;
    // Its whole size at once: GCC 12 at -O3 takes a vector grown a byte at a
    // time from empty for one of two bytes and fails the optimised builds.
    std::vector<std::uint8_t> chunk;
    // The 12 bytes are length, type and CRC, 4 each. "Wesk_ASI at airspeed=110, by day" has 32
    // characters, so with the 14 of the keyword and the zero the body is 47 bytes and the chunk
    // 59.
    chunk.reserve(12 + body.size());
    put_be32(chunk, static_cast<std::uint32_t>(body.size()));
    chunk.insert(chunk.end(), {'t', 'E', 'X', 't'});
    chunk.insert(chunk.end(), body.begin(), body.end());
    // The CRC covers the type and the data but not the length, hence the 4 bytes left out at the
    // front. It must be taken after the body is in place.
    put_be32(chunk, crc32(chunk.data() + 4, chunk.size() - 4));
    png->insert(png->begin() + after_header, chunk.begin(), chunk.end());
    return png;
}

// What the PNG's own text chunk says it shows; empty if it says nothing.
std::string png_says(const std::vector<std::byte>& file) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
    // Starts behind the 8-byte signature and goes from chunk to chunk while there is room for an
    // empty one, which takes 12 bytes.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = be32(bytes + at);
        // Compared by subtraction, which the loop's condition keeps from going below zero; a
        // length running past the end of the file stops the search.
        if (length > file.size() - at - 12) break;
        const std::string_view type(reinterpret_cast<const char*>(bytes + at + 4), 4);
        if (type == "tEXt") {
            const std::string_view body(reinterpret_cast<const char*>(bytes + at + 8), length);
            const auto zero = body.find('\0');
            if (zero != std::string_view::npos && body.substr(0, zero) == text_keyword) {
                return std::string(body.substr(zero + 1));
            }
        }
        // png_saying() puts its chunk before the image data, so nothing of its making follows from
        // here on.
        if (type == "IDAT") break;
        at += 12 + length;
    }
    return {};
}

std::optional<Rgba8> decode(const std::vector<std::byte>& file) {
    int width = 0;
    int height = 0;
    int channels = 0;
    // Asking for 4 channels gives RGBA whatever the file holds, grey or without alpha included.
    // The pointer frees stb_image's buffer on both ways out.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.data()), static_cast<int>(file.size()), &width,
                              &height, &channels, 4),
        stbi_image_free);
    if (!pixels) return std::nullopt;
    Rgba8 out{width, height, {}};
    out.bytes.assign(pixels.get(), pixels.get() + static_cast<std::size_t>(width) * height * 4);
    return out;
}

struct Comparison {
    std::size_t differing = 0;
    int largest = 0;  // the largest difference of a channel, in levels
    Rgba8 diff;       // the differing pixels in magenta over the reference, dimmed
};

// Both pictures must have the same size: the offsets run over the reference and are used for
// `actual` unchecked. check_reference() tests the sizes before it calls this.
Comparison compare(const Rgba8& reference, const Rgba8& actual, int levels) {
    Comparison c;
    c.diff = reference;
    for (std::size_t p = 0; p + 3 < reference.bytes.size(); p += 4) {
        int worst = 0;
        // The worst of the four channels decides, alpha included. The bytes are promoted to int
        // before the subtraction, so the difference can be negative.
        for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(reference.bytes[p + k] - actual.bytes[p + k]));
        c.largest = std::max(c.largest, worst);
        std::uint8_t* d = &c.diff.bytes[p];
        // With 2 levels allowed, a channel off by 2 still passes and one off by 3 makes the pixel
        // differ. `largest` also counts differences within the tolerance.
        if (worst > levels) {
            ++c.differing;
            d[0] = 255;
            d[1] = 0;
            d[2] = 255;
            d[3] = 255;
        } else {
            // A third of the mean of the three colours: white becomes 85, dark enough for the
            // magenta to stand out. `d` still holds the reference's colours here, as the diff
            // began as a copy of it.
            const auto grey = static_cast<std::uint8_t>((d[0] + d[1] + d[2]) / 9);
            d[0] = d[1] = d[2] = grey;
            d[3] = 255;
        }
    }
    return c;
}

std::string percent(double share) {
    char text[32];
    // Takes a share, not a percentage: 0.0005 gives "0.05%" and 0.12345 gives "12.3%".
    std::snprintf(text, sizeof text, "%.3g%%", share * 100);
    return text;
}

}  // namespace

Verdict check_reference(host::LoadedModule& module, const host::CheckedGauge& gauge, const CheckRequest& request) {
    if (request.reference.empty()) return {Outcome::skipped, "no --reference DIR given"};
    const std::string& folder = request.reference;
    const std::string gauge_name = gauge.header->name != nullptr ? gauge.header->name : "";
    const std::string plan_file = joined(folder, "reference.txt");
    std::string error;
    std::optional<Plan> plan;
    if (file_absent(plan_file)) {
        plan = default_plan(module, gauge);
    } else {
        plan = read_plan(plan_file, error);
        if (!plan) return {Outcome::failed, error};
        // Tested before any picture is drawn, so a folder made for another gauge is told as that
        // and not as a row of differing pictures.
        if (!plan->gauge.empty() && plan->gauge != gauge_name) {
            return {Outcome::failed, plan_file + " is made for the gauge " + plan->gauge + ", not " + gauge_name +
                                         ": these are another module's references"};
        }
        // A reference.txt without picture lines still sets the tolerance and the gauge's name,
        // while the pictures come from the gauge's own values.
        if (plan->pictures.empty()) plan->pictures = default_plan(module, gauge).pictures;
    }

    // A fault of one picture is noted and the loop goes on to the next; a panel that will not open
    // or a file that cannot be read or written ends the check at once.
    std::vector<std::string> faults;
    std::vector<std::string> recorded;
    std::size_t compared = 0;
    OutputSet outputs;
    for (const Picture& picture : plan->pictures) {
        const std::string says = description(gauge_name, picture);
        std::string refused;
        Rgba8 actual;
        {
            // A new panel for each picture keeps needle positions and module state from carrying
            // over from the one before. It is closed at the end of this block, before any file is
            // looked at.
            auto on = GaugeOnPanel::open(module, owner, picture.values, picture.night, refused);
            if (!on) return {Outcome::failed, refused};
            // Needles take several updates to reach their values; drawn earlier, the picture would
            // depend on how far they had come.
            on->settle();
            actual = rgba_of(on->draw("drawing " + picture.name + ": " + says));
        }
        const std::string path = joined(folder, picture.name + ".png");
        if (file_absent(path)) {
            if (!request.record_missing) {
                faults.push_back(path + " is missing (--record-missing draws it)");
                continue;
            }
            const auto png = png_saying(actual, says);
            // The folder is made once, for the first picture recorded. A run that records nothing
            // does not create it.
            if (recorded.empty() && !outputs.make_folder(folder, error)) return {Outcome::failed, error};
            if (!png || !outputs.write_file(path, *png, error)) return {Outcome::failed, error};
            recorded.push_back(picture.name);
            continue;
        }
        const auto file = read_input_file(path, largest_picture_file, error);
        if (!file) return {Outcome::failed, error};
        const std::string made_for = png_says(*file);
        // A PNG without this tool's text, such as one saved by another program, is compared by its
        // pixels alone.
        if (!made_for.empty() && made_for != says) {
            // description() begins with the gauge's name and " at ", so a stored text with another
            // beginning belongs to another gauge, while the same beginning means other values or
            // the other time of day.
            const bool other_gauge = made_for.rfind(gauge_name + " at ", 0) != 0;
            faults.push_back(path + " shows " + made_for + ", not " + says +
                             (other_gauge ? ": it is another module's reference"
                                          : ": it was made for other values (draw it again, or list its values in "
                                            "reference.txt)"));
            continue;
        }
        const auto reference = decode(*file);
        if (!reference) {
            faults.push_back(path + " is not a PNG file this tool reads");
            continue;
        }
        ++compared;
        // Called only once a fault is noted, so an error kept in `why` does not change the
        // verdict.
        const auto write_beside = [&](const char* what, const Rgba8& image) {
            const auto png = png_saying(image, says);
            std::string why;
            if (png) outputs.write_file(joined(folder, picture.name + what), *png, why);
        };
        // Tested before compare(), which needs equal sizes. No diff picture is written here, as
        // the pixels have no counterparts.
        if (reference->width != actual.width || reference->height != actual.height) {
            faults.push_back(path + " is " + std::to_string(reference->width) + " x " +
                             std::to_string(reference->height) + " pixels; the gauge draws " +
                             std::to_string(actual.width) + " x " + std::to_string(actual.height));
            write_beside(".actual.png", actual);
            continue;
        }
        const Comparison c = compare(*reference, actual, plan->tolerance.levels);
        // Worked out in double, so the division keeps its fraction. In a picture of 200 x 200
        // pixels, 20 differing ones are a share of 0.0005 and pass the default tolerance; 21 do
        // not.
        const double share = static_cast<double>(c.differing) / (static_cast<double>(actual.width) * actual.height);
        if (share > plan->tolerance.share) {
            faults.push_back(picture.name + " differs from " + path + " in " + std::to_string(c.differing) +
                             " pixels (" + percent(share) + ", by up to " + std::to_string(c.largest) + " levels; " +
                             percent(plan->tolerance.share) + " beyond " + std::to_string(plan->tolerance.levels) +
                             " levels allowed): see " + picture.name + ".actual.png and " + picture.name + ".diff.png");
            write_beside(".actual.png", actual);
            write_beside(".diff.png", c.diff);
        }
    }
    // Committed before the faults are told, because their text sends the reader to the .actual.png
    // and .diff.png files. If the commit fails, that error is reported instead of the faults.
    if (!outputs.commit(error)) return {Outcome::failed, error};
    if (!faults.empty()) {
        std::string text = faults.front();
        // Only the first fault is told in full: three faults end in "; and 2 more pictures", two
        // in "; and 1 more picture".
        if (faults.size() > 1) {
            text += "; and " + std::to_string(faults.size() - 1) + " more picture" + (faults.size() > 2 ? "s" : "");
        }
        return {Outcome::failed, text};
    }
    std::string detail =
        std::to_string(compared) + " picture" + (compared == 1 ? "" : "s") + " of " + gauge_name + " alike within " +
        std::to_string(plan->tolerance.levels) + " levels and " + percent(plan->tolerance.share) + " of the pixels (" +
        (plan->listed ? "the values reference.txt lists" : "its calibration points, by day and night") + ")";
    if (!recorded.empty()) {
        detail += "; " + std::to_string(recorded.size()) + " missing drawn into " + folder;
    }
    return {Outcome::passed, detail};
}

}  // namespace wesk::panel_tool
