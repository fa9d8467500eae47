// Dials: where a needle points for a value, and a face description of
// graduations, numerals, colour bands and captions placed through the
// needle's calibration table, so that every calibration point lies on its
// mark.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/artgen/canvas.h"
#include "tools/artgen/gauge_data.h"
#include "tools/artgen/inks.h"
#include "tools/artgen/text.h"

namespace wesk::art {

// The direction, in degrees clockwise from straight up, in which the host
// points `needle` for a display value (host::dial_direction, not reduced to
// one turn).
double needle_direction(const Element& needle, double value);

// A scale about a needle's rotation centre.
class Dial {
public:
    explicit Dial(const Element& needle) : needle_(&needle) {}

    Vec2 centre() const;  // the needle's `position`, as a point
    double direction(double value) const { return needle_direction(*needle_, value); }
    Vec2 at(double value, double radius) const { return centre() + heading(direction(value)) * radius; }
    // The distance of the calibration points from the centre, interpolated
    // smoothly between them by value: the line on which a scale whose
    // points are not all equally far out is drawn.
    double scale_radius(double value) const;

    // A mark across the scale at `value`.
    Path mark(double value, double inner, double outer, double width) const;
    // The stretch of a ring between two values, clockwise; with
    // `follow_scale` the radii are offsets from scale_radius().
    Path band(double from, double to, double inner, double outer, bool follow_scale = false) const;

private:
    const Element* needle_;
};

// How a mark reads: a minor, middle or major graduation, or a limit line
// drawn over the graduations (in red on every face).
enum class MarkKind { minor, middle, major, limit };

const char* name_of(MarkKind kind);

// A run of marks every `every` from `from` to `to`. Where runs share a
// value, the later run's mark is the one drawn there.
struct Graduation {
    double from = 0;
    double to = 0;
    double every = 0;
    double inner = 0;  // radii from the needle's centre
    double outer = 0;
    double width = 1.5;
    Rgb ink = ink::white;
    MarkKind kind = MarkKind::minor;
};

struct Numeral {
    double value = 0;
    std::string text;
};

// The numerals of a scale, each centred on its value's mark (the middle of
// its inked box on the direction the needle points for the value), all on
// one ring about the needle's centre: as far out as the numeral that
// reaches farthest towards the marks allows. A needle pointing at a numeral
// passes over it and is read at its tip against the marks.
struct NumeralRing {
    std::vector<Numeral> numerals;
    // The radius that no corner of a numeral's box passes: inside the marks
    // and the tip of the needle, so that the tip points past the numeral at
    // the marks.
    double outer = 0;
    double cap_height = 14;
    // With `centred`, the ring's radius is `outer` itself (the sub-dial's
    // digits, which stand clear beyond the vernier's tip); `from_centre`
    // measures `outer` from the needle's centre on a scale whose other
    // radii follow the scale line.
    bool centred = false;
    bool from_centre = false;
    Rgb ink = ink::white;
    bool bold = true;
};

struct Band {
    double from = 0;
    double to = 0;
    double inner = 0;
    double outer = 0;
    Rgb ink = ink::green;
};

struct RadialLine {
    double value = 0;
    double inner = 0;
    double outer = 0;
    double width = 3;
    Rgb ink = ink::red;
};

// One mark as the face draws it: at a value, of a kind, across the scale
// from `inner` to `outer` (radii, or offsets from the scale line).
struct Mark {
    double value = 0;
    MarkKind kind = MarkKind::minor;
    double inner = 0;
    double outer = 0;
    double width = 0;
    Rgb ink = ink::white;
};

// Everything drawn about one needle. With `follow_scale` every radius is an
// offset from the scale line through the calibration points.
struct Scale {
    std::uint32_t needle_bitmap = 0;
    std::uint32_t needle_variable = 0;  // 0: the only needle of that bitmap
    bool follow_scale = false;
    std::vector<Band> bands;
    std::vector<Graduation> graduations;
    std::vector<RadialLine> lines;
    std::vector<NumeralRing> numerals;

    // Every mark the scale draws, one per value and kind: the graduations'
    // marks by rising value, then the limit lines.
    std::vector<Mark> marks() const;
};

struct Caption {
    std::string text;
    Vec2 centre;
    double cap_height = 12;
    Rgb ink = ink::white;
    bool bold = true;
    double tracking = 0;
    double frame = 0;  // a name plate's frame this far round the text's box; 0: none
};

struct DialFace {
    Vec2 centre;
    double radius = 127;
    Rgb disc = ink::dial;
    std::vector<Scale> scales;
    std::vector<Caption> captions;
};

// Text set along a circle (Font::text_on_arc).
struct ArcSetting {
    Vec2 centre;
    double radius = 0;
    double direction = 0;
    bool bottom = false;
};

// A line of text on a face, placed: its centre (half its width, half its
// cap height), upright unless turned by `rotation` degrees clockwise, or
// set along an arc through `centre`.
struct Lettering {
    std::string text;
    Vec2 centre;
    double cap_height = 0;
    bool bold = true;
    double tracking = 0;
    double rotation = 0;
    Rgb ink = ink::white;
    std::optional<ArcSetting> arc;
    int scale = -1;    // a numeral: the index of its scale on the face; -1 for a caption
    double value = 0;  // a numeral: the value it stands for
    double frame = 0;  // a name plate's frame this far round its box (upright text); 0: none

    const Font& font() const { return bold ? sans_bold() : sans(); }
    Path outline() const {
        if (arc)
            return font().text_on_arc(text, arc->centre, arc->radius, arc->direction, cap_height, arc->bottom,
                                      tracking);
        return font().text(text, centre, cap_height, rotation, tracking);
    }
};

// The numerals of every scale where the face sets them, then the captions.
std::vector<Lettering> lettering(const DialFace& face, const GaugeData& gauge);

// Paints the disc, then per scale its bands, marks and numerals, then the
// captions and their frames.
void paint(Canvas& canvas, const DialFace& face, const GaugeData& gauge);

// The disc's shading: the flat colour, a shade lighter towards the rim.
Shader dial_shader(Vec2 centre, double radius, Rgb colour);

}  // namespace wesk::art
