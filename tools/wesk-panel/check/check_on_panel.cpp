#include "tools/wesk-panel/check/check_on_panel.h"

#include <algorithm>
#include <cmath>

#include "host/module_checks.h"
#include "host/module_view_of.h"
#include "host/number_text.h"

namespace wesk::panel_tool {

namespace {

// After each call on the panel, the x87 register stack emptied and its
// control word kept: a routine that leaves a value there (the stack check
// tells it) would otherwise fill the stack within a few updates and turn
// the host's own arithmetic into NaNs, and show as a fault of every check
// that runs the gauge.
void empty_x87() {
#if defined(__i386__)
    std::uint16_t control = 0;
    asm volatile("fnstcw %0" : "=m"(control));
    asm volatile("fninit");
    asm volatile("fldcw %0" : : "m"(control));
#endif
}

}  // namespace

GaugeOnPanel::GaugeOnPanel(const char* owner) : owner_(owner) {}

std::unique_ptr<GaugeOnPanel> GaugeOnPanel::open(host::LoadedModule& module, const char* owner,
                                                 const VariableValues& values, bool night, std::string& problem) {
    const host::ModuleView view = host::view_of(module);
    host::ModuleProblem refused;
    const auto gauge = host::check_module(view, {}, refused);
    if (!gauge) {
        problem = refused.message;
        return nullptr;
    }
    const auto& images = gauge->elements.front().images;
    const host::PanelSize size =
        images.empty() ? host::PanelSize{1, 1} : host::PanelSize{images.front().width, images.front().height};
    std::unique_ptr<GaugeOnPanel> on(new GaugeOnPanel(owner));
    on->panel_ = std::make_unique<host::Panel>(on->aircraft, size);
    on->panel_->set_background(host::Rgba{});  // transparent around the gauge
    if (!on->panel_->add(view, {.x = 0, .y = 0, .width = size.width, .height = size.height}, refused)) {
        problem = refused.message;
        return nullptr;
    }
    for (const auto& [id, value] : values) on->aircraft.set(id, value);
    on->panel_->set_night(night);
    now_running(owner, "install", "module_init, install and initialize on the host's panel");
    std::vector<host::ModuleProblem> problems;  // a broken mouse area list is mouse_areas' to tell
    on->panel_->install(problems);
    empty_x87();
    on->installed_ = true;
    return on;
}

GaugeOnPanel::~GaugeOnPanel() {
    if (!installed_) return;
    now_running(owner_, "kill", "kill and module_deinit on the host's panel");
    panel_->shut_down();
}

void GaugeOnPanel::update(const std::string& what) {
    now_running(owner_, "update", what);
    panel_->update();
    empty_x87();
}

const host::Image& GaugeOnPanel::draw(const std::string& what) {
    now_running(owner_, "draw", what);
    const host::Image& picture = panel_->draw();
    empty_x87();
    return picture;
}

const host::ElementTrace* GaugeOnPanel::element(std::size_t index) const {
    for (const auto& e : panel_->report().elements) {
        if (e.element == index) return &e;
    }
    return nullptr;
}

void GaugeOnPanel::settle(long longest) {
    update("update 1 of settling");
    for (long i = 1; i < longest; ++i) {
        const host::UpdateReport before = panel_->report();
        update("update " + std::to_string(i + 1) + " of settling");
        const auto& after = panel_->report().elements;
        bool same = before.elements.size() == after.size();
        for (std::size_t k = 0; same && k < after.size(); ++k) {
            const auto& x = before.elements[k];
            const auto& y = after[k];
            same = x.needle_angle == y.needle_angle && x.slider_x == y.slider_x && x.slider_y == y.slider_y &&
                   x.icon_image == y.icon_image;
        }
        if (same) return;
    }
}

std::string variable_word(std::uint32_t id) {
    if (const auto* known = host::find_variable(id)) return std::string(known->name);
    return std::to_string(id);
}

namespace {

// Simulator values to try a needle at: 0 and magnitudes from 2^-20 to 2^40
// of either sign, rising.
std::vector<double> probe_values() {
    std::vector<double> values{0.0};
    for (int exponent = -20; exponent <= 40; ++exponent) {
        for (const double mantissa : {1.0, 1.25, 1.5, 1.75}) {
            values.push_back(std::ldexp(mantissa, exponent));
            values.push_back(-std::ldexp(mantissa, exponent));
        }
    }
    std::sort(values.begin(), values.end());
    return values;
}

}  // namespace

std::vector<DrivenNeedle> driven_needles(host::LoadedModule& module, const char* owner) {
    std::vector<DrivenNeedle> found;
    const host::ModuleView view = host::view_of(module);
    host::ModuleProblem problem;
    const auto gauge = host::check_module_records(view, {}, problem);
    if (!gauge) return found;
    std::string refused;
    auto on = GaugeOnPanel::open(module, owner, {}, false, refused);
    if (!on) return found;
    const std::vector<double> probes = probe_values();
    for (std::size_t i = 0; i < gauge->elements.size(); ++i) {
        const ElementHeader* e = gauge->elements[i].header;
        if (e->kind != kind_needle) continue;
        const auto* needle = reinterpret_cast<const NeedleElement*>(e);
        DrivenNeedle driven{.element = i, .name = host::element_name(i, *e), .variable = needle->variable.id};
        if (driven.variable == 0 || host::find_variable(driven.variable) == nullptr) {
            found.push_back(std::move(driven));
            continue;
        }
        const auto shown = [&](double input) {
            on->aircraft.set(driven.variable, input);
            on->update("finding the calibration points of " + driven.name + ": " + variable_word(driven.variable) +
                       "=" + exact(input));
            const auto* trace = on->element(i);
            return trace ? trace->display_value : std::nan("");
        };
        std::vector<double> at;
        at.reserve(probes.size());
        for (const double p : probes) at.push_back(shown(p));
        // The boundary between two neighbouring probes where `holds` starts
        // to hold, rising: the least value for which it does.
        const auto boundary = [&](double low, double high, const auto& holds) {
            for (int step = 0; step < 64; ++step) {
                const double middle = low + (high - low) / 2;
                if (!(middle > low && middle < high)) break;
                (holds(shown(middle)) ? high : low) = middle;
            }
            return high;
        };
        for (std::uint32_t k = 0; k < needle->nonlinearity_count; ++k) {
            const double wanted = needle->nonlinearity[k].value;
            // The least value that shows the entry's value or more; a needle
            // held at its lowest entry below the scale shows it for every
            // value down from where the scale starts, so there the greatest
            // value that shows it or less.
            const auto at_least = [&](double d) { return d >= wanted; };
            const auto above = [&](double d) { return d > wanted; };
            std::optional<double> point;
            const auto first = std::find_if(at.begin(), at.end(), at_least);
            if (first != at.end() && first != at.begin()) {
                const auto p = static_cast<std::size_t>(first - at.begin());
                point = *first == wanted ? probes[p] : boundary(probes[p - 1], probes[p], at_least);
            } else if (first == at.begin()) {
                const auto over = std::find_if(at.begin(), at.end(), above);
                if (over != at.end() && over != at.begin()) {
                    const auto p = static_cast<std::size_t>(over - at.begin());
                    point = std::nextafter(boundary(probes[p - 1], probes[p], above), -INFINITY);
                }
            }
            driven.points.push_back(point);
        }
        found.push_back(std::move(driven));
    }
    return found;
}

}  // namespace wesk::panel_tool
