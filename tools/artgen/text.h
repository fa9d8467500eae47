// Lettering: glyph outlines of a TrueType font turned into paths, so that
// text is filled, rotated and anti-aliased like every other shape.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tools/artgen/geometry.h"

namespace wesk::art {

class Font {
public:
    // Loads a TrueType file; throws std::runtime_error naming it on failure.
    explicit Font(const std::string& path);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // The width of `text` (UTF-8) set at `cap_height` pixels, with
    // `tracking` extra pixels between letters.
    double width(std::string_view text, double cap_height, double tracking = 0) const;

    // `text` set upright at `cap_height` with its centre (half its width,
    // half the cap height) on `centre`, then turned clockwise by `rotation`
    // degrees about that centre.
    Path text(std::string_view text, Vec2 centre, double cap_height, double rotation = 0, double tracking = 0) const;

    // `text` set along a circle about `centre`, its letters upright to the
    // circle, centred on dial direction `direction`. Letters at the bottom
    // of the circle read left to right when `bottom` is true (the baseline
    // inside the circle), else along the top.
    Path text_on_arc(std::string_view text, Vec2 centre, double radius, double direction, double cap_height,
                     bool bottom, double tracking = 0) const;

private:
    Path glyph_outline(char32_t code, Vec2 origin, double scale) const;
    double advance(char32_t code, char32_t next, double scale) const;
    double scale_for(double cap_height) const;

    struct Data;
    std::unique_ptr<Data> data_;
};

// The faces' lettering: DejaVu Sans from Debian's fonts-dejavu-core.
const Font& sans();
const Font& sans_bold();

}  // namespace wesk::art
