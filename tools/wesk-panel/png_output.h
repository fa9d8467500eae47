// Pictures out: single PNG files and one animated PNG for a whole run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/wesk-panel/output_file.h"

namespace wesk::panel_tool {

// Rows of 8-bit RGBA pixels, top row first.
struct RgbaPixels {
    int width = 0;
    int height = 0;
    const std::uint8_t* pixels = nullptr;
    int stride = 0;  // bytes from one row to the next
};

// The PNG file's bytes, or nothing if the picture cannot be encoded.
std::optional<std::vector<std::uint8_t>> encode_png(const RgbaPixels& picture);

// Into `out`, which puts the file in place when the command is done.
bool write_png(OutputSet& out, const std::string& path, const RgbaPixels& picture, std::string& error);

// An animated PNG, built in memory a frame at a time. After the first
// frame, each frame holds only the rectangle that changed since the one
// before, with the pixels that did not change left transparent (the
// panel's still parts cost next to nothing), and a frame that changes
// nothing lengthens the one before it. Viewers without animation show the
// first frame.
class AnimatedPng {
public:
    // Every frame must have the first frame's size.
    bool add_frame(const RgbaPixels& picture, int milliseconds, std::string& error);
    int frame_count() const { return static_cast<int>(frames_.size()); }
    bool write(OutputSet& out, const std::string& path, std::string& error) const;
    // The animated PNG file's bytes; at least one frame must have been added.
    std::vector<std::uint8_t> encoded() const;

private:
    struct Frame {
        int x = 0, y = 0, width = 0, height = 0;
        bool over = false;  // laid over the frame before, else replacing its rectangle
        int milliseconds = 0;
        std::vector<std::uint8_t> image_data;  // the zlib stream of the rectangle
    };
    bool encode(const RgbaPixels& part, int x, int y, bool over, int milliseconds, std::string& error);

    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> previous_;  // the last frame's whole picture, packed rows
    std::vector<Frame> frames_;
};

}  // namespace wesk::panel_tool
