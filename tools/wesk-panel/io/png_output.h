// Pictures out: single PNG files and one animated PNG for a whole run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/wesk-panel/io/output_file.h"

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

// An animated PNG, written a frame at a time as the frames come. After the
// first frame, each frame holds only the rectangle that changed since the
// one before, with the pixels that did not change left transparent (the
// panel's still parts cost next to nothing), and a frame that changes
// nothing lengthens the one before it. Viewers without animation show the
// first frame.
//
// Only the latest frame is held (its length grows while nothing changes);
// the rest are in the file already, so a long run costs no more memory
// than a short one. The frame count, which the file gives before the first
// frame, is put in place by finish().
class AnimatedPng {
public:
    // Into `path` of `out`; without it, into memory for encoded().
    bool open(OutputSet& out, const std::string& path, std::string& error);
    // Every frame must have the first frame's size.
    bool add_frame(const RgbaPixels& picture, int milliseconds, std::string& error);
    int frame_count() const { return frames_written_ + (pending_.has_value() ? 1 : 0); }
    // The last frame and the file's end; at least one frame must have been added.
    bool finish(std::string& error);
    // The whole file, when it was not opened on an output; finishes it.
    std::vector<std::uint8_t> encoded();

private:
    struct Frame {
        int x = 0, y = 0, width = 0, height = 0;
        bool over = false;  // laid over the frame before, else replacing its rectangle
        int milliseconds = 0;
        std::vector<std::uint8_t> image_data;  // the zlib stream of the rectangle
    };
    bool encode(const RgbaPixels& part, int x, int y, bool over, int milliseconds, std::string& error);
    void emit(const std::vector<std::uint8_t>& bytes);
    void emit_start();
    void emit_frame(const Frame& frame);

    OutputFile* file_ = nullptr;
    std::vector<std::uint8_t> memory_;  // the file, when not on an output
    std::size_t frame_count_at_ = 0;    // where the frame count stands in the file
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> previous_;  // the last frame's whole picture, packed rows
    std::optional<Frame> pending_;        // the latest frame, its length still growing
    int frames_written_ = 0;
    std::uint32_t sequence_ = 0;
    bool finished_ = false;
};

}  // namespace wesk::panel_tool
