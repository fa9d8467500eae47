#include "tools/wesk-panel/io/png_output.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#if defined(WESK_PNG_ZLIB)
#include <zlib.h>

namespace {

// stb's PNG writer with zlib's deflate in place of its own, which is about
// five times slower for larger files: PNG writing was most of a run's time.
unsigned char* zlib_compress(unsigned char* data, int length, int* out_length, int /*stb's quality*/) {
    uLongf size = compressBound(static_cast<uLong>(length));
    auto* out = static_cast<unsigned char*>(std::malloc(size));
    if (out == nullptr) return nullptr;
    // Level 3: within a few percent of the smallest, at a fraction of its time.
    if (compress2(out, &size, data, static_cast<uLong>(length), 3) != Z_OK) {
        std::free(out);
        return nullptr;
    }
    *out_length = static_cast<int>(size);
    return out;
}

}  // namespace

#define STBIW_ZLIB_COMPRESS zlib_compress
#endif
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

namespace {

// One filter for every row (Up, which suits the panel's pictures as well as
// any): stb otherwise tries all five on each row, a third of the time.
[[maybe_unused]] const bool filter_chosen = [] {
    stbi_write_force_png_filter = 2;
    return true;
}();

}  // namespace

namespace wesk::panel_tool {

namespace {

constexpr std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t transparent[4] = {0, 0, 0, 0};

std::uint32_t crc32(const std::uint8_t* bytes, std::size_t size, std::uint32_t crc = 0) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
std::uint32_t get_u32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void put_chunk(std::vector<std::uint8_t>& out, const char type[4], const std::vector<std::uint8_t>& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_u32(out, crc32(out.data() + start, out.size() - start));
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encode_png(const RgbaPixels& picture) {
    int size = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> png(
        stbi_write_png_to_mem(picture.pixels, picture.stride, picture.width, picture.height, 4, &size), std::free);
    if (!png) return std::nullopt;
    return std::vector<std::uint8_t>(png.get(), png.get() + size);
}

bool write_png(OutputSet& out, const std::string& path, const RgbaPixels& picture, std::string& error) {
    const auto png = encode_png(picture);
    if (!png) {
        error = path + ": cannot encode the picture";
        return false;
    }
    return out.write_file(path, *png, error);
}

bool AnimatedPng::add_frame(const RgbaPixels& picture, int milliseconds, std::string& error) {
    const std::size_t row_bytes = static_cast<std::size_t>(picture.width) * 4;
    if (finished_) {
        error = "the animation is finished already";
        return false;
    }
    const bool first = frame_count() == 0;
    if (first) {
        width_ = picture.width;
        height_ = picture.height;
        previous_.resize(row_bytes * static_cast<std::size_t>(height_));
    } else if (picture.width != width_ || picture.height != height_) {
        error = "every frame of an animation must have the first frame's size";
        return false;
    }
    const auto row_of = [&](int y) { return picture.pixels + static_cast<std::ptrdiff_t>(y) * picture.stride; };
    const auto kept_of = [&](int y) { return previous_.data() + static_cast<std::size_t>(y) * row_bytes; };
    const auto same = [](const std::uint8_t* a, const std::uint8_t* b) { return std::memcmp(a, b, 4) == 0; };

    // The rectangle of pixels that differ from the previous frame.
    int left = width_, top = height_, right = -1, bottom = -1;
    for (int y = 0; y < height_; ++y) {
        if (!first && std::memcmp(row_of(y), kept_of(y), row_bytes) == 0) continue;
        for (int x = 0; x < width_; ++x) {
            if (!first && same(row_of(y) + x * 4, kept_of(y) + x * 4)) continue;
            left = std::min(left, x);
            right = std::max(right, x);
        }
        top = std::min(top, y);
        bottom = y;
    }
    if (right < 0) {  // nothing changed: show the previous frame for longer
        if (pending_->milliseconds + milliseconds <= 0xFFFF) {
            pending_->milliseconds += milliseconds;
            return true;
        }
        left = top = right = bottom = 0;  // a one-pixel frame that repeats what is there
    }

    // Inside the rectangle, pixels that did not change become transparent and
    // the frame is laid over the one before: they cost next to nothing. That
    // needs every changed pixel opaque; otherwise the frame replaces the
    // rectangle as it is.
    const int width = right - left + 1;
    const int height = bottom - top + 1;
    std::vector<std::uint8_t> rectangle(static_cast<std::size_t>(width) * height * 4);
    bool changed_opaque = true;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* now = row_of(top + y) + left * 4;
        const std::uint8_t* before = kept_of(top + y) + left * 4;
        std::uint8_t* out = rectangle.data() + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width * 4; x += 4) {
            const bool unchanged = !first && same(now + x, before + x);
            if (!unchanged && now[x + 3] != 255) changed_opaque = false;
            std::memcpy(out + x, unchanged ? transparent : now + x, 4);
        }
    }
    const bool over = !first && changed_opaque;
    if (!over) {
        for (int y = 0; y < height; ++y) {
            std::memcpy(rectangle.data() + static_cast<std::size_t>(y) * width * 4, row_of(top + y) + left * 4,
                        static_cast<std::size_t>(width) * 4);
        }
    }
    for (int y = top; y <= bottom; ++y) std::memcpy(kept_of(y), row_of(y), row_bytes);
    const RgbaPixels part{.width = width, .height = height, .pixels = rectangle.data(), .stride = width * 4};
    return encode(part, left, top, over, milliseconds, error);
}

bool AnimatedPng::encode(const RgbaPixels& part, int x, int y, bool over, int milliseconds, std::string& error) {
    int size = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> png(
        stbi_write_png_to_mem(part.pixels, part.stride, part.width, part.height, 4, &size), std::free);
    if (!png) {
        error = "cannot encode an animation frame";
        return false;
    }
    Frame frame{.x = x, .y = y, .width = part.width, .height = part.height, .over = over, .milliseconds = milliseconds};
    // Keep the image data of every IDAT chunk; the rest of the file is rebuilt.
    const std::uint8_t* p = png.get() + sizeof png_signature;
    const std::uint8_t* end = png.get() + size;
    while (p + 12 <= end) {
        const std::uint32_t length = get_u32(p);
        if (std::memcmp(p + 4, "IDAT", 4) == 0) frame.image_data.insert(frame.image_data.end(), p + 8, p + 8 + length);
        p += 12 + length;
    }
    if (pending_) {
        if (frames_written_ == 0) emit_start();
        emit_frame(*pending_);
    }
    pending_ = std::move(frame);
    return true;
}

bool AnimatedPng::open(OutputSet& set, const std::string& path, std::string& error) {
    file_ = set.open(path, error);
    return file_ != nullptr;
}

void AnimatedPng::emit(const std::vector<std::uint8_t>& bytes) {
    if (file_ != nullptr) {
        file_->write(std::span<const std::uint8_t>(bytes));
    } else {
        memory_.insert(memory_.end(), bytes.begin(), bytes.end());
    }
}

void AnimatedPng::emit_start() {
    std::vector<std::uint8_t> out(std::begin(png_signature), std::end(png_signature));
    std::vector<std::uint8_t> data;
    put_u32(data, static_cast<std::uint32_t>(width_));
    put_u32(data, static_cast<std::uint32_t>(height_));
    data.insert(data.end(), {8, 6, 0, 0, 0});  // 8 bits per channel, RGBA, deflate, adaptive filters, no interlace
    put_chunk(out, "IHDR", data);

    // The frame count is not known yet: finish() writes it over this one.
    frame_count_at_ = out.size();
    data.clear();
    put_u32(data, 0);
    put_u32(data, 0);  // plays forever
    put_chunk(out, "acTL", data);
    emit(out);
}

void AnimatedPng::emit_frame(const Frame& frame) {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> data;
    put_u32(data, sequence_++);
    put_u32(data, static_cast<std::uint32_t>(frame.width));
    put_u32(data, static_cast<std::uint32_t>(frame.height));
    put_u32(data, static_cast<std::uint32_t>(frame.x));
    put_u32(data, static_cast<std::uint32_t>(frame.y));
    put_u16(data, static_cast<std::uint16_t>(frame.milliseconds));
    put_u16(data, 1000);
    data.push_back(0);                   // dispose: leave the frame in place
    data.push_back(frame.over ? 1 : 0);  // blend: over the frame before, or replace the rectangle
    put_chunk(out, "fcTL", data);
    if (frames_written_ == 0) {
        put_chunk(out, "IDAT", frame.image_data);
    } else {
        data.clear();
        put_u32(data, sequence_++);
        data.insert(data.end(), frame.image_data.begin(), frame.image_data.end());
        put_chunk(out, "fdAT", data);
    }
    emit(out);
    ++frames_written_;
}

bool AnimatedPng::finish(std::string& error) {
    if (finished_) return true;
    if (!pending_) {
        error = "an animation needs at least one frame";
        return false;
    }
    if (frames_written_ == 0) emit_start();
    emit_frame(*pending_);
    pending_.reset();
    std::vector<std::uint8_t> end;
    put_chunk(end, "IEND", {});
    emit(end);

    std::vector<std::uint8_t> count;
    std::vector<std::uint8_t> data;
    put_u32(data, static_cast<std::uint32_t>(frames_written_));
    put_u32(data, 0);  // plays forever
    put_chunk(count, "acTL", data);
    if (file_ != nullptr) {
        file_->rewrite(frame_count_at_, std::span<const std::uint8_t>(count));
    } else {
        std::copy(count.begin(), count.end(), memory_.begin() + static_cast<std::ptrdiff_t>(frame_count_at_));
    }
    finished_ = true;
    return true;
}

std::vector<std::uint8_t> AnimatedPng::encoded() {
    std::string error;
    finish(error);
    return memory_;
}

}  // namespace wesk::panel_tool
