// The panel: gauges added at their places, the lifecycle routines called
// in the order the modules are built for, the background and night, and the
// report of each update. The services table, the element pass, the
// compositor and the mouse each have a file of their own (panel_internal.h).
#include "host/panel_host.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "host/compositor.h"
#include "host/dial_geometry.h"
#include "host/module_call.h"
#include "host/panel_config.h"
#include "host/panel_internal.h"
#include "host/raster.h"

namespace wesk::host {

namespace {

// Clamps where it could refuse, so the constructor hands the compositor sides of 1 to 8192
// whatever it is given: 0 x 9000 becomes 1 x 8192. size_problem is how a caller learns that its
// size would be changed.
PanelSize held(PanelSize size) {
    return {std::clamp(size.width, 1, largest_panel_side), std::clamp(size.height, 1, largest_panel_side)};
}

}  // namespace

// Judges the size as given, before any clamping: 0 x 600 is a problem here, though the constructor
// would go on with 1 x 600.
std::optional<std::string> Panel::size_problem(PanelSize size) {
    const auto side = [](int v) { return v >= 1 && v <= largest_panel_side; };
    if (side(size.width) && side(size.height)) return std::nullopt;
    return "a panel of " + std::to_string(size.width) + " x " + std::to_string(size.height) +
           " pixels: each side must be 1 to " + std::to_string(largest_panel_side);
}

// Members are initialised in the order the class declares them, so gauges_ and size_ have to be
// declared before compositor_, which is built from both.
Panel::Panel(Aircraft& aircraft, PanelSize size)
    : aircraft_(aircraft), size_(held(size)), compositor_(std::make_unique<Compositor>(gauges_, size_)) {}

// The lifecycle routines and query are called through here. True means the call came back, even if
// the body found no callable routine; false means the gauge had faulted before or did so now, and
// the caller must not go on with it.
template <class Call>
bool Panel::call_gauge(Gauge& gauge, const char* routine, Call&& call) {
    if (gauge.faulted) return false;
    CallingGauge calling(gauge);
    const InModule in_module(gauge.module.file.c_str(), gauge.gauge_name.c_str(), routine);
    // Without the guard the call is made directly, and a fault in the module is not turned into a
    // dropped gauge.
    if (!take_faults_back_ || guarded_call == nullptr) {
        call();
        return true;
    }
    // The body captures nothing and gets its callable through the void pointer. Call may be
    // deduced as an lvalue reference, to which no pointer can be formed, hence remove_reference_t.
    // The callable outlives the guarded call, so its address is enough.
    const auto body = [](void* context) { (*static_cast<std::remove_reference_t<Call>*>(context))(); };
    if (guarded_call(gauge.module.code_ranges, body, &call)) return true;
    drop_faulted(gauge, routine);
    return false;
}

// The gauge keeps its entry in gauges_, so the indices of the others stay right. `faulted` stops
// call_gauge from entering its module again, and clearing `installed` makes update, draw and query
// pass it over.
void Panel::drop_faulted(Gauge& gauge, const char* routine) {
    // Whatever it was doing is abandoned: the gauge is gone from the panel.
    const ModuleCall& at = module_fault.call;
    // The routine recorded with the fault goes before the one call_gauge was given, since one
    // guarded call can cover two: draw() enters as "generate" and goes on to "draw".
    std::string where = at.routine != nullptr ? at.routine : routine;
    if (at.has_value) where += ", called with " + exact(at.value);
    faults_.push_back({.gauge = gauge.index, .routine = std::move(where), .what = module_fault.what});
    gauge.faulted = true;
    gauge.installed = false;
    gauge.areas_live = false;
}

// The modules get their last calls while their gauges are still registered; unregistering comes
// only after that.
Panel::~Panel() {
    shut_down();
    for (auto& gauge : gauges_) unregister_gauge(*gauge);
}

// Runs once: the flag is set before the first call, so an explicit shut_down followed by the
// destructor does not kill the gauges twice. Each gauge gets kill before its module's
// module_deinit.
void Panel::shut_down() {
    if (shut_down_) return;
    shut_down_ = true;
    for (auto& gauge : gauges_) {
        if (gauge->installed)
            call_gauge(*gauge, "kill", [&] {
                if (const auto kill = gauge->checked.header->kill; callable(*gauge, kill, "kill")) kill();
            });
        // Depends on module_init having been started, not on `installed`, so a module whose gauge
        // never got installed is still closed. For a faulted gauge call_gauge makes no call, and
        // only the flag is reset.
        if (gauge->module_started) {
            call_gauge(*gauge, "module_deinit", [&] {
                const auto deinit = gauge->module.linkage->module_deinit;
                if (callable(*gauge, deinit, "module_deinit")) deinit();
            });
            gauge->module_started = false;
        }
    }
}

bool Panel::faulted(std::size_t gauge) const { return gauges_.at(gauge)->faulted; }

void Panel::set_background(Rgba colour) { compositor_->set_background(Image(size_.width, size_.height, pack(colour))); }

// The picture is laid at the top left, neither scaled nor centred. On a 1024 x 600 panel an 800 x
// 700 picture fills x 0 to 799 and loses its last 100 rows; the columns from 800 keep the plain
// ground. Blending over that ground settles translucent pixels once, here.
void Panel::set_background(const Image& picture) {
    Image day(size_.width, size_.height, 0xFF000000u);
    for (int y = 0; y < std::min(size_.height, picture.height); ++y)
        for (int x = 0; x < std::min(size_.width, picture.width); ++x)
            day.at(x, y) = raster::over(picture.at(x, y), 0xFF000000u);
    compositor_->set_background(std::move(day));
}

// Returns the new gauge's index, or nothing with `problem` filled in. Every refusal comes before
// the first change to the panel or its other gauges, so a refused module leaves them as they were.
// Keep new checks above the overlap loop.
std::optional<std::size_t> Panel::add(const ModuleView& module, PanelRect place, ModuleProblem& problem,
                                      std::string_view gauge_name) {
    // Modules are told apart by the address of their linkage. A null one is not compared, so two
    // views without a linkage are not taken for the same module.
    for (const auto& gauge : gauges_) {
        if (module.linkage != nullptr && gauge->module.linkage == module.linkage) {
            problem = {.check = ModuleCheck::already_added,
                       .message = module.file + ": its gauge is on the panel already; a module serves one gauge"};
            return std::nullopt;
        }
    }
    // Zero passes as a side not given; a negative side is refused. With these limits x + width is
    // at most 65536 + 8192 = 73728, so the sums of the overlap test below cannot overflow an int.
    const auto within = [](int v, int largest) { return v >= -largest && v <= largest; };
    if (!within(place.x, largest_coordinate) || !within(place.y, largest_coordinate) || place.width < 0 ||
        place.height < 0 || place.width > largest_gauge_side || place.height > largest_gauge_side) {
        problem = {.check = ModuleCheck::place_too_large,
                   .message = module.file + ": the place (" + std::to_string(place.x) + ", " + std::to_string(place.y) +
                              ", " + std::to_string(place.width) + " x " + std::to_string(place.height) +
                              ") is past the largest: x and y within " + std::to_string(largest_coordinate) +
                              " either side of 0, width and height up to " + std::to_string(largest_gauge_side)};
        return std::nullopt;
    }
    auto checked = check_module(module, gauge_name, problem);
    if (!checked) return std::nullopt;

    // Held by pointer so that its address stays the same when gauges_ grows; the elements below
    // keep pointers into it.
    auto gauge = std::make_unique<Gauge>();
    gauge->panel = this;
    gauge->index = gauges_.size();
    gauge->module = module;
    gauge->checked = std::move(*checked);
    gauge->gauge_name = gauge->checked.name;
    gauge->root_element = gauge->checked.elements.front().header;
    // A reference into gauge->checked, so it must be taken after the move above. What follows
    // divides by this image's width and height, and so relies on a first element with an image
    // whose sides are above 0.
    const auto& background = gauge->checked.elements.front().images.front();
    if (place.width <= 0 && place.height <= 0) {
        place.width = background.width;
        place.height = background.height;
    } else if (place.width <= 0) {
        // The missing width follows the background's shape: a 300 x 200 background at height 100
        // gives 150. The factor 1.0 makes the product a double, which an int could not always
        // hold. A 4 x 1000 background at height 100 comes to 0.4, rounds to 0 and is raised to 1.
        place.width = static_cast<int>(std::clamp(
            std::lround(1.0 * place.height * background.width / background.height), 1L, long{largest_gauge_side}));
    } else if (place.height <= 0) {
        // The same the other way round: a 300 x 200 background at width 150 gives height 100.
        place.height = static_cast<int>(std::clamp(
            std::lround(1.0 * place.width * background.height / background.width), 1L, long{largest_gauge_side}));
    }
    // Sums the sides' products wherever the gauges lie, so overlapping pixels count once for each
    // gauge. It takes 64 bits: 32 gauges of 8192 x 8192 already come to 2^31, one past the largest
    // 32-bit int.
    std::int64_t area = std::int64_t{place.width} * place.height;
    for (const auto& other : gauges_) area += std::int64_t{other->place.width} * other->place.height;
    // The sides are tested again because a place without width and height took the background's
    // own, which the first test never saw.
    if (place.width > largest_gauge_side || place.height > largest_gauge_side || area > largest_gauge_area) {
        problem = {.check = ModuleCheck::place_too_large,
                   .message = module.file + ": at " + std::to_string(place.width) + " x " +
                              std::to_string(place.height) + ", the panel's gauges would cover " +
                              std::to_string(area) + " pixels, past the largest, " +
                              std::to_string(largest_gauge_area) + " (or the gauge is past " +
                              std::to_string(largest_gauge_side) + " pixels a side)"};
        return std::nullopt;
    }
    gauge->place = place;
    // The new gauge is not in gauges_ yet, so it does not meet itself. Edges that only touch are
    // no overlap: a gauge at x 20, 100 wide, ends where one at x 120 begins, and 120 < 120 is
    // false. The older gauge is invalidated because its `overlaps` may just have changed.
    for (auto& other : gauges_) {
        const PanelRect& o = other->place;
        if (place.x < o.x + o.width && o.x < place.x + place.width && place.y < o.y + o.height &&
            o.y < place.y + place.height) {
            other->overlaps = true;
            gauge->overlaps = true;
            compositor_->invalidate(*other);
        }
    }
    // Each axis has its own scale, so a place of another shape stretches the gauge: a background
    // 200 wide at a width of 300 gives 1.5.
    gauge->scale_x = static_cast<double>(place.width) / background.width;
    gauge->scale_y = static_cast<double>(place.height) / background.height;
    gauge->image_records.resize(gauge->checked.elements.size());

    // Once one element moves, every later one in the list counts as moving too: still, needle,
    // still gives false, true, true.
    bool after_moving = false;
    std::size_t element_index = 0;
    for (const auto& checked_element : gauge->checked.elements) {
        ElementState e;
        e.header = checked_element.header;
        // Points into gauge->checked.elements, which must therefore not be resized or replaced
        // while the element states are in use.
        e.checked = &checked_element;
        e.kind = checked_element.kind;
        const std::uint32_t flags = e.header->image_flags;
        e.erase = (flags & image_flag_erase) != 0;
        e.lit = (flags & image_flag_lit) != 0;
        bool moves = e.kind == kind_needle || e.kind == kind_slider;
        // An icon counts as still only if it has a single image, no variable and no callback. The
        // cast holds because the kind says that this header begins an IconElement.
        if (e.kind == kind_icon) {
            const auto& icon = *reinterpret_cast<const IconElement*>(e.header);
            moves = checked_element.image_count > 1 || icon.variable.id != 0 || icon.callback != nullptr;
        }
        if (e.kind == kind_slider) {
            e.callback_name = element_name(element_index, *e.header) + "'s x callback";
            e.callback_name_y = element_name(element_index, *e.header) + "'s y callback";
        } else {
            e.callback_name = element_name(element_index, *e.header) + "'s callback";
        }
        ++element_index;
        e.moving = moves || after_moving;
        after_moving = e.moving;
        // Handed the panel's present lighting, so a gauge added when night is already on is not
        // prepared as if for day.
        prepare_pictures(*gauge, checked_element, e, compositor_->night_light(), compositor_->panel_lights(),
                         compositor_->night());
        gauge->elements.push_back(std::move(e));
    }
    register_gauge(*gauge);
    gauges_.push_back(std::move(gauge));
    // The same number as gauge->index, which was the count before this gauge was put in.
    return gauges_.size() - 1;
}

// May be called again after more gauges are added: installed and faulted ones are passed over. A
// fault in one of the three routines ends the matter for that gauge only, and the loop goes on
// with the next.
void Panel::install(std::vector<ModuleProblem>& problems) {
    for (auto& gauge : gauges_) {
        if (gauge->installed || gauge->faulted) continue;
        // Filled in before any of the module's routines runs, so that module_init can already use
        // the services.
        gauge->module.import_table->services = &services_table();
        if (!gauge->module_started) {
            // Set before the call, so that a later install() does not start the module a second
            // time.
            gauge->module_started = true;
            if (!call_gauge(*gauge, "module_init", [&] {
                    const auto init = gauge->module.linkage->module_init;
                    if (callable(*gauge, init, "module_init")) init();
                }))
                continue;
        }
        // Emptied before install and initialize and looked at after both, so what is told belongs
        // to this attempt. A gauge that faults in either is skipped before its mouse problem is
        // passed on.
        gauge->mouse_problem = {};
        if (!call_gauge(*gauge, "install", [&] {
                const auto install = gauge->checked.header->install;
                if (callable(*gauge, install, "install")) install(gauge->module.resources);
            }))
            continue;
        if (!call_gauge(*gauge, "initialize", [&] {
                const auto initialize = gauge->checked.header->initialize;
                if (callable(*gauge, initialize, "initialize")) initialize();
            }))
            continue;
        if (gauge->mouse_problem.check != ModuleCheck::passed) problems.push_back(gauge->mouse_problem);
    }
    installed_ = true;
}

// Every gauge's update runs before the report is begun, so a gauge that faults in this very update
// is already listed as faulted in its report, and its elements are left out.
void Panel::update() {
    for (auto& gauge : gauges_) {
        if (!gauge->installed) continue;
        call_gauge(*gauge, "update", [&] {
            if (const auto update = gauge->checked.header->update; callable(*gauge, update, "update")) update();
        });
    }
    report_.update = updates_++;
    report_.elements.clear();
    report_.faulted.clear();
    // Only a slider has offsets, and std::lround is a library call.
    const auto whole = [](double offset) { return offset == 0.0 ? 0 : static_cast<int>(std::lround(offset)); };
    for (const auto& gauge : gauges_) {
        if (gauge->faulted) {
            report_.faulted.push_back(gauge->index);
            continue;
        }
        for (std::size_t i = 0; i < gauge->elements.size(); ++i) {
            const auto& e = gauge->elements[i];
            report_.elements.push_back({.gauge = gauge->index,
                                        .element = i,
                                        .kind = e.kind,
                                        .resource_id = e.header->resource_id,
                                        .display_value = e.value_x,
                                        .display_value_y = e.value_y,
                                        .needle_angle = e.kind == kind_needle ? face_direction(e.angle) : 0.0,
                                        .slider_x = whole(e.offset_x),
                                        .slider_y = whole(e.offset_y),
                                        .icon_image = e.image,
                                        .frozen = e.frozen});
        }
    }
    // Takes over the events recorded since the last report, clicks among them. A moved-from vector
    // has no promised content, hence the clear.
    report_.events = std::move(pending_events_);
    pending_events_.clear();
    report_.help = pointer_info(pointer_x_, pointer_y_).help;
}

// The gauges draw in the order they were added, between the compositor's start and finish of the
// frame. A fault in generate abandons the whole guarded call, so that gauge's draw is not reached.
const Image& Panel::draw() {
    compositor_->start_frame();
    for (auto& gauge : gauges_) {
        if (!gauge->installed) continue;
        // One call for the two: a draw where nothing moved costs little
        // more than the calls themselves.
        call_gauge(*gauge, "generate", [&] {
            const auto generate = gauge->checked.header->generate;
            if (callable(*gauge, generate, "generate")) generate(0);
            // Renames the running call, so that a fault from here on is told as one in draw and
            // not in generate.
            InModule::next("draw");
            if (const auto draw = gauge->checked.header->draw; callable(*gauge, draw, "draw")) draw();
        });
    }
    compositor_->finish_frame();
    return compositor_->picture();
}

const Image& Panel::picture() const { return compositor_->picture(); }
const Image& Panel::background() const { return compositor_->background(); }
std::vector<FrameLayer> Panel::frame_layers() const {
    std::vector<FrameLayer> layers;
    compositor_->frame_layers(layers);
    return layers;
}
void Panel::frame_layers(std::vector<FrameLayer>& layers) const { compositor_->frame_layers(layers); }
const std::vector<RowSpan>& Panel::restored() const { return compositor_->restored(); }

void Panel::set_night(bool on) { compositor_->set_night(on); }
void Panel::set_night_light(const NightLight& light) { compositor_->set_night_light(light); }
void Panel::set_panel_lights(double level) { compositor_->set_panel_lights(level); }
bool Panel::night() const { return compositor_->night(); }

// Being a set, the result holds a key shared by several elements or gauges once, in ascending
// order.
std::set<std::uint32_t> Panel::failure_keys() const {
    std::set<std::uint32_t> keys;
    for (const auto& gauge : gauges_) {
        for (const auto& e : gauge->elements) {
            // The entries before the list's end, as checked; a key the
            // module has since set to 0 is none.
            for (std::size_t i = 0; i < e.checked->failure_count; ++i)
                if (e.checked->failures[i].key != 0) keys.insert(e.checked->failures[i].key);
        }
    }
    return keys;
}

void Panel::fail(std::uint32_t key) { failures_.insert(key); }
void Panel::clear_failure(std::uint32_t key) { failures_.erase(key); }

// Only stores the position; the next update() looks up the help text for it.
void Panel::set_pointer(int x, int y) {
    pointer_x_ = x;
    pointer_y_ = y;
}

PointerInfo Panel::pointer_info(int x, int y) const { return pointer_info_at(gauges_, x, y); }

// Returns nothing where there is no gauge or no left-click zone under the point. Otherwise the
// aircraft performs the event at once, and the trace is both returned and queued for the next
// update's report, with `known` telling whether the aircraft took it.
std::optional<EventTrace> Panel::click(int x, int y) {
    Gauge* gauge = gauge_at(gauges_, x, y);
    const MouseArea* zone = gauge != nullptr ? left_click_zone(*gauge, x, y) : nullptr;
    if (zone == nullptr) return std::nullopt;
    EventTrace event{.gauge = gauge->index, .event_id = zone->event_id, .value = 0, .from_click = true, .known = false};
    event.known = aircraft_.perform(zone->event_id, 0);
    record_event(event);
    return event;
}

// Gives 0 for a gauge that is not installed, has no callable query or faults in it, so 0 alone
// does not show that the module answered. An index past the last gauge throws.
std::uint32_t Panel::query(std::size_t gauge) {
    Gauge& g = *gauges_.at(gauge);
    if (!g.installed) return 0;
    std::uint32_t answer = 0;
    call_gauge(g, "query", [&] {
        if (const auto query = g.checked.header->query; callable(g, query, "query")) answer = query();
    });
    return answer;
}

// The first refusal is kept and later ones are dropped while it stands.
void Panel::refuse(ModuleProblem problem) {
    if (!refusal_) refusal_ = std::move(problem);
}

void Panel::note(std::string text) {
    // A gauge that repeats a call every update would otherwise fill memory.
    if (std::find(notices_.begin(), notices_.end(), text) == notices_.end()) notices_.push_back(std::move(text));
}

// event.gauge must be a valid index, as it is used unchecked. An event the aircraft does not know
// gets a notice but is reported like the rest.
void Panel::record_event(EventTrace event) {
    if (!event.known) {
        note(gauges_[event.gauge]->name() + ": sent event " + hex(event.event_id) +
             ", which the aircraft does not know; ignored");
    }
    pending_events_.push_back(event);
}

std::size_t Panel::gauge_count() const { return gauges_.size(); }
std::string_view Panel::gauge_name(std::size_t gauge) const { return gauges_.at(gauge)->checked.name; }
// A view of the string the gauge holds, so it must not outlive the panel.
std::string_view Panel::module_file(std::size_t gauge) const { return gauges_.at(gauge)->module.file; }
PanelRect Panel::place(std::size_t gauge) const { return gauges_.at(gauge)->place; }
// The background bitmap's own size, before scaling; place() has the size on the panel.
PanelSize Panel::background_size(std::size_t gauge) const {
    const auto& b = gauges_.at(gauge)->checked.elements.front().images.front();
    return {.width = b.width, .height = b.height};
}
const std::vector<MouseArea>& Panel::mouse_areas(std::size_t gauge) const { return gauges_.at(gauge)->areas; }
const MouseArea* Panel::mouse_area_list(std::size_t gauge) const { return gauges_.at(gauge)->area_list; }

}  // namespace wesk::host
