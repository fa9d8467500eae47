// The compositor: the panel's picture, drawn from what the element pass
// left in each gauge's elements. Included by the panel's own sources alone.
//
// Each gauge's layers up to its first moving element are composed once
// into a fixed layer over the panel's background. A frame restores from it
// only the columns, row by row, that a moving element covered or now
// covers (its Coverage of its old and new Placement), and draws the moving
// elements there. Night and a new background recompose the fixed layers.
// Gauges whose places overlap are drawn together, bottom up in the order
// they were added, whenever one of them changes.
#pragma once

#include <memory>
#include <vector>

#include "host/image.h"
#include "host/panel_host.h"
#include "host/raster.h"

namespace wesk::host {

struct CheckedElement;
struct ElementState;

// Where a moving element stood when it was last drawn.
struct Placement {
    bool valid = false;
    bool is_needle = false;
    raster::InverseMap map;  // needles
    raster::FixedMap fixed;  // needles: `map` as drawn
    PanelRect rect;          // every other kind, in panel pixels
    int image = 0;           // icons
    bool operator==(const Placement&) const = default;
};

// The panel columns [x0, x1) a placed element covers on each row from
// `first` on, within its gauge's place; x1 <= x0 where it covers none.
struct Coverage {
    int first = 0;
    std::vector<raster::ColumnSpan> spans;

    bool on(int y, int& x0, int& x1) const {
        const int r = y - first;
        if (r < 0 || r >= static_cast<int>(spans.size())) return false;
        x0 = spans[r].x0;
        x1 = spans[r].x1;
        return x1 > x0;
    }
};

// The pictures of one element, as the gauge's scale needs them: the day
// copies, and the night copies too if `night` (else when night is first set).
void prepare_pictures(const Panel::Gauge& gauge, const CheckedElement& checked, ElementState& e,
                      const NightLight& night_light, double panel_lights, bool night);

class Compositor {
public:
    using Gauges = std::vector<std::unique_ptr<Panel::Gauge>>;

    // `gauges` are the panel's, bottom first; they outlive the compositor.
    Compositor(const Gauges& gauges, PanelSize size);

    // What lies under the gauges, by day, of the panel's size.
    void set_background(Image day);
    void set_night(bool on);
    bool night() const { return night_; }
    void set_night_light(const NightLight& light);
    const NightLight& night_light() const { return night_light_; }
    void set_panel_lights(double level) { panel_lights_ = level; }
    double panel_lights() const { return panel_lights_; }
    // Its fixed layer is composed again before it is next drawn.
    void invalidate(Panel::Gauge& gauge);

    // DrawElements of one gauge: its dirty spans, or the whole gauge after
    // install, night or a new background.
    void draw_gauge(Panel::Gauge& gauge);
    // Before any gauge draws, and once every gauge has drawn (the
    // overlapping gauges, if one changed).
    void start_frame() { restored_.clear(); }
    void finish_frame();

    const Image& picture() const { return canvas_; }
    const Image& background() const { return background_; }
    void frame_layers(std::vector<FrameLayer>& layers) const;
    const std::vector<RowSpan>& restored() const { return restored_; }

private:
    void show_background();
    void prepare_night_pictures();
    void compose_base(Panel::Gauge& gauge);
    void draw_overlapping();

    const Gauges& gauges_;
    PanelSize size_;
    Image day_background_;
    Image background_;  // as shown: dimmed at night
    Image canvas_;
    bool night_ = false;
    NightLight night_light_ = default_night_light;
    double panel_lights_ = lit_night_level;
    bool overlapping_changed_ = false;
    std::vector<RowSpan> restored_;
};

}  // namespace wesk::host
