// Mouse areas: the list a gauge installs and registers, the help text and
// cursor under a panel point, and a left click turned into its event.
#include "host/help_texts.h"
#include "host/panel_internal.h"

namespace wesk::host {

namespace {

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

void install_mouse_areas(Panel::Gauge& gauge, MouseArea* areas, const void* reference_size) {
    if (!check_mouse_areas(gauge.module, areas, gauge.mouse_problem, gauge.areas)) {
        gauge.panel->note(gauge.mouse_problem.message + "; the gauge's mouse areas are left out");
        gauge.areas.clear();
        return;
    }
    // The reference size is the size in the background's image record; take
    // it only from the host's own record.
    const auto* record = &gauge.image_records.front();
    if (reference_size != reinterpret_cast<const std::byte*>(record) + 4) {
        gauge.panel->note(gauge.name() + ": InstallMouseAreas with a reference size that is not the background's");
    }
    gauge.reference_width = record->width;
    gauge.reference_height = record->height;
    gauge.area_list = areas;
    gauge.areas_installed = true;
}

void register_mouse_areas(Panel::Gauge& gauge, MouseArea* areas) {
    if (!gauge.areas_installed || areas != gauge.area_list) {
        gauge.panel->note(gauge.name() + ": RegisterMouseAreas with a list that is not installed");
        return;
    }
    gauge.areas_live = true;
}

void unregister_mouse_areas(Panel::Gauge& gauge, MouseArea* areas) {
    if (areas == gauge.area_list) gauge.areas_live = false;
}

Panel::Gauge* gauge_at(const Compositor::Gauges& gauges, int x, int y) {
    for (auto it = gauges.rbegin(); it != gauges.rend(); ++it)
        if ((*it)->place.contains(x, y)) return it->get();
    return nullptr;
}

PointerInfo pointer_info_at(const Compositor::Gauges& gauges, int x, int y) {
    const Panel::Gauge* gauge = gauge_at(gauges, x, y);
    if (gauge == nullptr) return {};
    PointerInfo info{.over_gauge = true, .gauge = gauge->index, .help = {}, .cursor = cursor_none};
    if (!gauge->areas_live || gauge->areas.empty()) return info;
    info.help = help_text(gauge->areas.front().help_id);
    info.cursor = gauge->areas.front().cursor;
    if (const MouseArea* zone = zone_at(*gauge, x, y)) info.cursor = zone->cursor;
    return info;
}

const MouseArea* left_click_zone(const Panel::Gauge& gauge, int x, int y) {
    const MouseArea* zone = zone_at(gauge, x, y);
    return zone != nullptr && (zone->trigger_flags & trigger_left_click) != 0 ? zone : nullptr;
}

}  // namespace wesk::host
