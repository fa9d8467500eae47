// What the panel's own sources share, and nothing outside them includes:
// a gauge as the panel keeps it, the state of each of its elements, and the
// calls between the four parts of the panel.
//
//   panel_host.cpp      the panel: adding gauges, the lifecycle, the report
//   services_table.cpp  the services table the modules call
//   element_pass.cpp    variables into the module, display values, needle turns
//   compositor.cpp      the fixed layers, placements, coverage, dirty spans (compositor.h)
//   mouse.cpp           mouse areas: installed, found under a point, clicked
#pragma once

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "frame/panel_services.h"
#include "host/aircraft.h"
#include "host/compositor.h"
#include "host/module_checks.h"
#include "host/number_text.h"
#include "host/panel_host.h"
#include "host/raster.h"

namespace wesk::host {

// What a StaticElement's first work word points at after install: the
// module reads the size from byte 4 on.
struct ImageRecord {
    std::uint32_t tag;
    std::int32_t width;
    std::int32_t height;
};
inline constexpr std::uint32_t image_record_tag = 0x494D4731;  // "1GMI"

// Pixels; keeps a wild display value or a place far off the panel inside an int.
inline constexpr double largest_offset = 1 << 20;

// What the aircraft keeps for a module's variable, looked up when the
// gauge installs. A module that changes the id afterwards has it looked up
// again at the next update.
struct VariableBinding {
    std::uint32_t id = 0;
    const AircraftVariable* known = nullptr;  // null: none, or one the aircraft does not keep

    const AircraftVariable* of(const ModuleVariable& variable) {
        if (variable.id != id) bind(variable);
        return known;
    }
    void bind(const ModuleVariable& variable) {
        id = variable.id;
        known = find_variable(id);
    }
};

struct ElementState {
    ElementHeader* header = nullptr;
    // What the checks found of it: the callbacks, tables and counts the
    // host follows (Panel::Gauge::checked holds it).
    const CheckedElement* checked = nullptr;
    std::uint32_t kind = 0;
    bool moving = false;  // drawn in every frame's pass, not composed into the fixed layer
    bool erase = false;
    bool lit = false;
    // Day and night pictures, one per image: needles at their bitmap's
    // resolution, or shrunk by `needle_scale` where the gauge is drawn
    // smaller (the map scales them the rest of the way), the others at the
    // panel's.
    std::vector<raster::Sprite> day;
    std::vector<raster::Sprite> night;
    std::vector<raster::NeedleSprite> needle_day;
    std::vector<raster::NeedleSprite> needle_night;
    bool night_ready = false;  // the night copies are made
    double needle_scale = 1;
    // State the element pass keeps.
    VariableBinding variable;    // needles, icons, a slider's x
    VariableBinding variable_y;  // a slider's y
    double value_x = 0;
    double value_y = 0;
    double angle = 0;
    bool angle_set = false;
    bool frozen = false;
    double offset_x = 0;  // sliders, background pixels
    double offset_y = 0;
    int image = 0;
    // What a fault in its callbacks names: "needle 2 (resource 0x1200)'s callback".
    std::string callback_name;
    std::string callback_name_y;  // a slider's y callback
    // State the compositor keeps.
    Placement drawn;
    Coverage drawn_cover;     // of `drawn`
    Coverage next_cover;      // of where it stands now, in the frame being drawn
    bool next_fresh = false;  // whether next_cover is this frame's (else drawn_cover holds)
    // Where it stands for the state it was last placed in, which a frame
    // in which it did not move takes as it is.
    struct PlacedFor {
        double angle = 0, offset_x = 0, offset_y = 0;
        int image = 0;
        bool operator==(const PlacedFor&) const = default;
    };
    PlacedFor placed_for;
    Placement placed;  // not valid: none yet
};

struct Panel::Gauge {
    Panel* panel = nullptr;
    std::size_t index = 0;
    ModuleView module;
    CheckedGauge checked;
    PanelRect place;
    double scale_x = 1;
    double scale_y = 1;
    std::vector<ElementState> elements;
    std::vector<ImageRecord> image_records;  // one per element; their addresses go to the module
    bool installed = false;
    bool module_started = false;
    bool faulted = false;  // its code crashed: none of its module's code is called again
    // Beside `installed`, which every call into the gauge reads: with forty
    // gauges on a panel, each line of a gauge read in a frame counts.
    // Whether the services table maps this gauge's root, and its header,
    // to it: the first registered gauge that has them.
    bool owns_root = false;
    bool owns_header = false;
    // Whether an element's direction, offsets or image changed since the
    // compositor last drew the gauge as its elements stood: set by the
    // element pass, cleared by the compositor. Unset, a draw has nothing to do.
    bool moved = true;
    ElementHeader* root_element = nullptr;  // checked.elements.front().header, at hand
    std::set<std::uint32_t> unknown_variables;
    std::string gauge_name;  // the header's, copied when added: what a fault in its code names

    const MouseArea* area_list = nullptr;
    std::vector<MouseArea> areas;  // a copy of the list, checked
    bool areas_installed = false;
    bool areas_live = false;
    ModuleProblem mouse_problem;
    int reference_width = 0;
    int reference_height = 0;

    Image base;  // the fixed layers over the panel's background, place.width × place.height
    bool base_valid = false;
    bool redraw_all = true;
    // Whether its place overlaps another gauge's: then its fixed layer is
    // kept without the background, and it is drawn with the gauges it
    // overlaps, bottom up, whenever one of them changes.
    bool overlaps = false;
    std::vector<Placement> next_placements;  // the frame being drawn, by element
    // Per row of the gauge, in panel columns, kept by the compositor; lo >= hi: clean.
    std::vector<int> dirty_lo;
    std::vector<int> dirty_hi;

    ElementHeader* root() const { return root_element; }
    const std::string& name() const { return checked.name; }
};

// ---- the services table (services_table.cpp)

// The one table every module on every panel is handed.
const PanelServices& services_table();

// Every gauge of every panel is registered while it lives, so that a root
// element or a header that a module passes can be mapped back to its gauge
// without trusting it.
void register_gauge(Panel::Gauge& gauge);
void unregister_gauge(Panel::Gauge& gauge);

// The gauge whose routine the host is running, or null: set by CallingGauge alone.
inline Panel::Gauge* calling_gauge = nullptr;

// While it lives, `gauge` is the one whose routine the host is running: the
// services that carry no gauge of their own (SendEvent, RefreshVariable) act
// for it. Inline: every routine of every gauge is called inside one.
class CallingGauge {
public:
    explicit CallingGauge(Panel::Gauge& gauge) : previous_(std::exchange(calling_gauge, &gauge)) {}
    ~CallingGauge() { calling_gauge = previous_; }
    CallingGauge(const CallingGauge&) = delete;
    CallingGauge& operator=(const CallingGauge&) = delete;

private:
    Panel::Gauge* previous_;
};

// ---- the element pass (element_pass.cpp)

// Whether a routine or callback, read from the module's records as it is
// about to be called, lies in the module's code. If not (or if it is null)
// the panel refuses the gauge (Panel::refusal, named by `what`: "update",
// "needle 2 (resource 0x1200)'s callback") and it is not called.
bool callable(Panel::Gauge& gauge, std::uintptr_t routine, const std::string& what);
template <class Routine>
bool callable(Panel::Gauge& gauge, Routine routine, const std::string& what) {
    return callable(gauge, reinterpret_cast<std::uintptr_t>(routine), what);
}

// InstallElements: each element's image record, its variables looked up,
// its state as before the first update.
void install_elements(Panel::Gauge& gauge);
// UpdateElements: every element's variables refreshed, display values,
// needle turns, slider offsets, icon images.
void update_elements(Panel::Gauge& gauge);
// KillElements.
void kill_elements(Panel::Gauge& gauge);
// RefreshVariable: a variable the module names itself, anywhere in its records.
void refresh_variable(Panel::Gauge& gauge, ModuleVariable& variable);

// ---- mouse areas (mouse.cpp)

// The topmost gauge under a panel point, or null.
Panel::Gauge* gauge_at(const Compositor::Gauges& gauges, int x, int y);
// The help text and cursor over a panel point.
PointerInfo pointer_info_at(const Compositor::Gauges& gauges, int x, int y);
// The click zone of `gauge` under a panel point that sends its event on a
// left click, or null.
const MouseArea* left_click_zone(const Panel::Gauge& gauge, int x, int y);
void install_mouse_areas(Panel::Gauge& gauge, MouseArea* areas, const void* reference_size);
void register_mouse_areas(Panel::Gauge& gauge, MouseArea* areas);
void unregister_mouse_areas(Panel::Gauge& gauge, MouseArea* areas);

}  // namespace wesk::host
