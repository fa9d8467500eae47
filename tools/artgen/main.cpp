// wesk_artgen: draws every gauge's bitmaps from the gauges' own records.
//
//   wesk_artgen --modules=<dir of native modules> --write=<art dir> [--preview=<dir>] [--panel=<panel.cfg>]
//   wesk_artgen --modules=<dir> --check=<art dir>
//   wesk_artgen --modules=<dir> --lettering --panel=<panel.cfg>
//   wesk_artgen --modules=<dir> --marks --panel=<panel.cfg>
//   wesk_artgen --modules=<dir> --bands
//
// --write replaces the bitmaps under the art directory; --check writes
// nothing and fails unless every bitmap there is exactly what the
// generator draws, and no other bitmap is there; --preview writes one PNG
// per gauge showing its needles at a few values, full size and as the
// panel of --panel shows it; --lettering prints the cap height of every
// numeral and caption as that panel shows it; --marks how bright marks
// drawn alike come out there, at half size and at a third; --bands the
// coloured arcs and limit lines of every face, by needle, for a reader of
// the traces (tests/tool/check_engine_limits.py):
//
//   Wesk_Oil_Pressure 3 green 65 80
//   Wesk_Oil_Pressure 3 red 40
//
// the module, the needle's number in drawing order (the root 1, as the
// trace and `wesk-panel inspect` number elements), then an arc's colour
// and its two ends, or "red" and a limit line's value.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/module_loader.h"
#include "tools/artgen/generate.h"
#include "tools/artgen/lettering_size.h"
#include "tools/artgen/mark_evenness.h"
#include "tools/artgen/preview.h"

namespace fs = std::filesystem;
using namespace wesk::art;

namespace {

std::vector<std::byte> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::byte> out(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = std::byte(bytes[i]);
    return out;
}

int check(const Generated& generated, const fs::path& art) {
    int failures = 0;
    for (const auto& [path, bytes] : generated.files) {
        if (read_file(art / path) != bytes) {
            std::fprintf(stderr, "%s: differs from what the generator draws\n", (art / path).c_str());
            ++failures;
        }
    }
    for (const auto& entry : fs::recursive_directory_iterator(art)) {
        if (entry.path().extension() != ".bmp") continue;
        const std::string path = fs::relative(entry.path(), art).generic_string();
        if (!generated.files.contains(path)) {
            std::fprintf(stderr, "%s: not drawn by the generator\n", entry.path().c_str());
            ++failures;
        }
    }
    std::printf("%zu bitmaps checked, %d failing\n", generated.files.size(), failures);
    return failures == 0 ? 0 : 1;
}

void write(const Generated& generated, const fs::path& art) {
    for (const auto& [path, bytes] : generated.files) {
        fs::create_directories((art / path).parent_path());
        std::ofstream out(art / path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error((art / path).string() + ": cannot write");
    }
    std::printf("%zu bitmaps written to %s\n", generated.files.size(), art.c_str());
}

int width_on(const std::map<std::string, int>& panel, const std::string& module) {
    const auto found = panel.find(module);
    return found == panel.end() ? 0 : found->second;
}

void preview(const Generated& generated, const fs::path& dir, const std::map<std::string, int>& panel) {
    fs::create_directories(dir);
    for (const GaugeArt* art : all_gauges()) {
        const GeneratedGauge& gauge = generated.gauges.at(art->module);
        const fs::path file = dir / (art->module + ".png");
        if (!write_png(file, compose_preview(*gauge.module, gauge.dibs, art->preview, width_on(panel, art->module))))
            throw std::runtime_error(file.string() + ": cannot write");
        const fs::path sheet = dir / (art->module + ".bitmaps.png");
        if (!write_png(sheet, bitmap_sheet(gauge.bitmaps, 2)))
            throw std::runtime_error(sheet.string() + ": cannot write");
    }
    std::printf("previews written to %s\n", dir.c_str());
}

// One line per numeral and caption; false if any is under 7 pixels high.
bool print_lettering(const Generated& generated, const std::map<std::string, int>& panel) {
    bool all_legible = true;
    std::printf("%-18s %-6s %-32s %6s %6s %6s\n", "module", "bitmap", "text", "set", "scale", "rows");
    for (const GaugeArt* art : all_gauges()) {
        const GeneratedGauge& gauge = generated.gauges.at(art->module);
        const int width = width_on(panel, art->module);
        if (width == 0) continue;
        const double scale = double(width) / gauge.bitmaps.begin()->second.width;
        for (const LetteringSize& l : measure_lettering(*art, gauge.data, gauge.bitmaps, scale)) {
            std::printf("%-18s 0x%-4X %-32s %6.1f %6.3f %6d%s\n", art->module.c_str(), l.resource_id,
                        ("\"" + l.text + "\"").c_str(), l.cap_height, l.scale, l.rows, l.rows < 7 ? "  < 7" : "");
            all_legible = all_legible && l.rows >= 7;
        }
    }
    return all_legible;
}

// Per face and kind of mark, how bright marks drawn alike come out at the
// panel's size, at half and at a third: the darkest and the brightest.
void print_marks(const Generated& generated, const std::map<std::string, int>& panel) {
    std::printf("%-18s %-6s %-5s %-6s %5s %3s %7s  %-28s %s\n", "module", "bitmap", "scale", "kind", "width", "n", "at",
                "darkest .. brightest (value)", "spread");
    for (const GaugeArt* art : all_gauges()) {
        const GeneratedGauge& gauge = generated.gauges.at(art->module);
        const int width = width_on(panel, art->module);
        const int own = gauge.bitmaps.begin()->second.width;
        for (const double scale : {width ? double(width) / own : 0.0, 0.5, 1.0 / 3.0}) {
            if (scale == 0) continue;
            for (const MarkGroup& g : group_marks(measure_marks(*art, gauge.data, gauge.bitmaps, scale))) {
                if (g.count < 2) continue;
                char range[64];
                std::snprintf(range, sizeof range, "%3d (%g) .. %3d (%g)", g.darkest.peak, g.darkest.mark.value,
                              g.brightest.peak, g.brightest.mark.value);
                std::printf("%-18s 0x%-4X %-5d %-6s %5.1f %3d %7.3f%s  %-28s %3d\n", art->module.c_str(), g.resource_id,
                            g.scale, name_of(g.like.kind), g.like.width, g.count, scale,
                            std::lround(scale * own) == width ? "*" : " ", range, g.spread());
            }
        }
    }
}

const char* colour_name(Rgb c) {
    auto is = [&](Rgb ink) { return c.r == ink.r && c.g == ink.g && c.b == ink.b; };
    return is(ink::green)    ? "green"
           : is(ink::yellow) ? "yellow"
           : is(ink::red)    ? "red"
           : is(ink::white)  ? "white"
                             : "other";
}

// The arcs and limit lines of every face, a line each; reads the modules'
// records only, and draws nothing.
void print_bands(const std::string& modules_dir) {
    for (const GaugeArt* art : all_gauges()) {
        std::string error;
        const auto module = wesk::host::LoadedModule::open(modules_dir + "/" + art->module + ".so", error);
        if (!module) throw std::runtime_error(error);
        const GaugeData data = read_gauge(art->module, *module);
        for (const Artwork& a : art->bitmaps) {
            if (!a.face) continue;
            for (const Scale& scale : a.face(data).scales) {
                const Element& needle = data.needle(scale.needle_bitmap, scale.needle_variable);
                const long number = &needle - data.elements.data() + 1;
                for (const Band& b : scale.bands)
                    std::printf("%s %ld %s %g %g\n", art->module.c_str(), number, colour_name(b.ink), b.from, b.to);
                for (const RadialLine& l : scale.lines)
                    std::printf("%s %ld %s %g\n", art->module.c_str(), number, colour_name(l.ink), l.value);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string modules, write_to, check_against, preview_to, panel_cfg;
    bool lettering = false, marks = false, bands = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto option = [&](std::string_view name, std::string& into) {
            if (!arg.starts_with(name)) return false;
            into = std::string(arg.substr(name.size()));
            return true;
        };
        if (arg == "--bands") {
            bands = true;
            continue;
        }
        if (arg == "--lettering" || arg == "--marks") {
            (arg == "--marks" ? marks : lettering) = true;
            continue;
        }
        if (!option("--modules=", modules) && !option("--write=", write_to) && !option("--check=", check_against) &&
            !option("--preview=", preview_to) && !option("--panel=", panel_cfg)) {
            std::fprintf(stderr, "wesk_artgen: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (modules.empty() || (bands                ? false
                            : lettering || marks ? panel_cfg.empty()
                                                 : write_to.empty() == check_against.empty())) {
        std::fprintf(stderr,
                     "usage: wesk_artgen --modules=<dir> (--write=<art dir> | --check=<art dir>) [--preview=<dir>] "
                     "[--panel=<panel.cfg>]\n"
                     "       wesk_artgen --modules=<dir> (--lettering | --marks) --panel=<panel.cfg>\n"
                     "       wesk_artgen --modules=<dir> --bands\n");
        return 2;
    }
    try {
        if (bands) {
            print_bands(modules);
            return 0;
        }
        const Generated generated = generate(modules);
        const std::map<std::string, int> panel =
            panel_cfg.empty() ? std::map<std::string, int>{} : panel_widths(panel_cfg);
        if (lettering) return print_lettering(generated, panel) ? 0 : 1;
        if (marks) {
            print_marks(generated, panel);
            return 0;
        }
        if (!preview_to.empty()) preview(generated, preview_to, panel);
        if (!check_against.empty()) return check(generated, check_against);
        write(generated, write_to);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wesk_artgen: %s\n", e.what());
        return 1;
    }
}
