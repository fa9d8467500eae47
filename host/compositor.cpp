// The compositor (compositor.h): fixed layers, placements, coverage and
// dirty spans.
#include "host/compositor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "host/panel_internal.h"

namespace wesk::host {

namespace {

// A row of a gauge with nothing to restore, as its dirty columns hold it:
// any span widens it to just that span.
constexpr int clean_lo = std::numeric_limits<int>::max();
constexpr int clean_hi = std::numeric_limits<int>::min();

// What part of the panel a gauge may draw on.
struct Clip {
    // The last values are exclusive, so a range is empty when first is not below last.
    int row_first, row_last, column_first, column_last;
};

// Cuts the gauge's rectangle to the panel. A gauge wholly outside gives first at or past last on
// some axis; callers must test for that before they draw.
Clip clip_of(const PanelRect& place, PanelSize size) {
    return {.row_first = std::max(place.y, 0),
            .row_last = std::min(place.y + place.height, size.height),
            .column_first = std::max(place.x, 0),
            .column_last = std::min(place.x + place.width, size.width)};
}

// Where a moving element stands now, in panel pixels.
Placement placement_of(const Panel::Gauge& gauge, const ElementState& e) {
    Placement p{.valid = true};
    const ElementHeader& h = *e.header;
    if (e.kind == kind_needle) {
        const auto& needle = *reinterpret_cast<const NeedleElement*>(e.header);
        p.is_needle = true;
        // The map reads the bitmap as shrunk and cut to its drawn pixels.
        const auto& cut = e.needle_day.front();
        const double k = e.needle_scale;
        p.map = raster::needle_map(
            (h.pivot.x + 0.5) * k - cut.left, (h.pivot.y + 0.5) * k - cut.top,
            static_cast<double>(needle.axis_end.x) - h.pivot.x, static_cast<double>(needle.axis_end.y) - h.pivot.y,
            e.angle, gauge.place.x + gauge.scale_x * (h.position.x + 0.5),
            gauge.place.y + gauge.scale_y * (h.position.y + 0.5), gauge.scale_x / k, gauge.scale_y / k);
        p.fixed = raster::fixed_map(p.map);
        return p;
    }
    const auto& sprite = e.day[e.kind == kind_icon ? e.image : 0];
    p.image = e.kind == kind_icon ? e.image : 0;
    // Far beyond any panel is as good as any farther; it keeps the sums inside an int.
    const auto panel_pixel = [](double place, double scale, double at) {
        return static_cast<int>(place + std::clamp(std::round(scale * at), -largest_offset, largest_offset));
    };
    p.rect = {.x = panel_pixel(gauge.place.x, gauge.scale_x, h.position.x + e.offset_x),
              .y = panel_pixel(gauge.place.y, gauge.scale_y, h.position.y + e.offset_y),
              .width = sprite.width,
              .height = sprite.height};
    return p;
}

// Fills c with one span for each consecutive row from c.first, cut to the clip. The vector is
// cleared, not replaced, so its storage serves again in later frames.
void cover(const ElementState& e, const Placement& p, const Clip& clip, Coverage& c) {
    c.spans.clear();
    c.first = clip.row_first;
    if (!p.valid) return;
    if (p.is_needle) {
        raster::needle_cover(e.needle_day.front(), p.fixed, clip.row_first, clip.row_last, clip.column_first,
                             clip.column_last, c.first, c.spans);
        return;
    }
    c.first = std::max(p.rect.y, clip.row_first);
    const int last = std::min(p.rect.y + p.rect.height, clip.row_last);
    const int x0 = std::max(p.rect.x, clip.column_first);
    const int x1 = std::min(p.rect.x + p.rect.width, clip.column_last);
    // A sprite left or right of the clip still gets a span on each row, with x1 not above x0.
    // Whoever reads the spans must treat those as covering nothing.
    for (int y = c.first; y < last; ++y) c.spans.push_back({.x0 = x0, .x1 = x1});
}

// Draws what `e` shows at `p` over the columns [x0, x1) of panel row y, which it covers.
void draw_part(const ElementState& e, const Placement& p, bool night, Pixel* row, int y, int x0, int x1) {
    if (p.is_needle) {
        raster::draw_needle_span(row, y, x0, x1, (night ? e.needle_night : e.needle_day).front(), p.fixed);
        return;
    }
    // The image comes from the placement, not from the element, so the pixels match the rectangle
    // that was worked out for them.
    const auto& sprite = (night ? e.night : e.day)[p.image];
    // The offset is right only if row y and column x0 lie inside the sprite's rectangle. Callers
    // see to that by cutting to the cover first.
    const Pixel* source =
        sprite.pixels.data() + static_cast<std::size_t>(y - p.rect.y) * sprite.width + (x0 - p.rect.x);
    raster::over_row(row + x0, source, x1 - x0);
}

// Draws what `e` shows at `p`, covering `c`, over the columns [x0, x1) of panel row y.
void draw_span(const ElementState& e, const Placement& p, const Coverage& c, bool night, Pixel* row, int y, int x0,
               int x1) {
    int c0 = 0;
    int c1 = 0;
    if (!c.on(y, c0, c1)) return;
    c0 = std::max(c0, x0);
    c1 = std::min(c1, x1);
    if (c1 > c0) draw_part(e, p, night, row, y, c0, c1);
}

// placement_of(), kept for as long as the element stands still.
const Placement& placement(const Panel::Gauge& gauge, ElementState& e) {
    const ElementState::PlacedFor now{
        .angle = e.angle, .offset_x = e.offset_x, .offset_y = e.offset_y, .image = e.image};
    // The key holds only the angle, the offsets and the image. The gauge's place and scale are not
    // compared, so a kept placement does not notice a change in them.
    if (!e.placed.valid || !(now == e.placed_for)) {
        e.placed = placement_of(gauge, e);
        e.placed_for = now;
    }
    return e.placed;
}

// The cover of where `e` stands in the frame being drawn.
const Coverage& cover_now(const ElementState& e) { return e.next_fresh ? e.next_cover : e.drawn_cover; }

// The frame just drawn is what the canvas now shows of each moving element.
void keep_frame_drawn(Panel::Gauge& gauge) {
    for (std::size_t i = 0; i < gauge.elements.size(); ++i) {
        auto& e = gauge.elements[i];
        // An element that did not move keeps its recorded placement and cover, which still
        // describe the canvas.
        if (!e.moving || !e.next_fresh) continue;
        e.drawn = gauge.next_placements[i];
        // Swapping hands the old spans' storage to the next frame, where cover() clears it before
        // use.
        std::swap(e.drawn_cover, e.next_cover);
        e.next_fresh = false;
    }
    gauge.redraw_all = false;
}

// The smaller of the gauge's two scales, by which its needles are shrunk.
raster::Ratio even_scale(const Panel::Gauge& gauge) {
    const auto& background = gauge.checked.elements.front().images.front();
    const raster::Ratio across{.to = gauge.place.width, .from = background.width};
    const raster::Ratio down{.to = gauge.place.height, .from = background.height};
    // Compares the two fractions by cross multiplication, in 64 bits and without rounding. A gauge
    // 150 by 100 on a background 200 by 200 compares 150 * 200 = 30000 with 100 * 200 = 20000, so
    // the height's ratio is taken.
    return static_cast<std::int64_t>(across.to) * down.from <= static_cast<std::int64_t>(down.to) * across.from ? across
                                                                                                                : down;
}

// The copies of one element's images at one brightness, as the gauge's
// scale needs them.
void make_copies(const Panel::Gauge& gauge, const CheckedElement& checked, const ElementState& e,
                 const NightLight& light, std::vector<raster::Sprite>& sprites,
                 std::vector<raster::NeedleSprite>& needles) {
    const bool transparent = (e.header->image_flags & image_flag_transparent) != 0;
    const raster::Ratio even = even_scale(gauge);
    for (const auto& bitmap : checked.images) {
        auto sprite = raster::sprite_of(bitmap, transparent, light);
        if (e.kind == kind_needle) {
            // Both axes use the same ratio, so the needle keeps its shape and can be turned
            // afterwards; unequal stretching is left to the map.
            if (e.needle_scale < 1.0) sprite = raster::shrunk(sprite, even, even);
            // True when the map must still enlarge the copy on at least one axis, as with a needle
            // scale of 0.5 and gauge scales of 0.5 and 0.75.
            const bool magnified = std::max(gauge.scale_x, gauge.scale_y) > e.needle_scale;
            needles.push_back(raster::needle_sprite_of(sprite, magnified));
        } else {
            // At least one pixel is kept: a bitmap 3 wide at scale 0.1 comes to 0.3, which would
            // round to nothing.
            const int w = std::max(1, static_cast<int>(std::lround(bitmap.width * gauge.scale_x)));
            const int h = std::max(1, static_cast<int>(std::lround(bitmap.height * gauge.scale_y)));
            sprites.push_back(raster::resized(sprite, w, h));
        }
    }
}

// At night a lit picture is seen in the panel lights, anything else in the
// night light.
void make_night_copies(const Panel::Gauge& gauge, const CheckedElement& checked, ElementState& e,
                       const NightLight& night_light, double panel_lights) {
    const NightLight dim = e.lit ? NightLight{panel_lights, panel_lights, panel_lights} : night_light;
    e.night.clear();
    e.needle_night.clear();
    make_copies(gauge, checked, e, dim, e.night, e.needle_night);
    e.night_ready = true;
}

}  // namespace

void prepare_pictures(const Panel::Gauge& gauge, const CheckedElement& checked, ElementState& e,
                      const NightLight& night_light, double panel_lights, bool night) {
    // A needle drawn smaller than its bitmap is shrunk once, evenly, by the
    // smaller of the gauge's two scales, and turned at that size; the map
    // stretches it by what is left of the other.
    const raster::Ratio even = even_scale(gauge);
    if (e.kind == kind_needle && even.to < even.from) e.needle_scale = static_cast<double>(even.to) / even.from;
    make_copies(gauge, checked, e, NightLight{1.0, 1.0, 1.0}, e.day, e.needle_day);
    // The night copies are made when night is first shown: a panel drawn
    // only by day never pays for them.
    e.night_ready = false;
    if (night) make_night_copies(gauge, checked, e, night_light, panel_lights);
}

void Compositor::prepare_night_pictures() {
    for (auto& gauge : gauges_) {
        for (std::size_t i = 0; i < gauge->elements.size(); ++i) {
            auto& e = gauge->elements[i];
            if (!e.night_ready) make_night_copies(*gauge, gauge->checked.elements[i], e, night_light_, panel_lights_);
        }
    }
}

// Each picture starts as a copy of the one before it, beginning with opaque black. Members are
// initialised in the order the class declares them, so that order must match this one.
Compositor::Compositor(const Gauges& gauges, PanelSize size)
    : gauges_(gauges),
      size_(size),
      day_background_(size.width, size.height, 0xFF000000u),
      background_(day_background_),
      canvas_(background_) {}

// The picture must have the panel's size, because the drawing code reads the background and the
// canvas at any pixel inside size_.
void Compositor::set_background(Image day) {
    day_background_ = std::move(day);
    show_background();
}

void Compositor::set_night(bool on) {
    if (night_ == on) return;
    night_ = on;
    // The night copies must exist before anything is drawn with night_ set, since drawing takes
    // their first entry without a test.
    if (night_) prepare_night_pictures();
    show_background();
}

void Compositor::set_night_light(const NightLight& light) {
    night_light_ = light;
    show_background();
}

// The panel itself is not lit: at night it is dimmed like every unlit element.
void Compositor::show_background() {
    // Dimming starts from the day picture every time, so repeated calls do not darken the panel
    // further.
    background_ = day_background_;
    if (night_) {
        // With factors from 0 to 1 the result stays a byte: 200 at 0.3 becomes 60.
        const auto dim = [](Pixel v, double by) { return static_cast<Pixel>(std::lround(v * by)) & 0xFF; };
        const NightLight& l = night_light_;
        for (Pixel& p : background_.pixels) {
            p = (p & 0xFF000000u) | dim(p >> 16 & 0xFF, l[0]) << 16 | dim(p >> 8 & 0xFF, l[1]) << 8 |
                dim(p & 0xFF, l[2]);
        }
    }
    // This wipes all gauges off the canvas. Marking each base invalid makes the next draw build it
    // on the new background and repaint the whole gauge.
    canvas_ = background_;
    for (auto& gauge : gauges_) gauge->base_valid = false;
}

// Nothing is drawn here. The next draw_gauge sees the flag and rebuilds the base, or leaves that
// to draw_overlapping for a gauge that overlaps.
void Compositor::invalidate(Panel::Gauge& gauge) { gauge.base_valid = false; }

// To be called after draw_gauge has run for the frame's gauges, because those calls decide whether
// the overlapping ones need drawing.
void Compositor::finish_frame() {
    if (overlapping_changed_) draw_overlapping();
}

void Compositor::compose_base(Panel::Gauge& gauge) {
    const PanelRect& place = gauge.place;
    // An overlapping gauge starts transparent because its base is blended over what lies beneath
    // it. Any other starts as a copy of the background, so restoring from it is a plain copy; its
    // parts outside the panel stay black.
    gauge.base = Image(place.width, place.height, gauge.overlaps ? 0u : 0xFF000000u);
    for (int y = 0; y < place.height && !gauge.overlaps; ++y) {
        const int panel_y = place.y + y;
        if (panel_y < 0 || panel_y >= size_.height) continue;
        for (int x = 0; x < place.width; ++x) {
            const int panel_x = place.x + x;
            if (panel_x >= 0 && panel_x < size_.width) gauge.base.at(x, y) = background_.at(panel_x, panel_y);
        }
    }
    for (const auto& e : gauge.elements) {
        // The fixed elements must come before the moving ones: a fixed element after the first
        // moving one would not reach the base.
        if (e.moving) break;
        const Placement p = placement_of(gauge, e);
        const auto& sprite = (night_ ? e.night : e.day).front();
        for (int y = std::max(0, p.rect.y - place.y); y < std::min(place.height, p.rect.y - place.y + sprite.height);
             ++y) {
            // The base has its own origin at the gauge's corner. A sprite 3 pixels left of that
            // corner starts at column 0, and its source starts 3 pixels in.
            const int x0 = std::max(0, p.rect.x - place.x);
            const int x1 = std::min(place.width, p.rect.x - place.x + sprite.width);
            if (x1 <= x0) continue;
            const Pixel* source = sprite.pixels.data() +
                                  static_cast<std::size_t>(y - (p.rect.y - place.y)) * sprite.width +
                                  (x0 - (p.rect.x - place.x));
            raster::over_row(gauge.base.row(y) + x0, source, x1 - x0);
        }
    }
    gauge.base_valid = true;
    // The canvas still shows the old base, so the whole gauge has to be painted once.
    gauge.redraw_all = true;
}

namespace {

// The next placement of every moving element of a gauge that overlaps
// others; whether the gauges it overlaps are to be drawn again.
bool overlapping_moved(Panel::Gauge& gauge) {
    bool changed = !gauge.base_valid || gauge.redraw_all;
    auto& next = gauge.next_placements;
    next.resize(gauge.elements.size());
    for (std::size_t i = 0; i < gauge.elements.size(); ++i) {
        if (!gauge.elements[i].moving) continue;
        next[i] = placement(gauge, gauge.elements[i]);
        if (!(next[i] == gauge.elements[i].drawn)) changed = true;
    }
    return changed;
}

// The columns to restore on each row of the gauge, kept with the gauge
// (a clean row has none), and the rows marked this frame.
class DirtyRows {
public:
    DirtyRows(Panel::Gauge& gauge, const Clip& clip)
        : place(gauge.place), lo(gauge.dirty_lo), hi(gauge.dirty_hi), first(clip.row_last), last(clip.row_first) {
        if (lo.size() != static_cast<std::size_t>(place.height)) {
            lo.assign(place.height, clean_lo);
            hi.assign(place.height, clean_hi);
        }
    }

    // The rows and columns a cover takes.
    void mark(const Coverage& c) {
        if (c.spans.empty()) return;
        const auto n = static_cast<int>(c.spans.size());
        int* l = lo.data() + (c.first - place.y);
        int* h = hi.data() + (c.first - place.y);
        for (int i = 0; i < n; ++i) {
            const auto [x0, x1] = c.spans[i];
            const bool covers = x1 > x0;
            l[i] = std::min(l[i], covers ? x0 : clean_lo);
            h[i] = std::max(h[i], covers ? x1 : clean_hi);
        }
        first = std::min(first, c.first);
        last = std::max(last, c.first + n);
    }

    // Every row and column the gauge may draw on.
    void mark_all(const Clip& clip) {
        for (int y = clip.row_first; y < clip.row_last; ++y) {
            lo[y - place.y] = clip.column_first;
            hi[y - place.y] = clip.column_last;
        }
        first = clip.row_first;
        last = clip.row_last;
    }

    // Clean again, once the frame is drawn.
    void clear() {
        if (first >= last) return;
        std::fill(lo.begin() + (first - place.y), lo.begin() + (last - place.y), clean_lo);
        std::fill(hi.begin() + (first - place.y), hi.begin() + (last - place.y), clean_hi);
    }

    const PanelRect& place;
    std::vector<int>& lo;
    std::vector<int>& hi;
    int first;  // the rows marked, as panel rows
    int last;
};

// Where each moving element goes next, and whether it is drawn afresh
// (it moved, or the whole gauge is redrawn); whether any is.
bool place_moving_elements(Panel::Gauge& gauge) {
    auto& next = gauge.next_placements;
    next.resize(gauge.elements.size());
    bool any_moved = false;
    for (std::size_t i = 0; i < gauge.elements.size(); ++i) {
        auto& e = gauge.elements[i];
        if (!e.moving) continue;
        next[i] = placement(gauge, e);
        e.next_fresh = gauge.redraw_all || !(next[i] == e.drawn);
        any_moved = any_moved || e.next_fresh;
    }
    return any_moved;
}

// The new cover of each element drawn afresh, and the rows it leaves and
// takes marked dirty; every row, when the whole gauge is redrawn.
void mark_moves(Panel::Gauge& gauge, const Clip& clip, DirtyRows& dirty) {
    const auto& next = gauge.next_placements;
    for (std::size_t i = 0; i < gauge.elements.size(); ++i) {
        auto& e = gauge.elements[i];
        if (!e.moving || !e.next_fresh) continue;
        cover(e, next[i], clip, e.next_cover);
        if (gauge.redraw_all) continue;
        if (e.erase) dirty.mark(e.drawn_cover);
        dirty.mark(e.next_cover);
    }
    if (gauge.redraw_all) dirty.mark_all(clip);
}

// The dirty part of each row put back from the gauge's fixed layer, and
// told in `restored`.
void restore_dirty_rows(const Panel::Gauge& gauge, const DirtyRows& dirty, Image& canvas,
                        std::vector<RowSpan>& restored) {
    const PanelRect& place = gauge.place;
    for (int y = dirty.first; y < dirty.last; ++y) {
        const int r = y - place.y;
        if (dirty.lo[r] >= dirty.hi[r]) continue;
        std::copy(gauge.base.row(r) + (dirty.lo[r] - place.x), gauge.base.row(r) + (dirty.hi[r] - place.x),
                  canvas.row(y) + dirty.lo[r]);
        restored.push_back({.y = y, .x0 = dirty.lo[r], .x1 = dirty.hi[r]});
    }
}

// Each moving element drawn over the dirty part of every row it covers,
// bottom first.
void draw_moving_elements(const Panel::Gauge& gauge, const DirtyRows& dirty, bool night, Image& canvas) {
    const PanelRect& place = gauge.place;
    const auto& next = gauge.next_placements;
    for (std::size_t i = 0; i < gauge.elements.size(); ++i) {
        const auto& e = gauge.elements[i];
        if (!e.moving) continue;
        const Coverage& c = cover_now(e);
        if (next[i].is_needle) {
            if (c.spans.empty()) continue;
            const std::size_t r = c.first - place.y;
            raster::draw_needle_rows(canvas.pixels.data(), canvas.width, c.first, c.spans.data(), dirty.lo.data() + r,
                                     dirty.hi.data() + r, static_cast<int>(c.spans.size()),
                                     (night ? e.needle_night : e.needle_day).front(), next[i].fixed);
            continue;
        }
        for (std::size_t k = 0; k < c.spans.size(); ++k) {
            const int y = c.first + static_cast<int>(k);
            const int r = y - place.y;
            const int x0 = std::max(c.spans[k].x0, dirty.lo[r]);
            const int x1 = std::min(c.spans[k].x1, dirty.hi[r]);
            if (x1 > x0) draw_part(e, next[i], night, canvas.row(y), y, x0, x1);
        }
    }
}

}  // namespace

void Compositor::draw_gauge(Panel::Gauge& gauge) {
    if (gauge.overlaps) {
        // Drawn with the gauges it overlaps, once all have drawn (draw_overlapping).
        if (overlapping_moved(gauge)) overlapping_changed_ = true;
        return;
    }
    if (!gauge.moved && gauge.base_valid && !gauge.redraw_all) return;  // the canvas shows it as it stands
    if (!gauge.base_valid) compose_base(gauge);
    const Clip clip = clip_of(gauge.place, size_);
    if (clip.row_first >= clip.row_last || clip.column_first >= clip.column_last) return;
    DirtyRows dirty(gauge, clip);
    const bool any_moved = place_moving_elements(gauge);
    gauge.moved = false;
    if (!any_moved && !gauge.redraw_all) return;  // the canvas shows it as it stands
    mark_moves(gauge, clip, dirty);
    // The dirty rows restored first, then each moving element drawn over
    // the dirty part of every row it covers, bottom first: each pixel sees
    // the same steps in the same order as it would row by row.
    restore_dirty_rows(gauge, dirty, canvas_, restored_);
    draw_moving_elements(gauge, dirty, night_, canvas_);
    dirty.clear();
    keep_frame_drawn(gauge);
}

void Compositor::draw_overlapping() {
    overlapping_changed_ = false;
    int x0 = size_.width;
    int y0 = size_.height;
    int x1 = 0;
    int y1 = 0;
    for (const auto& gauge : gauges_) {
        if (!gauge->overlaps || !gauge->installed) continue;
        x0 = std::min(x0, std::max(gauge->place.x, 0));
        y0 = std::min(y0, std::max(gauge->place.y, 0));
        x1 = std::max(x1, std::min(gauge->place.x + gauge->place.width, size_.width));
        y1 = std::max(y1, std::min(gauge->place.y + gauge->place.height, size_.height));
    }
    for (int y = y0; y < y1 && x1 > x0; ++y)
        std::copy(background_.row(y) + x0, background_.row(y) + x1, canvas_.row(y) + x0);
    // Gauges are drawn in list order, each blended over those before it, so a later gauge lies on
    // top.
    for (auto& owned : gauges_) {
        Panel::Gauge& gauge = *owned;
        if (!gauge.overlaps || !gauge.installed) continue;
        if (!gauge.base_valid) compose_base(gauge);
        const PanelRect& place = gauge.place;
        const Clip clip = clip_of(place, size_);
        auto& next = gauge.next_placements;
        next.resize(gauge.elements.size());
        for (std::size_t i = 0; i < gauge.elements.size(); ++i) {
            auto& e = gauge.elements[i];
            if (!e.moving) continue;
            next[i] = placement(gauge, e);
            cover(e, next[i], clip, e.next_cover);
            // All moving elements are drawn again, moved or not. The flag makes cover_now pick the
            // cover just built and lets keep_frame_drawn record it.
            e.next_fresh = true;
        }
        for (int y = clip.row_first; y < clip.row_last && clip.column_last > clip.column_first; ++y) {
            Pixel* row = canvas_.row(y);
            // The base is blended rather than copied, so its transparent parts show the background
            // and the gauges below.
            raster::over_row(row + clip.column_first, gauge.base.row(y - place.y) + (clip.column_first - place.x),
                             clip.column_last - clip.column_first);
            restored_.push_back({.y = y, .x0 = clip.column_first, .x1 = clip.column_last});
            for (std::size_t i = 0; i < gauge.elements.size(); ++i) {
                const auto& e = gauge.elements[i];
                if (e.moving) draw_span(e, next[i], cover_now(e), night_, row, y, clip.column_first, clip.column_last);
            }
        }
        // This also clears redraw_all, which compose_base set. Left standing, it would make
        // draw_gauge ask for the overlapping gauges again each frame.
        keep_frame_drawn(gauge);
    }
}

// Lists what each gauge shows as separate pictures, bottom first, without touching the canvas. The
// layers point into the gauges' own copies, so they hold only until those copies are made again.
void Compositor::frame_layers(std::vector<FrameLayer>& layers) const {
    layers.clear();
    for (const auto& gauge : gauges_) {
        if (gauge->faulted) continue;
        for (const auto& e : gauge->elements) {
            // Works the placement out afresh, because the kept one is updated through placement(),
            // which needs an element it may change.
            const Placement p = placement_of(*gauge, e);
            if (!p.valid) continue;
            FrameLayer layer{.clip = gauge->place, .gauge = gauge->index, .moving = e.moving};
            if (p.is_needle) {
                const auto& needle = (night_ ? e.needle_night : e.needle_day).front();
                // Steps over one row and one column of padding to the needle's first real pixel.
                // Rows must then be walked by stride, not by width.
                layer.pixels = needle.padded.data() + needle.stride + 1;
                layer.width = needle.width;
                layer.height = needle.height;
                layer.stride = needle.stride;
                layer.turned = true;
                layer.map = p.map;
            } else {
                const auto& sprite = (night_ ? e.night : e.day)[p.image];
                layer.pixels = sprite.pixels.data();
                layer.width = sprite.width;
                layer.height = sprite.height;
                layer.stride = sprite.width;
                layer.x = p.rect.x;
                layer.y = p.rect.y;
            }
            layers.push_back(layer);
        }
    }
}

}  // namespace wesk::host
