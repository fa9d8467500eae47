// The element pass: the aircraft's values into the module's variables,
// the module's callbacks for the display values, and from them where each
// needle points, how far each slider has moved and which image each icon
// shows. What it leaves in each ElementState the compositor draws.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "host/dial_geometry.h"
#include "host/module_call.h"
#include "host/panel_internal.h"

namespace wesk::host {

namespace {

// ---- what the host keeps in the module's work fields (docs/host.md)
//
// The element pass keeps each element's state in the element's own work
// area, and each calibration point's direction in its entry's work slot,
// and reads them back at every update: a module that put any of them in
// memory the host cannot write is refused when it is added.

void put_double(std::uint32_t* words, double value) { std::memcpy(words, &value, sizeof value); }
double get_double(const std::uint32_t* words) {
    double value;
    std::memcpy(&value, words, sizeof value);
    return value;
}

// A needle's work area: its direction now (degrees clockwise from up, not
// reduced to a turn), its display value, whether the direction is set,
// whether a failure holds it.
constexpr std::size_t needle_direction_word = 0;
constexpr std::size_t needle_value_word = 2;
constexpr std::size_t needle_set_word = 4;
constexpr std::size_t needle_frozen_word = 5;
// A slider's work area: its offsets in background pixels.
constexpr std::size_t slider_x_word = 0;
constexpr std::size_t slider_y_word = 2;
// A static image's work area: its bitmap's width and height, and its place
// in drawing order counted from 1.
constexpr std::size_t static_width_word = 0;
constexpr std::size_t static_height_word = 1;
constexpr std::size_t static_place_word = 2;
// The header's host words: the gauge's number on the panel, from 1, and
// the updates since install.
constexpr std::size_t header_number_word = 0;
constexpr std::size_t header_updates_word = 1;
// A variable's type word.
constexpr std::uint32_t variable_type_unknown = 0;
constexpr std::uint32_t variable_type_double = 1;
constexpr std::uint32_t variable_type_word = 2;

// The direction of each calibration point from the needle's centre, into
// its entry's work slot.
void cache_directions(const NeedleElement& needle, const CheckedElement& checked) {
    for (std::uint32_t i = 0; i < checked.table_count; ++i) {
        NonlinearityEntry& entry = checked.table[i];
        put_double(entry.work, direction_to(needle.header.position, {entry.x, entry.y}));
    }
}

// Where the variable's value comes from, for the host's own fields.
void describe_source(ModuleVariable& variable, const AircraftVariable* known) {
    variable.pointer = const_cast<AircraftVariable*>(known);
    variable.type = known == nullptr ? variable_type_unknown
                    : known->integer ? variable_type_word
                                     : variable_type_double;
}

// The aircraft's value of `variable` into it, in the aircraft's units;
// `known` is what the aircraft keeps under its id.
void refresh(Panel::Gauge& gauge, ModuleVariable& variable, const AircraftVariable* known) {
    if (variable.id == 0) return;
    variable.old_value = variable.value;
    if (known == nullptr) {
        if (gauge.unknown_variables.insert(variable.id).second)
            gauge.panel->note(gauge.name() + ": reads variable " + std::to_string(variable.id) +
                              ", which the aircraft does not keep");
        return;
    }
    const double value = gauge.panel->aircraft().value(*known);
    if (known->integer) {
        const std::uint64_t word = static_cast<std::uint32_t>(value);  // the high half zero
        std::memcpy(&variable.value, &word, sizeof word);
    } else {
        variable.value = value;
    }
}

double raw_value(const ModuleVariable& variable, const AircraftVariable* known) {
    if (known != nullptr && known->integer) {
        std::uint32_t word;
        std::memcpy(&word, &variable.value, sizeof word);
        return word;
    }
    return variable.value;
}

double display_value(Panel::Gauge& gauge, ModuleVariable& variable, VariableBinding& binding, ValueCallback callback,
                     const std::string& callback_name) {
    const AircraftVariable* known = binding.of(variable);
    refresh(gauge, variable, known);
    const double raw = raw_value(variable, known);
    if (callback == nullptr || !callable(gauge, callback, callback_name)) return raw;
    const InModule call(gauge.module.file.c_str(), gauge.gauge_name.c_str(), callback_name.c_str(), raw);
    return callback(&variable);
}

// A counter: a table with a step of more than half a turn (the RPM
// vernier's 325.8 degrees from 0 to 9) carries its values on round the dial
// turn after turn, so a small change of the value is a long way for the
// needle. It closes a sixth of its way each update, never less than its
// max_degrees_per_tick nor more than ten times that: it keeps up with the
// value as a needle of its own rate could not, and still eases onto its
// mark at that rate.
constexpr double counter_share_per_update = 1.0 / 6.0;
constexpr double counter_fastest = 10.0;  // times max_degrees_per_tick

template <class DirectionOf>
bool counts_turns(std::uint32_t count, DirectionOf direction_of) {
    for (std::uint32_t i = 0; i + 1 < count; ++i)
        if (clockwise_turn(direction_of(i), direction_of(i + 1)) > 180.0) return true;
    return false;
}

bool needle_frozen(const Panel::Gauge& gauge, const CheckedElement& needle) {
    const auto& failures = gauge.panel->failures();
    if (needle.failure_count == 0 || failures.empty()) return false;
    // The entries before the list's end, as checked: the module may have
    // written over them since, but not moved the end.
    for (std::size_t i = 0; i < needle.failure_count; ++i) {
        const FailureEntry& entry = needle.failures[i];
        if (entry.key != 0 && entry.action == failure_action_freeze && failures.contains(entry.key)) return true;
    }
    return false;
}

// The element's variables refreshed, then its display value and from it
// its direction, offsets or image.
void step_element(Panel::Gauge& gauge, ElementState& e) {
    switch (e.kind) {
        case kind_needle: {
            auto& needle = *reinterpret_cast<NeedleElement*>(e.header);
            const CheckedElement& checked = *e.checked;
            e.value_x = display_value(gauge, needle.variable, e.variable, needle.callback, e.callback_name);
            e.frozen = needle_frozen(gauge, checked);
            put_double(needle.work + needle_value_word, e.value_x);
            needle.work[needle_frozen_word] = e.frozen ? 1 : 0;
            const auto direction_of = [&](std::size_t i) { return get_double(checked.table[i].work); };
            const double target = dial_direction_by(checked.table, checked.table_count, direction_of, e.value_x);
            // The needle's own state, as the host left it in the work area.
            e.angle = get_double(needle.work + needle_direction_word);
            e.angle_set = needle.work[needle_set_word] != 0;
            // A failure holds the needle where it stands; one never placed
            // stands nowhere yet, so it takes its value's direction first
            // and is held from there.
            if ((e.frozen && e.angle_set) || !std::isfinite(target)) break;
            const double limit = needle.max_degrees_per_tick;
            if (!e.angle_set || limit <= 0.0) {
                e.angle = target;
                e.angle_set = true;
            } else {
                // Never a chase of whole turns: a turn more or less points
                // the same way on the face, and a needle that may turn only
                // so far an update would lag its value by them. Only a table
                // that carries on past a full turn can ask for one.
                double way = target - e.angle;
                if (std::fabs(way) > 360.0) {
                    const double turns = 360.0 * std::trunc(way / 360.0);
                    e.angle += turns;
                    way -= turns;
                }
                double step = limit;
                if (counts_turns(checked.table_count, direction_of))
                    step = std::clamp(std::fabs(way) * counter_share_per_update, limit, counter_fastest * limit);
                e.angle += std::clamp(way, -step, step);
            }
            put_double(needle.work + needle_direction_word, e.angle);
            needle.work[needle_set_word] = 1;
            break;
        }
        case kind_slider: {
            auto& slider = *reinterpret_cast<SliderElement*>(e.header);
            e.value_x = display_value(gauge, slider.x_variable, e.variable, slider.x_callback, e.callback_name);
            e.value_y = display_value(gauge, slider.y_variable, e.variable_y, slider.y_callback, e.callback_name_y);
            const auto offset = [](double value, double scale, double previous) {
                const double pixels = value * scale;
                return std::isfinite(pixels) ? std::clamp(pixels, -largest_offset, largest_offset) : previous;
            };
            e.offset_x = offset(e.value_x, slider.scale_x, get_double(slider.work + slider_x_word));
            e.offset_y = offset(e.value_y, slider.scale_y, get_double(slider.work + slider_y_word));
            put_double(slider.work + slider_x_word, e.offset_x);
            put_double(slider.work + slider_y_word, e.offset_y);
            break;
        }
        case kind_icon: {
            auto& icon = *reinterpret_cast<IconElement*>(e.header);
            e.value_x = display_value(gauge, icon.variable, e.variable, icon.callback, e.callback_name);
            const double last = e.checked->image_count - 1;
            e.image = std::isnan(e.value_x) ? 0 : static_cast<int>(std::clamp(std::trunc(e.value_x), 0.0, last));
            break;
        }
        default:
            break;
    }
    // Where the element stands on the face for the coming draw.
    const auto moved = [](std::int32_t at, double offset) {
        if (offset == 0.0) return at;  // every element but a slider, and std::round is a library call
        const double place = std::round(static_cast<double>(at) + offset);
        return static_cast<std::int32_t>(std::clamp(place, -2147483648.0, 2147483647.0));
    };
    e.header->previous_position = {moved(e.header->position.x, e.offset_x), moved(e.header->position.y, e.offset_y)};
}

// One element's update; the gauge is marked moved if where it stands changed.
void update_element(Panel::Gauge& gauge, ElementState& e) {
    const ElementState::PlacedFor before{
        .angle = e.angle, .offset_x = e.offset_x, .offset_y = e.offset_y, .image = e.image};
    step_element(gauge, e);
    const ElementState::PlacedFor after{
        .angle = e.angle, .offset_x = e.offset_x, .offset_y = e.offset_y, .image = e.image};
    if (!(after == before)) gauge.moved = true;
}

}  // namespace

bool callable(Panel::Gauge& gauge, std::uintptr_t routine, const std::string& what) {
    if (routine != 0 && routine_in_code(gauge.module, routine)) return true;
    gauge.panel->refuse({.check = ModuleCheck::routine_outside,
                         .message = gauge.module.file + ": gauge \"" + gauge.gauge_name +
                                    "\": " + (what.find(' ') == std::string::npos ? "its " + what + " routine" : what) +
                                    (routine == 0 ? " is now null" : " now lies outside the module's code") +
                                    ", and the host does not call it"});
    return false;
}

void install_elements(Panel::Gauge& gauge) {
    // The bitmaps were read when the module was checked; here each static
    // image gets its record, which the module may read the size from.
    for (std::size_t i = 0; i < gauge.elements.size(); ++i) {
        auto& e = gauge.elements[i];
        const auto& first = gauge.checked.elements[i].images.front();
        gauge.image_records[i] = {.tag = image_record_tag, .width = first.width, .height = first.height};
        e.header->previous = i == 0 ? nullptr : gauge.elements[i - 1].header;
        e.header->previous_position = e.header->position;
        switch (e.kind) {
            case kind_static: {
                auto& image = *reinterpret_cast<StaticElement*>(e.header);
                image.image = &gauge.image_records[i];
                image.work[static_width_word] = static_cast<std::uint32_t>(first.width);
                image.work[static_height_word] = static_cast<std::uint32_t>(first.height);
                image.work[static_place_word] = static_cast<std::uint32_t>(i + 1);
                break;
            }
            case kind_needle: {
                auto& needle = *reinterpret_cast<NeedleElement*>(e.header);
                e.variable.bind(needle.variable);
                describe_source(needle.variable, e.variable.known);
                cache_directions(needle, *e.checked);
                std::memset(needle.work, 0, sizeof needle.work);
                break;
            }
            case kind_slider: {
                auto& slider = *reinterpret_cast<SliderElement*>(e.header);
                e.variable.bind(slider.x_variable);
                e.variable_y.bind(slider.y_variable);
                describe_source(slider.x_variable, e.variable.known);
                describe_source(slider.y_variable, e.variable_y.known);
                std::memset(slider.work, 0, sizeof slider.work);
                put_double(slider.work + slider_x_word, e.offset_x);
                put_double(slider.work + slider_y_word, e.offset_y);
                break;
            }
            case kind_icon: {
                auto& icon = *reinterpret_cast<IconElement*>(e.header);
                e.variable.bind(icon.variable);
                describe_source(icon.variable, e.variable.known);
                break;
            }
            default:
                break;
        }
        e.angle_set = false;
        e.drawn = {};
    }
    GaugeHeader& header = *gauge.checked.header;
    header.host_words[header_number_word] = static_cast<std::uint32_t>(gauge.index + 1);
    header.host_words[header_updates_word] = 0;
    gauge.installed = true;
    gauge.redraw_all = true;
    gauge.moved = true;
}

void update_elements(Panel::Gauge& gauge) {
    ++gauge.checked.header->host_words[header_updates_word];
    for (auto& e : gauge.elements) update_element(gauge, e);
}

void kill_elements(Panel::Gauge& gauge) {
    for (auto& e : gauge.elements)
        if (e.kind == kind_static) reinterpret_cast<StaticElement*>(e.header)->image = nullptr;
    gauge.installed = false;
}

void refresh_variable(Panel::Gauge& gauge, ModuleVariable& variable) {
    // A variable of the module's own is checked where it lies each time: a
    // real host writes it and faults if it cannot; ours refuses and says so.
    if (const auto part = read_only_part(gauge.module, &variable, sizeof variable)) {
        gauge.panel->refuse({.check = ModuleCheck::record_read_only,
                             .message = gauge.module.file + ": gauge \"" + gauge.gauge_name + "\": the variable " +
                                        std::to_string(variable.id) +
                                        " it hands RefreshVariable lies in read-only memory (" + *part +
                                        "), but the host writes its value there"});
        return;
    }
    const AircraftVariable* known = find_variable(variable.id);
    describe_source(variable, known);
    refresh(gauge, variable, known);
}

}  // namespace wesk::host
