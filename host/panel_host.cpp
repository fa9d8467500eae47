#include "host/panel_host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "frame/panel_services.h"
#include "host/dial_geometry.h"
#include "host/help_texts.h"
#include "host/raster.h"

namespace wesk::host {

namespace {

// What a StaticElement's first work word points at after install: the
// module reads the size from byte 4 on.
struct ImageRecord {
    std::uint32_t tag;
    std::int32_t width;
    std::int32_t height;
};
constexpr std::uint32_t image_record_tag = 0x494D4731;  // "1GMI"

// Where a moving element stood when it was last drawn.
struct Placement {
    bool valid = false;
    bool is_needle = false;
    raster::InverseMap map;  // needles
    PanelRect rect;          // every other kind, in panel pixels
    int image = 0;           // icons
    bool operator==(const Placement&) const = default;
};

// The panel columns [x0, x1) a placed element covers on each row from
// `first` on, within its gauge's place; x1 <= x0 where it covers none.
struct Coverage {
    struct Span {
        int x0;
        int x1;
    };
    int first = 0;
    std::vector<Span> spans;

    bool on(int y, int& x0, int& x1) const {
        const int r = y - first;
        if (r < 0 || r >= static_cast<int>(spans.size())) return false;
        x0 = spans[r].x0;
        x1 = spans[r].x1;
        return x1 > x0;
    }
};

// What part of the panel a gauge may draw on.
struct Clip {
    int row_first, row_last, column_first, column_last;
};

struct ElementState {
    ElementHeader* header = nullptr;
    std::uint32_t kind = 0;
    bool moving = false;  // drawn in every frame's pass, not composed into the fixed layer
    bool erase = false;
    bool lit = false;
    // Day and night pictures, one per image: needles at their bitmap's
    // resolution (the map scales them), the others at the panel's.
    std::vector<raster::Sprite> day;
    std::vector<raster::Sprite> night;
    std::vector<raster::NeedleSprite> needle_day;
    std::vector<raster::NeedleSprite> needle_night;
    // State the element pass keeps.
    double value_x = 0;
    double value_y = 0;
    double angle = 0;
    bool angle_set = false;
    bool frozen = false;
    double offset_x = 0;  // sliders, background pixels
    double offset_y = 0;
    int image = 0;
    Placement drawn;
    Coverage drawn_cover;  // of `drawn`
    Coverage next_cover;   // of where it stands now, in the frame being drawn
};

constexpr double largest_offset = 1 << 20;  // pixels; keeps a wild display value inside an int

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

}  // namespace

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
    std::vector<int> dirty_lo;               // per row of the gauge, in panel columns; lo >= hi: clean
    std::vector<int> dirty_hi;
    std::set<std::uint32_t> unknown_variables;

    ElementHeader* root() const { return checked.elements.front().header; }
    std::string name() const { return checked.header->name; }

    // The frame just drawn is what the canvas now shows of each moving element.
    void keep_frame_drawn() {
        for (std::size_t i = 0; i < elements.size(); ++i) {
            auto& e = elements[i];
            if (!e.moving) continue;
            e.drawn = next_placements[i];
            std::swap(e.drawn_cover, e.next_cover);
        }
        redraw_all = false;
    }
};

namespace {

// The gauge whose routine the host is running: the services that carry no
// gauge of their own (SendEvent, RefreshVariable) act for it.
Panel::Gauge* calling_gauge = nullptr;
// Every gauge of every panel, so that a root element or a header that a
// module passes can be mapped back to its gauge without trusting it.
std::vector<Panel::Gauge*> registered_gauges;

class CallingGauge {
public:
    explicit CallingGauge(Panel::Gauge& gauge) : previous_(std::exchange(calling_gauge, &gauge)) {}
    ~CallingGauge() { calling_gauge = previous_; }

private:
    Panel::Gauge* previous_;
};

Panel::Gauge* gauge_of_root(const ElementHeader* root, const char* entry) {
    for (auto* gauge : registered_gauges)
        if (gauge->root() == root) return gauge;
    if (calling_gauge != nullptr)
        calling_gauge->panel->note(calling_gauge->name() + ": " + entry + " with an element that is not its root");
    return nullptr;
}

Panel::Gauge* gauge_of_header(const GaugeHeader* header, const char* entry) {
    for (auto* gauge : registered_gauges)
        if (gauge->checked.header == header) return gauge;
    if (calling_gauge != nullptr)
        calling_gauge->panel->note(calling_gauge->name() + ": " + entry + " with a header that is not its own");
    return nullptr;
}

// Variable values as the aircraft keeps them, into a module's variable.
void refresh(Panel::Gauge& gauge, ModuleVariable& variable) {
    if (variable.id == 0) return;
    const auto value = gauge.panel->aircraft().value(variable.id);
    if (!value) {
        if (gauge.unknown_variables.insert(variable.id).second)
            gauge.panel->note(gauge.name() + ": reads variable " + std::to_string(variable.id) +
                              ", which the aircraft does not keep");
        return;
    }
    const auto* known = find_variable(variable.id);
    if (known != nullptr && known->integer) {
        const std::uint64_t word = static_cast<std::uint32_t>(*value);  // the high half zero
        std::memcpy(&variable.value, &word, sizeof word);
    } else {
        variable.value = *value;
    }
}

double raw_value(const ModuleVariable& variable) {
    const auto* known = find_variable(variable.id);
    if (known != nullptr && known->integer) {
        std::uint32_t word;
        std::memcpy(&word, &variable.value, sizeof word);
        return word;
    }
    return variable.value;
}

double display_value(Panel::Gauge& gauge, ModuleVariable& variable, ValueCallback callback) {
    refresh(gauge, variable);
    return callback != nullptr ? callback(&variable) : raw_value(variable);
}

void update_element(Panel::Gauge& gauge, ElementState& e) {
    switch (e.kind) {
        case kind_needle: {
            auto& needle = *reinterpret_cast<NeedleElement*>(e.header);
            e.value_x = display_value(gauge, needle.variable, needle.callback);
            e.frozen = gauge.panel->needle_frozen(gauge, e.header);
            const double target =
                dial_direction(needle.nonlinearity, needle.nonlinearity_count, e.header->position, e.value_x);
            if (e.frozen || !std::isfinite(target)) break;
            const double limit = needle.max_degrees_per_tick;
            if (!e.angle_set || limit <= 0.0) {
                e.angle = target;
                e.angle_set = true;
            } else {
                e.angle += std::clamp(target - e.angle, -limit, limit);
            }
            break;
        }
        case kind_slider: {
            auto& slider = *reinterpret_cast<SliderElement*>(e.header);
            e.value_x = display_value(gauge, slider.x_variable, slider.x_callback);
            e.value_y = display_value(gauge, slider.y_variable, slider.y_callback);
            const auto offset = [](double value, double scale, double previous) {
                const double pixels = value * scale;
                return std::isfinite(pixels) ? std::clamp(pixels, -largest_offset, largest_offset) : previous;
            };
            e.offset_x = offset(e.value_x, slider.scale_x, e.offset_x);
            e.offset_y = offset(e.value_y, slider.scale_y, e.offset_y);
            break;
        }
        case kind_icon: {
            auto& icon = *reinterpret_cast<IconElement*>(e.header);
            e.value_x = display_value(gauge, icon.variable, icon.callback);
            const double last = icon.image_count - 1;
            e.image = std::isnan(e.value_x) ? 0 : static_cast<int>(std::clamp(std::trunc(e.value_x), 0.0, last));
            break;
        }
        default:
            break;
    }
}

// ------------------------------------------------------------ services

std::uint32_t WESK_CALL query_elements(ElementHeader* root) {
    gauge_of_root(root, "QueryElements");
    return 0;
}

void WESK_CALL install_elements(ElementHeader* root, ResourceHandle resources) {
    Panel::Gauge* gauge = gauge_of_root(root, "InstallElements");
    if (gauge == nullptr) return;
    if (resources != gauge->module.resources)
        gauge->panel->note(gauge->name() + ": InstallElements with resources that are not its module's");
    // The bitmaps were read when the module was checked; here each static
    // image gets its record, which the module may read the size from.
    for (std::size_t i = 0; i < gauge->elements.size(); ++i) {
        auto& e = gauge->elements[i];
        const auto& first = gauge->checked.elements[i].images.front();
        gauge->image_records[i] = {.tag = image_record_tag, .width = first.width, .height = first.height};
        if (e.kind == kind_static) reinterpret_cast<StaticElement*>(e.header)->image = &gauge->image_records[i];
        e.angle_set = false;
        e.drawn = {};
    }
    gauge->installed = true;
    gauge->redraw_all = true;
}

void WESK_CALL initialize_elements(ElementHeader* root) { gauge_of_root(root, "InitializeElements"); }

void WESK_CALL update_elements(ElementHeader* root) {
    Panel::Gauge* gauge = gauge_of_root(root, "UpdateElements");
    if (gauge == nullptr || !gauge->installed) return;
    CallingGauge calling(*gauge);
    for (auto& e : gauge->elements) update_element(*gauge, e);
}

void WESK_CALL generate_elements(ElementHeader* root, std::uint32_t /*phase*/) {
    gauge_of_root(root, "GenerateElements");
}

void WESK_CALL draw_elements(ElementHeader* root);

void WESK_CALL kill_elements(ElementHeader* root) {
    Panel::Gauge* gauge = gauge_of_root(root, "KillElements");
    if (gauge == nullptr) return;
    for (auto& e : gauge->elements)
        if (e.kind == kind_static) reinterpret_cast<StaticElement*>(e.header)->image = nullptr;
    gauge->installed = false;
}

void WESK_CALL install_mouse_areas(MouseArea* areas, GaugeHeader* header, const void* reference_size) {
    Panel::Gauge* gauge = gauge_of_header(header, "InstallMouseAreas");
    if (gauge == nullptr) return;
    if (!check_mouse_areas(gauge->module, areas, gauge->mouse_problem, gauge->areas)) {
        gauge->panel->note(gauge->mouse_problem.message + "; the gauge's mouse areas are left out");
        gauge->areas.clear();
        return;
    }
    // The reference size is the size in the background's image record; take
    // it only from the host's own record.
    const auto* record = &gauge->image_records.front();
    if (reference_size != reinterpret_cast<const std::byte*>(record) + 4) {
        gauge->panel->note(gauge->name() + ": InstallMouseAreas with a reference size that is not the background's");
    }
    gauge->reference_width = record->width;
    gauge->reference_height = record->height;
    gauge->area_list = areas;
    gauge->areas_installed = true;
}

void WESK_CALL register_mouse_areas(MouseArea* areas, GaugeHeader* header) {
    Panel::Gauge* gauge = gauge_of_header(header, "RegisterMouseAreas");
    if (gauge == nullptr) return;
    if (!gauge->areas_installed || areas != gauge->area_list) {
        gauge->panel->note(gauge->name() + ": RegisterMouseAreas with a list that is not installed");
        return;
    }
    gauge->areas_live = true;
}

void WESK_CALL unregister_mouse_areas(MouseArea* areas, GaugeHeader* header) {
    Panel::Gauge* gauge = gauge_of_header(header, "UnregisterMouseAreas");
    if (gauge == nullptr) return;
    if (areas == gauge->area_list) gauge->areas_live = false;
}

std::uint32_t WESK_CALL send_event(std::uint32_t event_id, std::uint32_t value) {
    if (calling_gauge == nullptr) return 0;
    const bool known = calling_gauge->panel->aircraft().perform(event_id, value);
    calling_gauge->panel->record_event(
        {.gauge = calling_gauge->index, .event_id = event_id, .value = value, .from_click = false, .known = known});
    return known ? 1 : 0;
}

void WESK_CALL refresh_variable(ModuleVariable* variable) {
    if (calling_gauge == nullptr || variable == nullptr) return;
    refresh(*calling_gauge, *variable);
}

// Every slot no gauge uses: says which was called and answers 0. The
// table holds it as a slot without arguments or result.
template <std::size_t slot>
std::uint32_t WESK_CALL unsupported() {
    const std::string text = "called the unsupported service at offset " + hex(static_cast<std::uint32_t>(slot * 4));
    if (calling_gauge != nullptr) calling_gauge->panel->note(calling_gauge->name() + ": " + text);
    return 0;
}

template <std::size_t... slot>
void fill_unsupported(ServiceSlot* slots, std::index_sequence<slot...>) {
    ((slots[slot] = reinterpret_cast<ServiceSlot>(unsupported<slot>)), ...);
}

PanelServices make_services() {
    PanelServices table{};
    fill_unsupported(reinterpret_cast<ServiceSlot*>(&table), std::make_index_sequence<panel_services_slots>());
    table.QueryElements = query_elements;
    table.InstallElements = install_elements;
    table.InitializeElements = initialize_elements;
    table.UpdateElements = update_elements;
    table.GenerateElements = generate_elements;
    table.DrawElements = draw_elements;
    table.KillElements = kill_elements;
    table.InstallMouseAreas = install_mouse_areas;
    table.RegisterMouseAreas = register_mouse_areas;
    table.UnregisterMouseAreas = unregister_mouse_areas;
    table.SendEvent = send_event;
    table.RefreshVariable = refresh_variable;
    return table;
}

const PanelServices services_table = make_services();

// ------------------------------------------------------------ drawing

// Where a moving element stands now, in panel pixels.
Placement placement_of(const Panel::Gauge& gauge, const ElementState& e) {
    Placement p{.valid = true};
    const ElementHeader& h = *e.header;
    if (e.kind == kind_needle) {
        const auto& needle = *reinterpret_cast<const NeedleElement*>(e.header);
        p.is_needle = true;
        // The map reads the bitmap as cut to its drawn pixels.
        const auto& cut = e.needle_day.front();
        p.map = raster::needle_map(h.pivot.x + 0.5 - cut.left, h.pivot.y + 0.5 - cut.top, needle.axis_end.x - h.pivot.x,
                                   needle.axis_end.y - h.pivot.y, e.angle,
                                   gauge.place.x + gauge.scale_x * (h.position.x + 0.5),
                                   gauge.place.y + gauge.scale_y * (h.position.y + 0.5), gauge.scale_x, gauge.scale_y);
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

void cover(const ElementState& e, const Placement& p, const Clip& clip, Coverage& c) {
    c.spans.clear();
    c.first = clip.row_first;
    if (!p.valid) return;
    int first = 0;
    int last = 0;
    if (p.is_needle) {
        raster::needle_rows(e.needle_day.front(), p.map, clip.row_last, first, last);
    } else {
        first = p.rect.y;
        last = p.rect.y + p.rect.height;
    }
    c.first = std::max(first, clip.row_first);
    last = std::min(last, clip.row_last);
    for (int y = c.first; y < last; ++y) {
        int x0 = 0;
        int x1 = 0;
        if (p.is_needle) {
            if (!raster::needle_span(e.needle_day.front(), p.map, y, clip.column_last, x0, x1)) x1 = x0;
        } else {
            x0 = p.rect.x;
            x1 = std::min(p.rect.x + p.rect.width, clip.column_last);
        }
        c.spans.push_back({.x0 = std::max(x0, clip.column_first), .x1 = x1});
    }
}

// Draws what `e` shows at `p` over the columns [x0, x1) of panel row y.
void draw_span(const ElementState& e, const Placement& p, const Coverage& c, bool night, Pixel* row, int y, int x0,
               int x1) {
    int c0 = 0;
    int c1 = 0;
    if (!c.on(y, c0, c1)) return;
    c0 = std::max(c0, x0);
    c1 = std::min(c1, x1);
    if (c1 <= c0) return;
    if (p.is_needle) {
        raster::draw_needle_span(row, y, c0, c1, (night ? e.needle_night : e.needle_day).front(), p.map);
        return;
    }
    const auto& sprite = (night ? e.night : e.day)[p.image];
    const Pixel* source =
        sprite.pixels.data() + static_cast<std::size_t>(y - p.rect.y) * sprite.width + (c0 - p.rect.x);
    raster::over_row(row + c0, source, c1 - c0);
}

void WESK_CALL draw_elements(ElementHeader* root) {
    Panel::Gauge* gauge = gauge_of_root(root, "DrawElements");
    if (gauge == nullptr || !gauge->installed) return;
    gauge->panel->draw_gauge(*gauge);
}

}  // namespace

// ------------------------------------------------------------ the panel

Panel::Panel(Aircraft& aircraft, PanelSize size)
    : aircraft_(aircraft),
      size_(size),
      day_background_(size.width, size.height, 0xFF000000u),
      background_(day_background_),
      canvas_(background_) {}

Panel::~Panel() {
    for (auto& gauge : gauges_) {
        CallingGauge calling(*gauge);
        if (gauge->installed) gauge->checked.header->kill();
        if (gauge->module_started) gauge->module.linkage->module_deinit();
        std::erase(registered_gauges, gauge.get());
    }
}

void Panel::set_background(Rgba colour) {
    day_background_ = Image(size_.width, size_.height, pack(colour));
    show_background();
}

void Panel::set_background(const Image& picture) {
    day_background_ = Image(size_.width, size_.height, 0xFF000000u);
    for (int y = 0; y < std::min(size_.height, picture.height); ++y)
        for (int x = 0; x < std::min(size_.width, picture.width); ++x)
            day_background_.at(x, y) = raster::over(picture.at(x, y), 0xFF000000u);
    show_background();
}

// The panel itself is not lit: at night it is dimmed like every unlit element.
void Panel::show_background() {
    background_ = day_background_;
    if (night_) {
        const auto dim = [](Pixel v) { return static_cast<Pixel>(std::lround(v * night_brightness)) & 0xFF; };
        for (Pixel& p : background_.pixels)
            p = (p & 0xFF000000u) | dim(p >> 16 & 0xFF) << 16 | dim(p >> 8 & 0xFF) << 8 | dim(p & 0xFF);
    }
    canvas_ = background_;
    mark_all_dirty();
}

void Panel::mark_all_dirty() {
    for (auto& gauge : gauges_) gauge->base_valid = false;
}

std::optional<std::size_t> Panel::add(const ModuleView& module, PanelRect place, ModuleProblem& problem,
                                      std::string_view gauge_name) {
    for (const auto& gauge : gauges_) {
        if (module.linkage != nullptr && gauge->module.linkage == module.linkage) {
            problem = {.check = ModuleCheck::already_added,
                       .message = module.file + ": its gauge is on the panel already; a module serves one gauge"};
            return std::nullopt;
        }
    }
    auto checked = check_module(module, gauge_name, problem);
    if (!checked) return std::nullopt;

    auto gauge = std::make_unique<Gauge>();
    gauge->panel = this;
    gauge->index = gauges_.size();
    gauge->module = module;
    gauge->checked = std::move(*checked);
    const auto& background = gauge->checked.elements.front().images.front();
    if (place.width <= 0 && place.height <= 0) {
        place.width = background.width;
        place.height = background.height;
    } else if (place.width <= 0) {
        place.width =
            std::max(1, static_cast<int>(std::lround(1.0 * place.height * background.width / background.height)));
    } else if (place.height <= 0) {
        place.height =
            std::max(1, static_cast<int>(std::lround(1.0 * place.width * background.height / background.width)));
    }
    gauge->place = place;
    for (auto& other : gauges_) {
        const PanelRect& o = other->place;
        if (place.x < o.x + o.width && o.x < place.x + place.width && place.y < o.y + o.height &&
            o.y < place.y + place.height) {
            other->overlaps = true;
            gauge->overlaps = true;
            other->base_valid = false;
        }
    }
    gauge->scale_x = static_cast<double>(place.width) / background.width;
    gauge->scale_y = static_cast<double>(place.height) / background.height;
    gauge->dirty_lo.assign(place.height, 0);
    gauge->dirty_hi.assign(place.height, 0);
    gauge->image_records.resize(gauge->checked.elements.size());

    bool after_moving = false;
    for (const auto& checked_element : gauge->checked.elements) {
        ElementState e;
        e.header = checked_element.header;
        e.kind = e.header->kind;
        const std::uint32_t flags = e.header->image_flags;
        e.erase = (flags & image_flag_erase) != 0;
        e.lit = (flags & image_flag_lit) != 0;
        const bool transparent = (flags & image_flag_transparent) != 0;
        bool moves = e.kind == kind_needle || e.kind == kind_slider;
        if (e.kind == kind_icon) {
            const auto& icon = *reinterpret_cast<const IconElement*>(e.header);
            moves = icon.image_count > 1 || icon.variable.id != 0 || icon.callback != nullptr;
        }
        e.moving = moves || after_moving;
        after_moving = e.moving;
        const double dim = e.lit ? 1.0 : night_brightness;
        for (const auto& bitmap : checked_element.images) {
            auto day = raster::sprite_of(bitmap, transparent, 1.0);
            auto night = raster::sprite_of(bitmap, transparent, dim);
            if (e.kind == kind_needle) {
                e.needle_day.push_back(raster::needle_sprite_of(day));
                e.needle_night.push_back(raster::needle_sprite_of(night));
            } else {
                const int w = std::max(1, static_cast<int>(std::lround(bitmap.width * gauge->scale_x)));
                const int h = std::max(1, static_cast<int>(std::lround(bitmap.height * gauge->scale_y)));
                e.day.push_back(raster::resized(day, w, h));
                e.night.push_back(raster::resized(night, w, h));
            }
        }
        gauge->elements.push_back(std::move(e));
    }
    registered_gauges.push_back(gauge.get());
    gauges_.push_back(std::move(gauge));
    return gauges_.size() - 1;
}

void Panel::install(std::vector<ModuleProblem>& problems) {
    for (auto& gauge : gauges_) {
        if (gauge->installed) continue;
        CallingGauge calling(*gauge);
        gauge->module.import_table->services = &services_table;
        if (!gauge->module_started) {
            gauge->module.linkage->module_init();
            gauge->module_started = true;
        }
        gauge->mouse_problem = {};
        gauge->checked.header->install(gauge->module.resources);
        gauge->checked.header->initialize();
        if (gauge->mouse_problem.check != ModuleCheck::passed) problems.push_back(gauge->mouse_problem);
    }
    installed_ = true;
}

void Panel::update() {
    for (auto& gauge : gauges_) {
        if (!gauge->installed) continue;
        CallingGauge calling(*gauge);
        gauge->checked.header->update();
    }
    report_.update = updates_++;
    report_.elements.clear();
    for (const auto& gauge : gauges_) {
        for (std::size_t i = 0; i < gauge->elements.size(); ++i) {
            const auto& e = gauge->elements[i];
            report_.elements.push_back({.gauge = gauge->index,
                                        .element = i,
                                        .kind = e.kind,
                                        .resource_id = e.header->resource_id,
                                        .display_value = e.value_x,
                                        .display_value_y = e.value_y,
                                        .needle_angle = e.kind == kind_needle ? face_direction(e.angle) : 0.0,
                                        .slider_x = static_cast<int>(std::lround(e.offset_x)),
                                        .slider_y = static_cast<int>(std::lround(e.offset_y)),
                                        .icon_image = e.image,
                                        .frozen = e.frozen});
        }
    }
    report_.events = std::move(pending_events_);
    pending_events_.clear();
    report_.help = pointer_info(pointer_x_, pointer_y_).help;
}

const Image& Panel::draw() {
    for (auto& gauge : gauges_) {
        if (!gauge->installed) continue;
        CallingGauge calling(*gauge);
        gauge->checked.header->generate(0);
        gauge->checked.header->draw();
    }
    if (overlapping_changed_) draw_overlapping();
    return canvas_;
}

void Panel::draw_overlapping() {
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
    for (auto& owned : gauges_) {
        Gauge& gauge = *owned;
        if (!gauge.overlaps || !gauge.installed) continue;
        if (!gauge.base_valid) compose_base(gauge);
        const PanelRect& place = gauge.place;
        const Clip clip{.row_first = std::max(place.y, 0),
                        .row_last = std::min(place.y + place.height, size_.height),
                        .column_first = std::max(place.x, 0),
                        .column_last = std::min(place.x + place.width, size_.width)};
        auto& next = gauge.next_placements;
        next.resize(gauge.elements.size());
        for (std::size_t i = 0; i < gauge.elements.size(); ++i) {
            auto& e = gauge.elements[i];
            if (!e.moving) continue;
            next[i] = placement_of(gauge, e);
            cover(e, next[i], clip, e.next_cover);
        }
        for (int y = clip.row_first; y < clip.row_last && clip.column_last > clip.column_first; ++y) {
            Pixel* row = canvas_.row(y);
            raster::over_row(row + clip.column_first, gauge.base.row(y - place.y) + (clip.column_first - place.x),
                             clip.column_last - clip.column_first);
            for (std::size_t i = 0; i < gauge.elements.size(); ++i) {
                const auto& e = gauge.elements[i];
                if (e.moving) draw_span(e, next[i], e.next_cover, night_, row, y, clip.column_first, clip.column_last);
            }
        }
        gauge.keep_frame_drawn();
    }
}

void Panel::compose_base(Gauge& gauge) {
    const PanelRect& place = gauge.place;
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
        if (e.moving) break;
        const Placement p = placement_of(gauge, e);
        const auto& sprite = (night_ ? e.night : e.day).front();
        for (int y = std::max(0, p.rect.y - place.y); y < std::min(place.height, p.rect.y - place.y + sprite.height);
             ++y) {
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
    gauge.redraw_all = true;
}

void Panel::draw_gauge(Gauge& gauge) {
    if (gauge.overlaps) {
        // Drawn with the gauges it overlaps, once all have drawn (draw_overlapping).
        overlapping_changed_ = overlapping_changed_ || !gauge.base_valid || gauge.redraw_all;
        auto& next = gauge.next_placements;
        next.resize(gauge.elements.size());
        for (std::size_t i = 0; i < gauge.elements.size(); ++i) {
            if (!gauge.elements[i].moving) continue;
            next[i] = placement_of(gauge, gauge.elements[i]);
            if (!(next[i] == gauge.elements[i].drawn)) overlapping_changed_ = true;
        }
        return;
    }
    if (!gauge.base_valid) compose_base(gauge);
    const PanelRect& place = gauge.place;
    const Clip clip{.row_first = std::max(place.y, 0),
                    .row_last = std::min(place.y + place.height, size_.height),
                    .column_first = std::max(place.x, 0),
                    .column_last = std::min(place.x + place.width, size_.width)};
    if (clip.row_first >= clip.row_last || clip.column_first >= clip.column_last) return;

    auto& lo = gauge.dirty_lo;
    auto& hi = gauge.dirty_hi;
    const auto mark = [&](const Coverage& c) {
        for (std::size_t i = 0; i < c.spans.size(); ++i) {
            const auto [x0, x1] = c.spans[i];
            if (x1 <= x0) continue;
            const int r = c.first + static_cast<int>(i) - place.y;
            if (lo[r] >= hi[r]) {
                lo[r] = x0;
                hi[r] = x1;
            } else {
                lo[r] = std::min(lo[r], x0);
                hi[r] = std::max(hi[r], x1);
            }
        }
    };

    auto& next = gauge.next_placements;
    next.resize(gauge.elements.size());
    for (std::size_t i = 0; i < gauge.elements.size(); ++i) {
        auto& e = gauge.elements[i];
        if (!e.moving) continue;
        next[i] = placement_of(gauge, e);
        const bool moved = !(next[i] == e.drawn);
        if (moved || gauge.redraw_all) {
            cover(e, next[i], clip, e.next_cover);
        } else {
            e.next_cover = e.drawn_cover;
        }
        if (gauge.redraw_all || !moved) continue;
        if (e.erase) mark(e.drawn_cover);
        mark(e.next_cover);
    }
    if (gauge.redraw_all) {
        for (int y = clip.row_first; y < clip.row_last; ++y) {
            lo[y - place.y] = clip.column_first;
            hi[y - place.y] = clip.column_last;
        }
    }

    for (int y = clip.row_first; y < clip.row_last; ++y) {
        const int r = y - place.y;
        if (lo[r] >= hi[r]) continue;
        Pixel* row = canvas_.row(y);
        std::copy(gauge.base.row(r) + (lo[r] - place.x), gauge.base.row(r) + (hi[r] - place.x), row + lo[r]);
        for (std::size_t i = 0; i < gauge.elements.size(); ++i) {
            const auto& e = gauge.elements[i];
            if (e.moving) draw_span(e, next[i], e.next_cover, night_, row, y, lo[r], hi[r]);
        }
        lo[r] = hi[r] = 0;
    }
    gauge.keep_frame_drawn();
}

std::vector<FrameLayer> Panel::frame_layers() const {
    std::vector<FrameLayer> layers;
    for (const auto& gauge : gauges_) {
        for (const auto& e : gauge->elements) {
            const Placement p = placement_of(*gauge, e);
            if (!p.valid) continue;
            FrameLayer layer{.clip = gauge->place};
            if (p.is_needle) {
                const auto& needle = (night_ ? e.needle_night : e.needle_day).front();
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
    return layers;
}

void Panel::set_pointer(int x, int y) {
    pointer_x_ = x;
    pointer_y_ = y;
}

namespace {

// The topmost gauge under a panel point.
template <class Gauges>
auto* gauge_at(Gauges& gauges, int x, int y) {
    for (auto it = gauges.rbegin(); it != gauges.rend(); ++it)
        if ((*it)->place.contains(x, y)) return it->get();
    return static_cast<decltype(gauges.front().get())>(nullptr);
}

// The click zone under a panel point of a gauge with live areas, or null.
const MouseArea* zone_at(const Panel::Gauge& gauge, int x, int y) {
    if (!gauge.areas_live || gauge.reference_width <= 0 || gauge.reference_height <= 0) return nullptr;
    // The point in the background's pixels, which the boxes are given in.
    const double bx = (x - gauge.place.x + 0.5) * gauge.reference_width / gauge.place.width;
    const double by = (y - gauge.place.y + 0.5) * gauge.reference_height / gauge.place.height;
    for (const auto& area : gauge.areas) {
        if (area.kind != mouse_click_zone) continue;
        const MouseBox& b = area.box;
        if (bx >= b.x && by >= b.y && bx < static_cast<double>(b.x) + b.width &&
            by < static_cast<double>(b.y) + b.height)
            return &area;
    }
    return nullptr;
}

}  // namespace

PointerInfo Panel::pointer_info(int x, int y) const {
    const Gauge* gauge = gauge_at(gauges_, x, y);
    if (gauge == nullptr) return {};
    PointerInfo info{.over_gauge = true, .gauge = gauge->index, .help = {}, .cursor = cursor_none};
    if (!gauge->areas_live || gauge->areas.empty()) return info;
    info.help = help_text(gauge->areas.front().help_id);
    info.cursor = gauge->areas.front().cursor;
    if (const MouseArea* zone = zone_at(*gauge, x, y)) info.cursor = zone->cursor;
    return info;
}

std::optional<EventTrace> Panel::click(int x, int y) {
    Gauge* gauge = gauge_at(gauges_, x, y);
    if (gauge == nullptr) return std::nullopt;
    const MouseArea* zone = zone_at(*gauge, x, y);
    if (zone == nullptr || (zone->trigger_flags & trigger_left_click) == 0) return std::nullopt;
    EventTrace event{.gauge = gauge->index, .event_id = zone->event_id, .value = 0, .from_click = true, .known = false};
    event.known = aircraft_.perform(zone->event_id, 0);
    record_event(event);
    return event;
}

void Panel::set_night(bool on) {
    if (night_ == on) return;
    night_ = on;
    show_background();
}

void Panel::fail(std::uint32_t key) { failures_.insert(key); }
void Panel::clear_failure(std::uint32_t key) { failures_.erase(key); }

bool Panel::needle_frozen(const Gauge& /*gauge*/, const ElementHeader* needle) const {
    if (needle->failures == nullptr || failures_.empty()) return false;
    // The list was checked to end within largest_failure_list entries.
    const auto* entry = reinterpret_cast<const FailureEntry*>(needle->failures);
    for (; entry->key != 0; ++entry)
        if (entry->action == failure_action_freeze && failures_.contains(entry->key)) return true;
    return false;
}

std::uint32_t Panel::query(std::size_t gauge) {
    Gauge& g = *gauges_.at(gauge);
    if (!g.installed) return 0;
    CallingGauge calling(g);
    return g.checked.header->query();
}

void Panel::note(std::string text) {
    // A gauge that repeats a call every update would otherwise fill memory.
    if (std::find(notices_.begin(), notices_.end(), text) == notices_.end()) notices_.push_back(std::move(text));
}

void Panel::record_event(EventTrace event) {
    if (!event.known) {
        note(gauges_[event.gauge]->name() + ": sent event " + hex(event.event_id) +
             ", which the aircraft does not know; ignored");
    }
    pending_events_.push_back(event);
}

std::size_t Panel::gauge_count() const { return gauges_.size(); }
std::string_view Panel::gauge_name(std::size_t gauge) const { return gauges_.at(gauge)->checked.header->name; }
std::string_view Panel::module_file(std::size_t gauge) const { return gauges_.at(gauge)->module.file; }
PanelRect Panel::place(std::size_t gauge) const { return gauges_.at(gauge)->place; }
PanelSize Panel::background_size(std::size_t gauge) const {
    const auto& b = gauges_.at(gauge)->checked.elements.front().images.front();
    return {.width = b.width, .height = b.height};
}

const std::vector<MouseArea>& Panel::mouse_areas(std::size_t gauge) const { return gauges_.at(gauge)->areas; }

}  // namespace wesk::host
