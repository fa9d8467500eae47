/*
 * Text becomes filled outlines here: UTF-8 is decoded to code points, stb_truetype supplies each
 * glyph's curves, and these are flattened into polygons in bitmap coordinates. Sizes are given as
 * cap heights and turned into a scale from the font's own units. Straight and curved text both
 * centre themselves with width(), so their pen steps must add up exactly as it does, kerning and
 * tracking included.
 */
#include "tools/artgen/text.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "stb/stb_truetype.h"

namespace wesk::art {

namespace {

// The lead byte gives the sequence's length and its first bits, and each following byte adds six
// more: C2 B0 becomes 0x02 << 6 | 0x30 = 0xB0, the degree sign. The input is taken to be well
// formed; a sequence cut short by the end of the string yields the bits gathered so far.
std::u32string decode_utf8(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t code = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
        for (int k = 1; k <= extra && i + k < s.size(); ++k) code = (code << 6) | (s[i + k] & 0x3F);
        out.push_back(code);
        i += 1 + extra;
    }
    return out;
}

// Straight segments per curve. More would smooth large lettering but change every bitmap that has
// curved letters.
constexpr int curve_steps = 8;

}  // namespace

// stbtt_fontinfo keeps a pointer into bytes, so the buffer must live as long as info and must not
// be resized after the font is initialised.
struct Font::Data {
    std::vector<unsigned char> bytes;
    stbtt_fontinfo info{};
    double cap_height_units = 0;
};

Font::Font(const std::string& path) : data_(std::make_unique<Data>()) {
    std::ifstream in(path, std::ios::binary);
    data_->bytes.assign(std::istreambuf_iterator<char>(in), {});
    // A missing file reads as empty and is caught before stb sees it.
    if (data_->bytes.empty() || !stbtt_InitFont(&data_->info, data_->bytes.data(), 0))
        throw std::runtime_error(path + ": cannot read the font");
    int x0, y0, x1, y1;
    // H is measured because it is flat at top and bottom, where round letters overshoot. If it is
    // 1500 units high, a cap height of 12 gives a scale of 0.008.
    stbtt_GetCodepointBox(&data_->info, 'H', &x0, &y0, &x1, &y1);
    data_->cap_height_units = y1 - y0;
}

// Defined here, where Data is complete, as the unique_ptr needs in order to delete it.
Font::~Font() = default;

double Font::scale_for(double cap_height) const { return cap_height / data_->cap_height_units; }

// The distance from this letter's origin to the next one's; a next of 0 means that no letter
// follows and no kerning applies.
double Font::advance(char32_t code, char32_t next, double scale) const {
    int advance_units, bearing;
    stbtt_GetCodepointHMetrics(&data_->info, static_cast<int>(code), &advance_units, &bearing);
    const int kern =
        next ? stbtt_GetCodepointKernAdvance(&data_->info, static_cast<int>(code), static_cast<int>(next)) : 0;
    return (advance_units + kern) * scale;
}

// The origin is the pen's place on the baseline. Font units grow upwards and bitmap rows
// downwards, hence the minus sign on y. A space has no vertices and gives an empty path.
Path Font::glyph_outline(char32_t code, Vec2 origin, double scale) const {
    stbtt_vertex* vertices = nullptr;
    const int n = stbtt_GetCodepointShape(&data_->info, static_cast<int>(code), &vertices);
    Path path;
    Vec2 last;
    auto point = [&](double x, double y) { return Vec2{origin.x + x * scale, origin.y - y * scale}; };
    for (int i = 0; i < n; ++i) {
        const stbtt_vertex& v = vertices[i];
        const Vec2 p = point(v.x, v.y);
        if (v.type == STBTT_vmove) {
            path.push_back({p});
        } else if (v.type == STBTT_vline) {
            path.back().push_back(p);
        } else if (v.type == STBTT_vcurve) {
            const Vec2 c = point(v.cx, v.cy);
            // Counting starts at 1 because the curve's start is already in the contour, and the
            // last step lands exactly on p. Halfway, the weights are 1/4, 1/2 and 1/4.
            for (int k = 1; k <= curve_steps; ++k) {
                const double t = static_cast<double>(k) / curve_steps;
                path.back().push_back(last * ((1 - t) * (1 - t)) + c * (2 * t * (1 - t)) + p * (t * t));
            }
        } else if (v.type == STBTT_vcubic) {
            const Vec2 c1 = point(v.cx, v.cy), c2 = point(v.cx1, v.cy1);
            for (int k = 1; k <= curve_steps; ++k) {
                const double t = static_cast<double>(k) / curve_steps, u = 1 - t;
                path.back().push_back(last * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) +
                                      p * (t * t * t));
            }
        }
        last = p;
    }
    stbtt_FreeShape(&data_->info, vertices);
    return path;
}

double Font::width(std::string_view text, double cap_height, double tracking) const {
    const std::u32string codes = decode_utf8(text);
    const double scale = scale_for(cap_height);
    double w = 0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        w += advance(codes[i], i + 1 < codes.size() ? codes[i + 1] : 0, scale);
        // Tracking goes between letters only: three letters at a tracking of 2 gain 4.
        if (i + 1 < codes.size()) w += tracking;
    }
    return w;
}

Path Font::text(std::string_view text, Vec2 centre, double cap_height, double rotation, double tracking) const {
    const std::u32string codes = decode_utf8(text);
    const double scale = scale_for(cap_height);
    // The baseline lies half a cap height below the centre, so capitals are centred vertically
    // whatever descenders there are. Text 40 wide and 10 high around (100, 50) starts at (80, 55).
    Vec2 pen{centre.x - width(text, cap_height, tracking) / 2, centre.y + cap_height / 2};
    Path path;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        path = path + glyph_outline(codes[i], pen, scale);
        pen.x += advance(codes[i], i + 1 < codes.size() ? codes[i + 1] : 0, scale) + tracking;
    }
    return rotation == 0 ? path : rotated(path, centre, rotation);
}

Path Font::text_on_arc(std::string_view text, Vec2 centre, double radius, double direction, double cap_height,
                       bool bottom, double tracking) const {
    const std::u32string codes = decode_utf8(text);
    const double scale = scale_for(cap_height);
    const double total = width(text, cap_height, tracking);
    // Along the top the text runs clockwise, along the bottom anticlockwise.
    const double sense = bottom ? -1.0 : 1.0;
    // Arc length from the text's middle to the current letter's left edge, in pixels. With a total
    // of 40, a radius of 100 and a first letter 10 wide, that letter's middle is at -15, or -8.6
    // degrees. Around the top it stands at -8.6; around the bottom, at 188.6, turned by 8.6. The
    // radius must not be 0.
    double along = -total / 2;
    Path path;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const double w = advance(codes[i], i + 1 < codes.size() ? codes[i + 1] : 0, scale);
        const double at = direction + sense * degrees((along + w / 2) / radius);
        // Set the letter upright about its own centre, then stand it on the circle.
        const Vec2 letter_centre = centre + heading(at) * radius;
        const Path glyph = glyph_outline(codes[i], {letter_centre.x - w / 2, letter_centre.y + cap_height / 2}, scale);
        path = path + rotated(glyph, letter_centre, bottom ? at - 180.0 : at);
        along += w + tracking;
    }
    return path;
}

// Loaded on first use and kept until the program ends, so the reference may be held. If loading
// throws, the next call tries again.
const Font& sans() {
    static const Font font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    return font;
}

const Font& sans_bold() {
    static const Font font("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
    return font;
}

}  // namespace wesk::art
