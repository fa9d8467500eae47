/*
 * Turns a run into text: an opening of '#' lines, then one line for each update report. trace_line
 * walks the report's elements in order, then its crashed gauges, the pointer and the events, and
 * appends each to one string. Neither function keeps state between calls or ends its text with a
 * newline; the caller adds that.
 */
#include "tools/wesk-panel/run/trace.h"

#include "host/number_text.h"

namespace wesk::panel_tool {

std::string trace_preamble(const std::string& scenario_name, double updates_per_second, long last_update) {
    return "# wesk-panel run " + scenario_name + ": " + exact(updates_per_second) +
           " updates per second, updates 0 to " + std::to_string(last_update) +
           "\n"
           "# update time | gauge [element]display value: needle /degrees (* held by a failure), icon #image,"
           " slider >offset | pointer x,y help \"text\" | events";
}

std::string trace_line(const std::vector<std::string>& labels, const host::UpdateReport& report,
                       double updates_per_second, const PointerPlace* pointer) {
    // An index past the end of the labels prints "?" rather than reading outside the vector.
    const auto label = [&](std::size_t gauge) { return gauge < labels.size() ? labels[gauge] : std::string("?"); };
    std::string line =
        std::to_string(report.update) + " " + fixed(static_cast<double>(report.update) / updates_per_second, 3) + "s";
    // No gauge has this index, so the first moving element opens a section.
    std::size_t gauge = static_cast<std::size_t>(-1);
    for (const auto& e : report.elements) {
        // Skipped before the gauge is compared, so a gauge with static elements alone gets no
        // section.
        if (e.kind == kind_static) continue;
        if (e.gauge != gauge) {
            gauge = e.gauge;
            line += " | " + label(gauge);
        }
        // Element 0 of the report prints as [1].
        line += " [" + std::to_string(e.element + 1) + "]" + fixed(e.display_value, 3);
        switch (e.kind) {
            case kind_needle:
                line += "/" + fixed(e.needle_angle, 2) + (e.frozen ? "*" : "");
                break;
            case kind_icon:
                line += "#" + std::to_string(e.icon_image);
                break;
            case kind_slider:
                line += ">" + std::to_string(e.slider_x) + "," + std::to_string(e.slider_y);
                break;
            default:
                break;
        }
    }
    for (const std::size_t faulted : report.faulted) line += " | " + label(faulted) + " crashed";
    if (pointer != nullptr) {
        line += " | pointer " + std::to_string(pointer->x) + "," + std::to_string(pointer->y) + " help \"" +
                std::string(report.help) + "\"";
    }
    line += " | events";
    if (report.events.empty()) line += " -";
    for (const auto& event : report.events) {
        const auto name = host::event_name(event.event_id);
        line += " " + label(event.gauge) + (event.from_click ? " click " : " code ") + hex(event.event_id) + " (" +
                (event.known && !name.empty() ? std::string(name) : "?") + ")";
        // A value of 0 is left out.
        if (event.value != 0) line += " value " + std::to_string(event.value);
    }
    return line;
}

}  // namespace wesk::panel_tool
