// wesk_artgen: draws every gauge's bitmaps from the gauges' own records.
//
//   wesk_artgen --modules=<dir of native modules> --write=<art dir> [--preview=<dir>]
//   wesk_artgen --modules=<dir> --check=<art dir>
//
// --write replaces the bitmaps under the art directory; --check writes
// nothing and fails unless every bitmap there is exactly what the
// generator draws, and no other bitmap is there; --preview writes one PNG
// per gauge showing its needles at a few values.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tools/artgen/generate.h"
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

void preview(const Generated& generated, const fs::path& dir) {
    fs::create_directories(dir);
    for (const GaugeArt* art : all_gauges()) {
        const GeneratedGauge& gauge = generated.gauges.at(art->module);
        const fs::path file = dir / (art->module + ".png");
        if (!write_png(file, compose_preview(*gauge.module, gauge.dibs, art->preview)))
            throw std::runtime_error(file.string() + ": cannot write");
        const fs::path sheet = dir / (art->module + ".bitmaps.png");
        if (!write_png(sheet, bitmap_sheet(gauge.bitmaps, 2)))
            throw std::runtime_error(sheet.string() + ": cannot write");
    }
    std::printf("previews written to %s\n", dir.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::string modules, write_to, check_against, preview_to;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto option = [&](std::string_view name, std::string& into) {
            if (!arg.starts_with(name)) return false;
            into = std::string(arg.substr(name.size()));
            return true;
        };
        if (!option("--modules=", modules) && !option("--write=", write_to) && !option("--check=", check_against) &&
            !option("--preview=", preview_to)) {
            std::fprintf(stderr, "wesk_artgen: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (modules.empty() || write_to.empty() == check_against.empty()) {
        std::fprintf(stderr,
                     "usage: wesk_artgen --modules=<dir> (--write=<art dir> | --check=<art dir>) [--preview=<dir>]\n");
        return 2;
    }
    try {
        const Generated generated = generate(modules);
        if (!preview_to.empty()) preview(generated, preview_to);
        if (!check_against.empty()) return check(generated, check_against);
        write(generated, write_to);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wesk_artgen: %s\n", e.what());
        return 1;
    }
}
