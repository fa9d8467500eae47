/*
 * Flattens a gauge module's native element tree into plain `Element` values and looks them up by
 * bitmap. `read_gauge` runs `walk` from each root of the module's first gauge, and both lookups
 * scan the resulting list from the front, so the earliest element drawn wins. The references they
 * return point into `elements` and hold only while that vector is unchanged.
 */
#include "tools/artgen/gauge_data.h"

#include <stdexcept>

#include "host/module_loader.h"

namespace wesk::art {

namespace {

// Appends the parent before descending, which keeps drawing order; a null entry ends a child list.
void walk(const ElementHeader* element, std::vector<Element>& out) {
    Element e{.kind = element->kind,
              .resource_id = element->resource_id,
              .position = element->position,
              .pivot = element->pivot,
              .image_flags = element->image_flags};
    // The kind must match before the header is cast to its larger record; fields of other kinds
    // keep their zero defaults.
    if (element->kind == kind_needle) {
        const auto* needle = reinterpret_cast<const NeedleElement*>(element);
        e.variable_id = needle->variable.id;
        e.axis_end = needle->axis_end;
        e.calibration.assign(needle->nonlinearity, needle->nonlinearity + needle->nonlinearity_count);
    } else if (element->kind == kind_slider) {
        const auto* slider = reinterpret_cast<const SliderElement*>(element);
        e.scale_x = slider->scale_x;
        e.scale_y = slider->scale_y;
    } else if (element->kind == kind_icon) {
        e.image_count = reinterpret_cast<const IconElement*>(element)->image_count;
    }
    out.push_back(std::move(e));
    if (element->children != nullptr)
        for (ChildList child = element->children; *child != nullptr; ++child) walk(*child, out);
}

}  // namespace

GaugeData read_gauge(const std::string& module, const host::LoadedModule& loaded) {
    GaugeData data{.module = module};
    const GaugeHeader* header = loaded.linkage()->gauges[0];
    for (ChildList root = header->root_list; *root != nullptr; ++root) walk(*root, data.elements);
    return data;
}

const Element& GaugeData::needle(std::uint32_t resource_id, std::uint32_t variable_id) const {
    // Needles can share a bitmap: `needle(0x1200, 304)` passes over one following 305, while
    // variable 0 accepts either.
    for (const Element& e : elements)
        if (e.kind == kind_needle && e.resource_id == resource_id && (variable_id == 0 || e.variable_id == variable_id))
            return e;
    throw std::runtime_error(module + ": no needle of bitmap " + std::to_string(resource_id) + " following variable " +
                             std::to_string(variable_id));
}

const Element& GaugeData::element(std::uint32_t resource_id) const {
    // Matches an element of any kind.
    for (const Element& e : elements)
        if (e.resource_id == resource_id) return e;
    throw std::runtime_error(module + ": no element of bitmap " + std::to_string(resource_id));
}

}  // namespace wesk::art
