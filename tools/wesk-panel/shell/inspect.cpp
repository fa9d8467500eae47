/*
 * Turns a gauge module's records and a list of mouse areas into indented plain text.
 * describe_module has the host's checks walk the records first, and goes on to the gauge header,
 * its routines and its elements only if they yield a gauge. Describer gathers the element lines in
 * one string, which is appended at the end. describe_mouse_areas stands apart and works just from
 * the list it is given. Many fields that are expected to be zero are mentioned only when they are
 * not.
 */
#include "tools/wesk-panel/shell/inspect.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "host/aircraft.h"
#include "host/help_texts.h"
#include "host/module_checks.h"
#include "host/number_text.h"

namespace wesk::panel_tool {

namespace {

std::string point(Point p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

// Takes arrays as well as containers, through std::begin and std::end. An empty range counts as
// all zero.
template <typename Words>
bool all_zero(const Words& words) {
    return std::all_of(std::begin(words), std::end(words), [](auto w) { return w == 0; });
}

// Builds the element part of the description, each call adding its lines to the end of `text`, so
// the order of calls is the order of the output. It holds references to the header and the name
// lookup, not copies, so both must outlive it.
class Describer {
public:
    Describer(const GaugeHeader& header, const VariableName& variable_name)
        : header_(header), variable_name_(variable_name) {}

    // The elements the host's checks walked, in drawing order; each one's
    // depth is its parent's and one.
    void tree(const host::CheckedGauge& gauge) {
        // Runs parallel to gauge.elements. A parent has to come before its children, because its
        // depth is looked up while the list is still being filled. A negative parent marks a root:
        // parents -1, 0, 1, 0 give depths 0, 1, 2, 1.
        std::vector<int> depths;
        for (std::size_t i = 0; i < gauge.elements.size(); ++i) {
            const int parent = gauge.elements[i].parent;
            depths.push_back(parent < 0 ? 0 : depths[static_cast<std::size_t>(parent)] + 1);
            element(i, gauge.elements[i].header, depths.back());
        }
    }

    void element(std::size_t index, const ElementHeader* element, int depth) {
        line(depth, host::element_name(index, *element) + ", " +
                        (element->kind == kind_needle ? "turns about " : "at ") + point(element->position) +
                        " on the face, image flags " + hex(element->image_flags, 4));
        // Two levels in, not one, so that an element's details don't line up with its children,
        // whose own lines stand at depth + 1.
        const int inner = depth + 2;
        // Compares addresses, not contents: a header elsewhere with the same values is reported
        // too.
        if (element->gauge != &header_) line(inner, "gauge: NOT this module's header");
        if (element->special_flags != 0 || element->reserved != 0) {
            line(inner, "special flags " + hex(element->special_flags) + ", reserved " + hex(element->reserved));
        }
        if (element->previous_position.x != 0 || element->previous_position.y != 0 || element->previous != nullptr) {
            line(inner, "host's fields (previous position, previous) not zero");
        }
        if (element->failures != nullptr) {
            line(inner, "failures: key " + std::to_string(element->failures->entry.key) + ", action " +
                            std::to_string(element->failures->entry.action));
        }
        // The kind alone decides which full record the header is read as, so each cast must match
        // its kind. A kind without a case gets just the common lines above.
        switch (element->kind) {
            case kind_static: {
                const auto& e = *reinterpret_cast<const StaticElement*>(element);
                if (element->pivot.x != 0 || element->pivot.y != 0) line(inner, "pivot " + point(element->pivot));
                if (e.image != nullptr || !all_zero(e.work)) line(inner, "host's work fields not zero");
                break;
            }
            case kind_needle:
                needle(*reinterpret_cast<const NeedleElement*>(element), inner);
                break;
            case kind_slider:
                slider(*reinterpret_cast<const SliderElement*>(element), inner);
                break;
            case kind_icon:
                icon(*reinterpret_cast<const IconElement*>(element), inner);
                break;
            default:
                break;
        }
    }

    std::string text;

    // Depth 0 is indented by 2 spaces, depth 1 by 4 and depth 2 by 6, so even a root stands in
    // from the section headings.
    void line(int depth, const std::string& s) { text += std::string(2 + 2 * depth, ' ') + s + "\n"; }

private:
    // Id 0 means that no variable is set, and the lookup is not asked. An id for which the lookup
    // gives an empty name is printed as its number alone.
    std::string variable(const ModuleVariable& v) {
        if (v.id == 0) return "no variable";
        const auto name = variable_name_(v.id);
        return "variable " + std::to_string(v.id) + (name.empty() ? "" : " (" + name + ")");
    }

    void needle(const NeedleElement& e, int depth) {
        line(depth, "pivot " + point(e.header.pivot) + ", axis end " + point(e.axis_end) + " in its bitmap");
        line(depth, variable(e.variable) + ", " +
                        (e.callback != nullptr ? "through its callback" : "no callback: the raw value") + ", at most " +
                        std::to_string(e.max_degrees_per_tick) + " degrees per update");
        if (!all_zero(e.unused_a)) line(depth, "unused words not zero");
        if (!all_zero(e.work)) line(depth, "host's work area not zero");
        line(depth, "calibration, " + std::to_string(e.nonlinearity_count) + " points (value: face pixel)");
        // Prints 64 points at most, while the line above gives the full count: a count of 70 would
        // be followed by 64 lines.
        for (std::uint32_t i = 0; i < e.nonlinearity_count && i < 64; ++i) {
            const auto& entry = e.nonlinearity[i];
            line(depth + 1, exact(entry.value) + ": " + point({entry.x, entry.y}));
        }
    }

    void slider(const SliderElement& e, int depth) {
        // Both axes go through the same wording. An axis without a variable still gets its line,
        // reading "no variable", so a slider that moves one way shows which axis is idle.
        const auto axis = [&](const char* name, const ModuleVariable& v, ValueCallback callback, double scale) {
            line(depth, std::string(name) + ": " + variable(v) + ", " +
                            (callback != nullptr ? "callback" : "no callback") + ", " + exact(scale) +
                            " pixels per unit");
        };
        axis("x", e.x_variable, e.x_callback, e.scale_x);
        axis("y", e.y_variable, e.y_callback, e.scale_y);
        if (!all_zero(e.work)) line(depth, "host's work area not zero");
    }

    void icon(const IconElement& e, int depth) {
        std::string images;
        // The image ids are computed, not read from a list: each is the element's own resource id
        // plus k steps of icon_resource_step, so the first image is the resource id itself. The
        // list stops after 64 ids though the count is printed in full, and a count of zero or less
        // leaves it empty.
        for (int k = 0; k < e.image_count && k < 64; ++k) {
            images += (k == 0 ? "" : ", ") +
                      hex(e.header.resource_id + icon_resource_step * static_cast<std::uint32_t>(k), 4);
        }
        line(depth, variable(e.variable) + ", " + (e.callback != nullptr ? "callback" : "no callback") + ", " +
                        std::to_string(e.image_count) + " images: " + images);
        if (!all_zero(e.unused_a) || !all_zero(e.unused_b)) line(depth, "unused words not zero");
    }

    const GaugeHeader& header_;
    const VariableName& variable_name_;
};

// A kind outside the four known ones still gets words, so the rest of its line is printed as
// usual.
const char* area_kind(std::uint32_t kind) {
    switch (kind) {
        case mouse_group_begin:
            return "group begin";
        case mouse_click_zone:
            return "click zone";
        case mouse_group_end:
            return "group end";
        case mouse_end_of_list:
            return "end of list";
        default:
            return "UNKNOWN KIND";
    }
}

}  // namespace

// Builds the text from the outside in: linkage and import table, gauge header, routines, elements.
// `problem` is handed to the host's checks, and the refusal line takes the name of the check from
// it.
std::string describe_module(const host::ModuleView& module, const VariableName& variable_name,
                            host::ModuleProblem& problem) {
    // Nothing is followed that the host's checks have not passed.
    const auto gauge = host::check_module_records(module, {}, problem);
    std::string out;
    // The loader found both by name, inside the module.
    if (module.linkage != nullptr && module.import_table != nullptr) {
        const Linkage& linkage = *module.linkage;
        const ImportTable& imports = *module.import_table;
        out += "linkage: module id " + hex(linkage.module_id, 2) + ", flags " + std::to_string(linkage.flags) +
               ", version " + std::to_string(linkage.version) + ", reserved " + std::to_string(linkage.reserved) +
               ", " + (linkage.module_init != nullptr ? "module_init" : "NO module_init") + ", " +
               (linkage.module_deinit != nullptr ? "module_deinit" : "NO module_deinit") + "\n";
        out += "import table: service table id " + hex(imports.services_id, 2) + ", end " +
               std::to_string(imports.end_id) + "\n";
    }
    // Comes after the linkage and import table on purpose: a refused module still shows those two,
    // then the name of the check that refused it. Everything below may follow the gauge's
    // pointers.
    if (!gauge) return out + "\nthe host refuses the records (" + std::string(host::check_name(problem.check)) + ")\n";
    const GaugeHeader* header = gauge->header;
    // Reads the linkage without a null test, so it depends on the checks yielding no gauge for a
    // module that has none. A second slot that is not null means a further gauge.
    if (module.linkage->gauges[1] != nullptr) out += "MORE THAN ONE GAUGE: only the first is described\n";

    out += "\ngauge \"" + std::string(header->name) + "\": version " + std::to_string(header->version) + ", size_mm " +
           std::to_string(header->size_mm) + ", reserved " + std::to_string(header->reserved) + "\n";
    // Pairs each routine's name with whether its pointer is set, so all seven are listed in a
    // fixed order. A null kill, for instance, reads "kill (MISSING)".
    const std::pair<const char*, bool> routines[] = {
        {"query", header->query != nullptr},
        {"install", header->install != nullptr},
        {"initialize", header->initialize != nullptr},
        {"update", header->update != nullptr},
        {"generate", header->generate != nullptr},
        {"draw", header->draw != nullptr},
        {"kill", header->kill != nullptr},
    };
    out += "  routines:";
    for (const auto& [name, present] : routines) out += std::string(" ") + name + (present ? "" : " (MISSING)");
    out += "\n";
    if (!all_zero(header->host_words)) out += "  host's words not zero\n";

    out += "\nelements, in drawing order:\n";
    Describer describer(*header, variable_name);
    describer.tree(*gauge);
    // Goes through the describer so that it lands below the elements. It has to run before the
    // text is appended, or the line would be lost.
    if (header->root_list[1] != nullptr) describer.line(0, "ROOT LIST HOLDS MORE THAN ONE ELEMENT");
    out += describer.text;
    return out;
}

// Writes one line for each area in the order given. Groups are not indented: their begin and end
// lines alone show what lies between them.
std::string describe_mouse_areas(const std::vector<MouseArea>& areas) {
    std::string out = "\nmouse areas:\n";
    if (areas.empty()) return out + "  none registered\n";
    for (const MouseArea& a : areas) {
        std::string line = "  " + std::string(area_kind(a.kind));
        // The box is spelt out as x, y, width x height for a click zone only. For other kinds it
        // is expected to be zero, so a box with any value set is just noted, without its numbers.
        if (a.kind == mouse_click_zone) {
            line += " (" + std::to_string(a.box.x) + ", " + std::to_string(a.box.y) + ", " +
                    std::to_string(a.box.width) + " x " + std::to_string(a.box.height) + ")";
        } else if (a.box.x != 0 || a.box.y != 0 || a.box.width != 0 || a.box.height != 0) {
            line += " box not zero";
        }
        line += ", cursor " + std::to_string(a.cursor);
        // The beginning of a group shows its help id even when that is 0; other kinds show it only
        // when it is set. The quoted text is added only if the host has one for the id.
        if (a.help_id != 0 || a.kind == mouse_group_begin) {
            const auto text = host::help_text(a.help_id);
            line += ", help " + hex(a.help_id, 4) + (text.empty() ? "" : " \"" + std::string(text) + "\"");
        }
        if (a.trigger_flags != 0) line += ", trigger " + hex(a.trigger_flags, 8);
        // An event the host has no name for keeps its number alone, so it still shows in the line.
        if (a.event_id != 0) {
            const auto name = host::event_name(a.event_id);
            line += ", event " + hex(a.event_id) + (name.empty() ? "" : " (" + std::string(name) + ")");
        }
        // Says only that a pointer is set, since an address can differ from one load to the next.
        if (a.function != nullptr || a.data != nullptr) line += ", function or data set";
        out += line + "\n";
    }
    return out;
}

}  // namespace wesk::panel_tool
