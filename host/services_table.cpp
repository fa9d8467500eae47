// The services table: what a module's calls into the host arrive at. Each
// entry maps the call back to its gauge by the root element or header it
// passes, never by trusting the pointer, and hands it to whichever of the
// panel's files does the work.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/panel_internal.h"

namespace wesk::host {

namespace {

// Every registered gauge in the order registered, and for each root and
// header the first of them that has it. A module calls with its own root
// while its own routine runs, and that is told from the calling gauge in
// one step; any other root or header is looked up in one step too.
std::vector<Panel::Gauge*> registered_gauges;
std::unordered_map<const ElementHeader*, Panel::Gauge*> gauge_by_root;
std::unordered_map<const GaugeHeader*, Panel::Gauge*> gauge_by_header;

Panel::Gauge* gauge_of_root(const ElementHeader* root, const char* entry) {
    if (calling_gauge != nullptr && calling_gauge->owns_root && calling_gauge->root() == root) return calling_gauge;
    if (const auto found = gauge_by_root.find(root); found != gauge_by_root.end()) return found->second;
    if (calling_gauge != nullptr)
        calling_gauge->panel->note(calling_gauge->name() + ": " + entry + " with an element that is not its root");
    return nullptr;
}

Panel::Gauge* gauge_of_header(const GaugeHeader* header, const char* entry) {
    if (calling_gauge != nullptr && calling_gauge->owns_header && calling_gauge->checked.header == header)
        return calling_gauge;
    if (const auto found = gauge_by_header.find(header); found != gauge_by_header.end()) return found->second;
    if (calling_gauge != nullptr)
        calling_gauge->panel->note(calling_gauge->name() + ": " + entry + " with a header that is not its own");
    return nullptr;
}

// The gauges still registered after `gauge` leaves: a key it held (its
// root or its header) maps to the first of them that has it, if any.
template <class Key>
void hand_on(Panel::Gauge& gauge, std::unordered_map<const Key*, Panel::Gauge*>& map, bool Panel::Gauge::*owns,
             const Key* (*key_of)(const Panel::Gauge&)) {
    if (!(gauge.*owns)) return;
    gauge.*owns = false;
    const Key* key = key_of(gauge);
    map.erase(key);
    const auto next = std::find_if(registered_gauges.begin(), registered_gauges.end(),
                                   [&](const Panel::Gauge* other) { return key_of(*other) == key; });
    if (next == registered_gauges.end()) return;
    map.emplace(key, *next);
    (*next)->*owns = true;
}

const ElementHeader* root_of(const Panel::Gauge& gauge) { return gauge.root(); }
const GaugeHeader* header_of(const Panel::Gauge& gauge) { return gauge.checked.header; }

std::uint32_t WESK_CALL query_elements_entry(ElementHeader* root) {
    gauge_of_root(root, "QueryElements");
    return 0;
}

void WESK_CALL install_elements_entry(ElementHeader* root, ResourceHandle resources) {
    Panel::Gauge* gauge = gauge_of_root(root, "InstallElements");
    if (gauge == nullptr) return;
    if (resources != gauge->module.resources)
        gauge->panel->note(gauge->name() + ": InstallElements with resources that are not its module's");
    install_elements(*gauge);
}

void WESK_CALL initialize_elements_entry(ElementHeader* root) { gauge_of_root(root, "InitializeElements"); }

void WESK_CALL update_elements_entry(ElementHeader* root) {
    Panel::Gauge* gauge = gauge_of_root(root, "UpdateElements");
    if (gauge == nullptr || !gauge->installed) return;
    CallingGauge calling(*gauge);
    update_elements(*gauge);
}

void WESK_CALL generate_elements_entry(ElementHeader* root, std::uint32_t /*phase*/) {
    gauge_of_root(root, "GenerateElements");
}

void WESK_CALL draw_elements_entry(ElementHeader* root) {
    Panel::Gauge* gauge = gauge_of_root(root, "DrawElements");
    if (gauge == nullptr || !gauge->installed) return;
    gauge->panel->compositor().draw_gauge(*gauge);
}

void WESK_CALL kill_elements_entry(ElementHeader* root) {
    Panel::Gauge* gauge = gauge_of_root(root, "KillElements");
    if (gauge == nullptr) return;
    kill_elements(*gauge);
}

void WESK_CALL install_mouse_areas_entry(MouseArea* areas, GaugeHeader* header, const void* reference_size) {
    Panel::Gauge* gauge = gauge_of_header(header, "InstallMouseAreas");
    if (gauge == nullptr) return;
    install_mouse_areas(*gauge, areas, reference_size);
}

void WESK_CALL register_mouse_areas_entry(MouseArea* areas, GaugeHeader* header) {
    Panel::Gauge* gauge = gauge_of_header(header, "RegisterMouseAreas");
    if (gauge == nullptr) return;
    register_mouse_areas(*gauge, areas);
}

void WESK_CALL unregister_mouse_areas_entry(MouseArea* areas, GaugeHeader* header) {
    Panel::Gauge* gauge = gauge_of_header(header, "UnregisterMouseAreas");
    if (gauge == nullptr) return;
    unregister_mouse_areas(*gauge, areas);
}

std::uint32_t WESK_CALL send_event_entry(std::uint32_t event_id, std::uint32_t value) {
    if (calling_gauge == nullptr) return 0;
    const bool known = calling_gauge->panel->aircraft().perform(event_id, value);
    calling_gauge->panel->record_event(
        {.gauge = calling_gauge->index, .event_id = event_id, .value = value, .from_click = false, .known = known});
    return known ? 1 : 0;
}

void WESK_CALL refresh_variable_entry(ModuleVariable* variable) {
    if (calling_gauge == nullptr || variable == nullptr) return;
    refresh_variable(*calling_gauge, *variable);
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
    table.QueryElements = query_elements_entry;
    table.InstallElements = install_elements_entry;
    table.InitializeElements = initialize_elements_entry;
    table.UpdateElements = update_elements_entry;
    table.GenerateElements = generate_elements_entry;
    table.DrawElements = draw_elements_entry;
    table.KillElements = kill_elements_entry;
    table.InstallMouseAreas = install_mouse_areas_entry;
    table.RegisterMouseAreas = register_mouse_areas_entry;
    table.UnregisterMouseAreas = unregister_mouse_areas_entry;
    table.SendEvent = send_event_entry;
    table.RefreshVariable = refresh_variable_entry;
    return table;
}

const PanelServices services = make_services();

}  // namespace

const PanelServices& services_table() { return services; }

void register_gauge(Panel::Gauge& gauge) {
    registered_gauges.push_back(&gauge);
    gauge.owns_root = gauge_by_root.try_emplace(gauge.root(), &gauge).second;
    gauge.owns_header = gauge_by_header.try_emplace(gauge.checked.header, &gauge).second;
}

void unregister_gauge(Panel::Gauge& gauge) {
    std::erase(registered_gauges, &gauge);
    hand_on(gauge, gauge_by_root, &Panel::Gauge::owns_root, root_of);
    hand_on(gauge, gauge_by_header, &Panel::Gauge::owns_header, header_of);
}

}  // namespace wesk::host
