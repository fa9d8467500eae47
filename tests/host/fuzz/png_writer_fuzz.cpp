// libFuzzer target: the PNG writer on pictures made from the input, each
// written file read back. A single PNG must decode to its picture; an
// animation's frames, each decoded and laid as the writer says (over the
// frame before, or replacing its rectangle), must give every picture in
// turn.
//   input: width (1-32), height (1-32), then pixels, RGBA, frame after frame
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

#include "tools/wesk-panel/io/png_output.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t u32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void put_u32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A PNG of one frame's rectangle, to decode with stb: the CRCs are not
// checked by stb, so they are left 0.
Bytes still_of(std::uint32_t width, std::uint32_t height, const Bytes& image_data) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto chunk = [&](const char* type, const Bytes& data) {
        put_u32(png, static_cast<std::uint32_t>(data.size()));
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        put_u32(png, 0);
    };
    Bytes header;
    put_u32(header, width);
    put_u32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    chunk("IHDR", header);
    chunk("IDAT", image_data);
    chunk("IEND", {});
    return png;
}

Bytes decode(const Bytes& png, int width, int height) {
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 4);
    if (pixels == nullptr || w != width || h != height) __builtin_trap();
    Bytes out(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
    stbi_image_free(pixels);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wesk::panel_tool;
    if (size < 3) return 0;
    const int width = 1 + data[0] % 32;
    const int height = 1 + data[1] % 32;
    const std::size_t frame_bytes = static_cast<std::size_t>(width) * height * 4;
    const std::size_t count = (size - 2) / frame_bytes;
    if (count == 0 || count > 16) return 0;
    std::vector<Bytes> pictures;
    for (std::size_t i = 0; i < count; ++i)
        pictures.emplace_back(data + 2 + i * frame_bytes, data + 2 + (i + 1) * frame_bytes);
    const auto view = [&](const Bytes& p) { return RgbaPixels{width, height, p.data(), width * 4}; };

    const auto png = encode_png(view(pictures[0]));
    if (!png || decode(*png, width, height) != pictures[0]) __builtin_trap();

    AnimatedPng animation;
    std::string error;
    for (const auto& picture : pictures) {
        if (!animation.add_frame(view(picture), 100, error)) __builtin_trap();
    }
    const Bytes file = animation.encoded();
    // Walk the chunks: each frame's control, then its data.
    Bytes canvas(frame_bytes, 0);
    std::vector<Bytes> shown;
    std::size_t at = 8;
    std::uint32_t fx = 0, fy = 0, fw = 0, fh = 0;
    bool over = false;
    while (at + 12 <= file.size()) {
        const std::uint32_t length = u32(&file[at]);
        if (at + 12 + length > file.size()) __builtin_trap();
        const char* type = reinterpret_cast<const char*>(&file[at + 4]);
        const std::uint8_t* body = &file[at + 8];
        if (std::memcmp(type, "fcTL", 4) == 0) {
            fw = u32(body + 4), fh = u32(body + 8), fx = u32(body + 12), fy = u32(body + 16);
            over = body[25] == 1;
            if (fw == 0 || fh == 0 || fx + fw > static_cast<std::uint32_t>(width) ||
                fy + fh > static_cast<std::uint32_t>(height))
                __builtin_trap();
        } else if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "fdAT", 4) == 0) {
            const std::size_t skip = type[0] == 'f' ? 4 : 0;
            const Bytes part =
                decode(still_of(fw, fh, Bytes(body + skip, body + length)), static_cast<int>(fw), static_cast<int>(fh));
            for (std::uint32_t y = 0; y < fh; ++y) {
                for (std::uint32_t x = 0; x < fw; ++x) {
                    const std::uint8_t* source = &part[(y * fw + x) * 4];
                    std::uint8_t* target = &canvas[((fy + y) * width + fx + x) * 4];
                    // The writer lays a frame over only with every changed pixel opaque, the rest clear.
                    if (over && source[3] == 0) continue;
                    if (over && source[3] != 255) __builtin_trap();
                    std::memcpy(target, source, 4);
                }
            }
            shown.push_back(canvas);
        }
        at += 12 + length;
    }
    // Frames that change nothing lengthen the one before instead of coming again.
    std::vector<Bytes> expected;
    for (const auto& picture : pictures)
        if (expected.empty() || picture != expected.back()) expected.push_back(picture);
    if (shown != expected) __builtin_trap();
    return 0;
}
