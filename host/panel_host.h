// The panel: the host's stand-in for the simulator's gauge host.
//
// It is handed loaded modules (through ModuleView) with a place on the
// panel, checks each once, drives their lifecycle routines, answers their
// calls through one services table that every module shares, and draws the
// gauges into one picture. It makes no system call.
//
// A run, in the order the modules are built for:
//
//   Aircraft aircraft;
//   Panel panel(aircraft, {.width = 1024, .height = 600});
//   panel.add(view_of(*module), {.x = 700, .y = 20, .width = 150, .height = 150}, problem);
//   panel.install(problems);       // module_init, install, initialize
//   for (;;) { panel.update(); const Image& picture = panel.draw(); }
//   // ~Panel: kill, module_deinit; the caller unloads the modules after
//
// What the host decides, and the modules leave to it:
//
// - Needles point by dial_direction(): linear between calibration entries,
//   each step clockwise, values past the ends at the nearest step's rate.
//   A needle turns by at most max_degrees_per_tick per update toward its
//   direction, counted along the dial; 0 or less means no limit. It never
//   chases whole turns: when its way is longer than a turn (only a table
//   that carries on past a full turn, as a units vernier's does, can ask
//   for that), it drops the whole turns and slews the rest, the same way
//   round, so that a vernier shows the units of the value now rather than
//   trailing it by turns. A counter (a table with a step of more than half
//   a turn, as the vernier's) closes a sixth of its way each update, at
//   least its max_degrees_per_tick and at most ten times it, so that it
//   keeps up with its value. The first update after install puts it straight
//   on its direction. A display value that is not a number leaves it where
//   it stands.
// - A needle's bitmap turns about `pivot` so that pivot -> axis_end points
//   along the direction, with `pivot` on `position`; pixel centres count
//   (pivot (32,7) is the middle of that pixel). Bilinear filtering.
// - A gauge drawn smaller than its bitmaps is drawn from copies made once,
//   when it is added, in which each pixel averages the area of the bitmap
//   it covers, so that marks drawn alike come out alike; a needle's copy is
//   shrunk evenly by the smaller of the gauge's two scales and turned at
//   that size. Drawn larger, bitmaps are sampled bilinearly.
// - Sliders move by display value x scale on each axis, rounded to the
//   nearest panel pixel. Icons show image trunc(display value) held within
//   0 to image_count - 1; a value that is not a number shows image 0.
// - Image flags:
//     0x0001  transparent: pixels of pure black (0,0,0) are not drawn
//     0x0002  erase: the element moves or changes; the host restores what
//             lies beneath its old place before drawing it anew. A moving
//             element without it leaves its old picture behind.
//     0x4000  lit: at night drawn in the panel lights, turned down for the
//             dark to lit_night_level of their day brightness; everything
//             else, the panel under the gauges too, is seen in the dimmer
//             flood light (night_brightness, or a panel's own colour)
//   Other bits are ignored.
// - Failures: a needle whose failure list names an active key with action 2
//   stops where it stands until the failure clears. Other actions change
//   nothing. Its variable and callback are still refreshed and called.
// - Mouse areas are scaled from the background's pixels (the reference
//   size) to the gauge's place. A registered group shows its help text over
//   the whole gauge; a left click inside a click zone whose trigger flags
//   hold 0x20000000 sends its event with value 0. Unregistered areas are
//   dead. Where gauges overlap, the one added later is on top.
// - Variables are refreshed from the Aircraft in its units; 307 goes in the
//   low 32 bits of the value field as an integer. An unknown variable id is
//   reported once and leaves the value field as it is.
// - `generate` is called with phase 0 before every draw.
// - Gauges are drawn in the order they were added, a later one over an
//   earlier one where they overlap (those are redrawn whole, together,
//   whenever one of them changes; the others only where something moved).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/aircraft.h"
#include "host/image.h"
#include "host/module_checks.h"
#include "host/module_view.h"
#include "host/raster.h"

namespace wesk::host {

class Compositor;

struct PanelSize {
    int width = 0;
    int height = 0;
};

// The largest panel and places the host takes (those of panel.cfg: see
// panel_config.h): every sum of a coordinate and a size then fits an int,
// and every picture's byte count a 32-bit size_t.
//   a panel: 1 to largest_panel_side pixels each way
//   a gauge: 0 (from its background) to largest_gauge_side each way, at an x
//            and y within largest_coordinate either side of 0
//   all gauges together: largest_gauge_area pixels of places, so that the
//            pictures the host keeps of them fit a 32-bit program's memory
// A panel made with a size past them is held within them.

inline constexpr std::int64_t largest_gauge_area = std::int64_t{8192} * 8192;

struct PanelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
    bool operator==(const PanelRect&) const = default;
};

// At night the lit pictures (the dials: faces and needles) are drawn in the
// panel lights, whose rheostat a pilot turns down for the dark: each
// channel at lit_night_level of its day value, so that the white ink
// (242,242,234) shows at 182,182,176, about half its day luminance, and
// does not glare beside the unlit panel. Everything unlit is seen in the
// flood light, dimmer still: each channel at night_brightness, about a
// third of the day luminance, at which every label of the selectors, light
// on dark, keeps 4.5:1 against its ground. Scaling the channels keeps
// every colour's hue.
inline constexpr double lit_night_level = 0.75;
inline constexpr double night_brightness = 0.6;

// What the flood light does at night to everything unlit: red, green and
// blue each scaled by its factor. Without a panel's own light, each is
// night_brightness; a panel.cfg's [Color] Night=r,g,b makes them r/255,
// g/255, b/255, the panel seen under lights of that colour.
using NightLight = std::array<double, 3>;
inline constexpr NightLight default_night_light{night_brightness, night_brightness, night_brightness};
inline constexpr std::uint32_t failure_action_freeze = 2;

inline constexpr std::uint32_t image_flag_transparent = 0x0001;
inline constexpr std::uint32_t image_flag_erase = 0x0002;
inline constexpr std::uint32_t image_flag_lit = 0x4000;

// What one element showed after an update.
struct ElementTrace {
    std::size_t gauge = 0;    // index of the gauge on the panel
    std::size_t element = 0;  // index in drawing order, the root 0
    std::uint32_t kind = 0;   // ElementKind
    std::uint32_t resource_id = 0;
    double display_value = 0;    // needles, icons, a slider's x
    double display_value_y = 0;  // a slider's y
    double needle_angle = 0;     // needles: degrees clockwise from up, [0, 360)
    int slider_x = 0;            // sliders: offset in background pixels, rounded
    int slider_y = 0;
    int icon_image = 0;   // icons: the image shown
    bool frozen = false;  // a needle stopped by a failure
};

struct EventTrace {
    std::size_t gauge = 0;
    std::uint32_t event_id = 0;
    std::uint32_t value = 0;
    bool from_click = false;  // else sent by a gauge's code
    bool known = false;       // whether the aircraft performed it
};

struct PointerInfo {
    bool over_gauge = false;
    std::size_t gauge = 0;
    std::string_view help;     // empty: no help text
    std::int32_t cursor = -1;  // a click zone's cursor, or the group's
};

// One layer of the current frame, for drawing it again with another
// renderer: a picture put at (x, y), or a needle mapped by `map`, clipped
// to its gauge's place.
struct FrameLayer {
    const Pixel* pixels = nullptr;  // premultiplied, `stride` pixels a row
    int width = 0;
    int height = 0;
    int stride = 0;
    bool turned = false;  // a needle: `map` takes panel pixel centres into it
    int x = 0;            // every other kind: its top left on the panel
    int y = 0;
    raster::InverseMap map;
    PanelRect clip;         // the gauge's place
    std::size_t gauge = 0;  // its index on the panel
    bool moving = false;    // drawn anew in every frame; else part of the gauge's fixed layer
};

// A run of panel pixels [x0, x1) on row y.
struct RowSpan {
    int y = 0;
    int x0 = 0;
    int x1 = 0;
};

struct UpdateReport {
    long update = 0;                     // counted from 0 after install
    std::vector<ElementTrace> elements;  // every element of every gauge, in order
    std::vector<EventTrace> events;      // sent since the previous report
    std::string_view help;               // under the pointer
    std::vector<std::size_t> faulted;    // gauges dead after a fault of their code, left out of `elements`
};

class Panel {
public:
    Panel(Aircraft& aircraft, PanelSize size);
    // What is wrong with a panel size, or nothing if the host takes it.
    static std::optional<std::string> size_problem(PanelSize size);
    ~Panel();  // kills every installed gauge and calls module_deinit
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    // What lies under the gauges: one colour, or a picture of the panel's size.
    void set_background(Rgba colour);
    void set_background(const Image& picture);

    // Checks the module's gauge (`gauge_name`, or the first listed) and adds
    // it at `place`. The module must stay loaded while the panel lives.
    // Returns the gauge's index, or nothing with the broken rule in `problem`.
    // A width or height of 0 takes the background's size, or keeps its
    // aspect ratio if the other is given. A place past the largest is
    // refused (ModuleCheck::place_too_large).
    std::optional<std::size_t> add(const ModuleView& module, PanelRect place, ModuleProblem& problem,
                                   std::string_view gauge_name = {});

    // Hands every module the services, then module_init, install and
    // initialize for each gauge. Problems found on the way (a broken mouse
    // area list) are appended to `problems`; the gauge still runs.
    void install(std::vector<ModuleProblem>& problems);

    // One host update of every gauge: `update` (its element pass included).
    void update();
    // `generate` and `draw` of every gauge; returns the panel's picture.
    const Image& draw();
    const Image& picture() const;

    void set_pointer(int x, int y);
    PointerInfo pointer_info(int x, int y) const;
    // A left click at a panel point; the event sent, if any.
    std::optional<EventTrace> click(int x, int y);

    void set_night(bool on);
    bool night() const;
    // The colour of the night lighting; before the gauges are added, whose
    // night pictures are made as they are.
    void set_night_light(const NightLight& light);
    // The panel lights' level at night, the factor of each channel of a lit
    // picture (lit_night_level unless set; 1 shows the dials at night as by
    // day); before night is first shown.
    void set_panel_lights(double level);
    void fail(std::uint32_t key);
    void clear_failure(std::uint32_t key);
    const std::set<std::uint32_t>& failures() const { return failures_; }
    // The failure keys the gauges' elements name, whatever their action.
    std::set<std::uint32_t> failure_keys() const;

    // The frame as the elements stand (what draw() shows), layer by layer,
    // bottom first, above the background.
    std::vector<FrameLayer> frame_layers() const;
    void frame_layers(std::vector<FrameLayer>& layers) const;  // into `layers`, its old contents gone
    // What the latest draw() restored from the gauges' fixed layers before
    // drawing the moving elements there: a span a row for each gauge drawn.
    const std::vector<RowSpan>& restored() const;
    const Image& background() const;

    // `query` of one gauge.
    std::uint32_t query(std::size_t gauge);

    // The state after the latest update; its events are those since the one before.
    const UpdateReport& report() const { return report_; }
    // What the host noticed and did not do: unsupported service calls,
    // unknown events and variables. Each text says which gauge, and comes
    // once however often it happens.
    const std::vector<std::string>& notices() const { return notices_; }
    // The first thing a gauge asked of the host that a real host would
    // fault on (writing a variable of the module's that lies in read-only
    // memory), which ours refused instead; null while there is none. A
    // program stops with it, as the simulator would.
    const ModuleProblem* refusal() const { return refusal_ ? &*refusal_ : nullptr; }
    void refuse(ModuleProblem problem);

    // With `on` (and a program that can, host::guarded_call), a crash in a
    // gauge's own code ends that call instead of the program, and the gauge
    // is dead from then on: none of its module's code is called again (not
    // kill, not module_deinit), it is not drawn (what lay beneath shows),
    // its mouse areas are dead and its elements are left out of the report.
    // Off, as by default, a crash ends the program.
    void take_faults_back(bool on) { take_faults_back_ = on; }
    struct GaugeFault {
        std::size_t gauge = 0;
        std::string routine;  // "update"; "needle 2 (resource 0x1200)'s callback, called with 7200"
        std::string what;     // "crashed (segmentation fault)"
    };
    // Every fault taken back, in the order they came.
    const std::vector<GaugeFault>& faults() const { return faults_; }
    bool faulted(std::size_t gauge) const;
    // kill and module_deinit of every gauge still running, as ~Panel would:
    // the faults on the way are in faults() afterwards. Once.
    void shut_down();

    std::size_t gauge_count() const;
    std::string_view gauge_name(std::size_t gauge) const;
    std::string_view module_file(std::size_t gauge) const;
    PanelRect place(std::size_t gauge) const;
    // The gauge's background size in its own pixels.
    PanelSize background_size(std::size_t gauge) const;
    // The mouse area list the gauge installed, as checked (end entry
    // included); empty before install, for a gauge without one, or for a
    // broken one (then noted).
    const std::vector<MouseArea>& mouse_areas(std::size_t gauge) const;
    // The list itself, where the module keeps it (what it handed
    // InstallMouseAreas); null before install or for a gauge without one.
    const MouseArea* mouse_area_list(std::size_t gauge) const;

    // The implementation's own; public for the services table.
    struct Gauge;
    void note(std::string text);
    void record_event(EventTrace event);
    Aircraft& aircraft() { return aircraft_; }
    Compositor& compositor() { return *compositor_; }

private:
    Aircraft& aircraft_;
    PanelSize size_;
    std::vector<std::unique_ptr<Gauge>> gauges_;
    std::unique_ptr<Compositor> compositor_;
    std::set<std::uint32_t> failures_;
    bool installed_ = false;
    int pointer_x_ = -1;
    int pointer_y_ = -1;
    long updates_ = 0;
    UpdateReport report_;
    std::vector<EventTrace> pending_events_;
    std::vector<std::string> notices_;
    std::optional<ModuleProblem> refusal_;
    bool take_faults_back_ = false;
    std::vector<GaugeFault> faults_;
    bool shut_down_ = false;

    // Runs one of the gauge's routines (or its module's), `routine` named
    // for a fault; false if it faulted (taken back) or is dead already.
    template <class Call>
    bool call_gauge(Gauge& gauge, const char* routine, Call&& call);
    // What call_gauge does once a routine's code crashed: kept out of its way.
    void drop_faulted(Gauge& gauge, const char* routine);
};

}  // namespace wesk::host
