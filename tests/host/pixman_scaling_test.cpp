// The host's resampling of the committed bitmaps, as drawn, against pixman
// scaling the same original bitmaps with its separable convolution filter:
// a box filter on each axis that shrinks (each pixel the average of the
// area it covers), bilinear on each axis that grows.
#include <gtest/gtest.h>
#include <pixman.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "bench/pixman_reference.h"
#include "host/bmp_reader.h"
#include "host/module_loader.h"
#include "host/module_view_of.h"
#include "host/panel_host.h"
#include "host/raster.h"

namespace wesk::host {
namespace {

raster::Sprite read_art(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    BmpError error = BmpError::none;
    const auto bitmap = read_bmp_file(std::as_bytes(std::span(bytes)), error);
    EXPECT_TRUE(bitmap.has_value()) << file << ": " << describe(error);
    if (!bitmap) return {};
    return raster::sprite_of(*bitmap, true, 1.0);
}

raster::Sprite scaled_by_pixman(const raster::Sprite& sprite, int width, int height) {
    pixman_transform_t transform;
    const pixman_fixed_t step_x = pixman_double_to_fixed(static_cast<double>(sprite.width) / width);
    const pixman_fixed_t step_y = pixman_double_to_fixed(static_cast<double>(sprite.height) / height);
    pixman_transform_init_scale(&transform, step_x, step_y);
    std::vector<Pixel> source = sprite.pixels;
    pixman_image_t* from = pixman_image_create_bits(PIXMAN_a8r8g8b8, sprite.width, sprite.height, source.data(),
                                                    sprite.width * static_cast<int>(sizeof(Pixel)));
    raster::Sprite out{.width = width, .height = height, .pixels = {}};
    out.pixels.assign(static_cast<std::size_t>(width) * height, 0);
    pixman_image_t* to = pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, out.pixels.data(),
                                                  width * static_cast<int>(sizeof(Pixel)));
    pixman_image_set_transform(from, &transform);
    pixman_image_set_repeat(from, PIXMAN_REPEAT_PAD);  // edges held
    if (width >= sprite.width && height >= sprite.height) {
        pixman_image_set_filter(from, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    } else {
        const auto kernels = [](int source, int result) {
            return result < source ? std::pair{PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX}
                                   : std::pair{PIXMAN_KERNEL_LINEAR, PIXMAN_KERNEL_IMPULSE};
        };
        const auto [reconstruct_x, sample_x] = kernels(sprite.width, width);
        const auto [reconstruct_y, sample_y] = kernels(sprite.height, height);
        int count = 0;
        pixman_fixed_t* parameters = pixman_filter_create_separable_convolution(
            &count, pixman_double_to_fixed(static_cast<double>(sprite.width) / width),
            pixman_double_to_fixed(static_cast<double>(sprite.height) / height), reconstruct_x, reconstruct_y, sample_x,
            sample_y, 8, 8);
        pixman_image_set_filter(from, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, parameters, count);
        std::free(parameters);
    }
    pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, 0, 0, 0, 0, 0, 0, width, height);
    pixman_image_unref(from);
    pixman_image_unref(to);
    return out;
}

int largest_difference(const raster::Sprite& a, const raster::Sprite& b) {
    int largest = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            largest = std::max(largest, std::abs(static_cast<int>(a.pixels[i] >> shift & 0xFF) -
                                                 static_cast<int>(b.pixels[i] >> shift & 0xFF)));
    return largest;
}

TEST(ScalingAgainstPixman, EveryBitmapAtPanelSizesAgrees) {
    // Sizes as fractions of the bitmap's own: the round gauges at 150 and
    // 100 of 302, the fuel gauge's 110, stretched places, and twice the size
    // (a step that pixman's fixed point holds exactly; others drift).
    const struct {
        int to_x, to_y, from;
    } scales[] = {{150, 150, 302}, {100, 100, 302}, {110, 110, 302}, {163, 163, 302},
                  {200, 120, 302}, {120, 400, 302}, {604, 604, 302}};
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(WESK_ART_DIR))
        if (entry.path().extension() == ".bmp") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 20u) << "the art under " << WESK_ART_DIR;
    for (const auto& file : files) {
        const raster::Sprite sprite = read_art(file);
        for (const auto& scale : scales) {
            const int width = std::max(1, sprite.width * scale.to_x / scale.from);
            const int height = std::max(1, sprite.height * scale.to_y / scale.from);
            const raster::Sprite own = raster::resized(sprite, width, height);
            const raster::Sprite reference = scaled_by_pixman(sprite, width, height);
            ASSERT_EQ(own.pixels.size(), reference.pixels.size());
            EXPECT_LE(largest_difference(own, reference), 2)
                << file.lexically_relative(WESK_ART_DIR) << " at " << width << " x " << height;
        }
    }
}

// A needle's layer alone, drawn by pixman on a clear picture of its gauge's
// place: how much it covers (the sum of its alpha, in full pixels) and the
// middle of that coverage, both in the gauge's background pixels.
struct Ink {
    double amount = 0;
    double x = 0;
    double y = 0;
};

Ink ink_of(const FrameLayer& layer, double scale) {
    std::vector<Pixel> canvas(static_cast<std::size_t>(layer.clip.width) * layer.clip.height, 0);
    pixman_image_t* to = pixman_image_create_bits(PIXMAN_a8r8g8b8, layer.clip.width, layer.clip.height, canvas.data(),
                                                  layer.clip.width * static_cast<int>(sizeof(Pixel)));
    pixman_image_t* from =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, layer.width, layer.height, const_cast<Pixel*>(layer.pixels),
                                 layer.stride * static_cast<int>(sizeof(Pixel)));
    bench::set_needle_transform(from, layer.map);
    pixman_image_set_filter(from, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_composite32(PIXMAN_OP_OVER, from, nullptr, to, layer.clip.x, layer.clip.y, 0, 0, 0, 0,
                             layer.clip.width, layer.clip.height);
    pixman_image_unref(from);
    pixman_image_unref(to);
    Ink ink;
    for (int y = 0; y < layer.clip.height; ++y)
        for (int x = 0; x < layer.clip.width; ++x) {
            const double alpha = (canvas[static_cast<std::size_t>(y) * layer.clip.width + x] >> 24) / 255.0;
            ink.amount += alpha;
            ink.x += alpha * (x + 0.5);
            ink.y += alpha * (y + 0.5);
        }
    if (ink.amount > 0) {
        ink.x /= ink.amount * scale;
        ink.y /= ink.amount * scale;
    }
    ink.amount /= scale * scale;
    return ink;
}

// The RPM gauge's main needle at full size and smaller, at values all round
// its dial: shrunk, it covers the same share of the face and lies where it
// lies at full size. Sampled as it stands, without the shrinking, it
// covers up to a tenth more or less and lies up to half a pixel off.
TEST(ScalingAgainstPixman, NeedlesDrawnSmallerKeepTheirInkAndTheirPlace) {
    std::string error;
    const auto module = LoadedModule::open(std::string(WESK_BENCH_MODULE_DIR) + "/Wesk_RPM.so", error);
    ASSERT_NE(module, nullptr) << error;
    const auto main_needle = [&](int size, double rpm) {
        Aircraft aircraft;
        Panel panel(aircraft, {.width = size + 20, .height = size + 20});
        ModuleProblem problem;
        EXPECT_TRUE(panel.add(view_of(*module), {.x = 7, .y = 11, .width = size, .height = size}, problem))
            << problem.message;
        std::vector<ModuleProblem> problems;
        panel.install(problems);
        aircraft.set("gas_generator_rpm", rpm);
        panel.update();  // the first update puts the needles on their directions
        std::vector<FrameLayer> needles;
        for (const auto& layer : panel.frame_layers())
            if (layer.turned) needles.push_back(layer);
        EXPECT_EQ(needles.size(), 2u);  // the vernier, then the main needle
        return ink_of(needles.back(), static_cast<double>(size) / 302);
    };
    for (double rpm = 0; rpm <= 103; rpm += 11.3) {
        const Ink full = main_needle(302, rpm);
        ASSERT_GT(full.amount, 300.0);
        for (const int size : {150, 110, 100}) {
            const Ink small = main_needle(size, rpm);
            EXPECT_NEAR(small.amount / full.amount, 1.0, 0.015) << size << " px at " << rpm << " percent";
            // To within a sixth of a panel pixel.
            const double scale = size / 302.0;
            EXPECT_NEAR(small.x * scale, full.x * scale, 0.15) << size << " px at " << rpm << " percent";
            EXPECT_NEAR(small.y * scale, full.y * scale, 0.15) << size << " px at " << rpm << " percent";
        }
    }
}

}  // namespace
}  // namespace wesk::host
