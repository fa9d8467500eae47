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

// The aircraft's value of `variable` into it, in the aircraft's units;
// `known` is what the aircraft keeps under its id.
void refresh(Panel::Gauge& gauge, ModuleVariable& variable, const AircraftVariable* known) {
    if (variable.id == 0) return;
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
    if (callback == nullptr) return raw;
    const InModule call(gauge.module.file.c_str(), gauge.gauge_name.c_str(), callback_name.c_str(), raw);
    return callback(&variable);
}

bool needle_frozen(const Panel::Gauge& gauge, const ElementHeader& needle) {
    const auto& failures = gauge.panel->failures();
    if (needle.failures == nullptr || failures.empty()) return false;
    // The list was checked to end within largest_failure_list entries.
    const auto* entry = reinterpret_cast<const FailureEntry*>(needle.failures);
    for (; entry->key != 0; ++entry)
        if (entry->action == failure_action_freeze && failures.contains(entry->key)) return true;
    return false;
}

void update_element(Panel::Gauge& gauge, ElementState& e) {
    switch (e.kind) {
        case kind_needle: {
            auto& needle = *reinterpret_cast<NeedleElement*>(e.header);
            e.value_x = display_value(gauge, needle.variable, e.variable, needle.callback, e.callback_name);
            e.frozen = needle_frozen(gauge, *e.header);
            const double target =
                dial_direction(needle.nonlinearity, needle.nonlinearity_count, e.header->position, e.value_x);
            if (e.frozen || !std::isfinite(target)) break;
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
                e.angle += std::clamp(way, -limit, limit);
            }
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
            e.offset_x = offset(e.value_x, slider.scale_x, e.offset_x);
            e.offset_y = offset(e.value_y, slider.scale_y, e.offset_y);
            break;
        }
        case kind_icon: {
            auto& icon = *reinterpret_cast<IconElement*>(e.header);
            e.value_x = display_value(gauge, icon.variable, e.variable, icon.callback, e.callback_name);
            const double last = icon.image_count - 1;
            e.image = std::isnan(e.value_x) ? 0 : static_cast<int>(std::clamp(std::trunc(e.value_x), 0.0, last));
            break;
        }
        default:
            break;
    }
}

}  // namespace

void install_elements(Panel::Gauge& gauge) {
    // The bitmaps were read when the module was checked; here each static
    // image gets its record, which the module may read the size from.
    for (std::size_t i = 0; i < gauge.elements.size(); ++i) {
        auto& e = gauge.elements[i];
        const auto& first = gauge.checked.elements[i].images.front();
        gauge.image_records[i] = {.tag = image_record_tag, .width = first.width, .height = first.height};
        switch (e.kind) {
            case kind_static:
                reinterpret_cast<StaticElement*>(e.header)->image = &gauge.image_records[i];
                break;
            case kind_needle:
                e.variable.bind(reinterpret_cast<const NeedleElement*>(e.header)->variable);
                break;
            case kind_slider:
                e.variable.bind(reinterpret_cast<const SliderElement*>(e.header)->x_variable);
                e.variable_y.bind(reinterpret_cast<const SliderElement*>(e.header)->y_variable);
                break;
            case kind_icon:
                e.variable.bind(reinterpret_cast<const IconElement*>(e.header)->variable);
                break;
            default:
                break;
        }
        e.angle_set = false;
        e.drawn = {};
    }
    gauge.installed = true;
    gauge.redraw_all = true;
}

void update_elements(Panel::Gauge& gauge) {
    for (auto& e : gauge.elements) update_element(gauge, e);
}

void kill_elements(Panel::Gauge& gauge) {
    for (auto& e : gauge.elements)
        if (e.kind == kind_static) reinterpret_cast<StaticElement*>(e.header)->image = nullptr;
    gauge.installed = false;
}

void refresh_variable(Panel::Gauge& gauge, ModuleVariable& variable) {
    refresh(gauge, variable, find_variable(variable.id));
}

}  // namespace wesk::host
