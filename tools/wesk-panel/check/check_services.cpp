/*
 * Stands in for the panel services table: each entry notes its name and raw argument words, and a
 * few also return a preset value or do a small piece of work. The entries are plain functions with
 * no context argument, so they reach their recorder through one file-wide pointer, which the last
 * recorder constructed or activated holds. Two tables exist, one live and one whose named entries
 * also note that they were reached through the old place; moving swaps which address holds which.
 */
#include "tools/wesk-panel/check/check_services.h"

#include <cstdio>

namespace wesk::panel_tool {

namespace {

RecordingServices* active = nullptr;

// A recorder must be active when any entry runs, as the pointer is used unchecked. Calls append in
// the order made, across all entries.
void record(const char* entry, std::vector<std::uintptr_t> arguments) {
    active->calls.push_back({entry, std::move(arguments)});
}

// Pointers are kept as bare addresses: what they pointed to is not captured, so a later reader can
// compare identity but not contents.
template <class T>
std::uintptr_t word(T value) {
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<std::uintptr_t>(value);
    } else {
        return static_cast<std::uintptr_t>(value);
    }
}

std::uint32_t WESK_CALL query_elements(ElementHeader* root) {
    record("QueryElements", {word(root)});
    return active->query_result;
}
void WESK_CALL install_elements(ElementHeader* root, ResourceHandle resources) {
    record("InstallElements", {word(root), resources});
    // The root is written to as a StaticElement, so it must really be one. The image points into
    // the recorder and lasts no longer than it does.
    reinterpret_cast<StaticElement*>(root)->image = &active->background_image;
}
void WESK_CALL initialize_elements(ElementHeader* root) { record("InitializeElements", {word(root)}); }
void WESK_CALL update_elements(ElementHeader* root) { record("UpdateElements", {word(root)}); }
void WESK_CALL generate_elements(ElementHeader* root, std::uint32_t phase) {
    record("GenerateElements", {word(root), phase});
}
void WESK_CALL draw_elements(ElementHeader* root) { record("DrawElements", {word(root)}); }
void WESK_CALL kill_elements(ElementHeader* root) { record("KillElements", {word(root)}); }
void WESK_CALL install_mouse_areas(MouseArea* areas, GaugeHeader* gauge, const void* reference_size) {
    record("InstallMouseAreas", {word(areas), word(gauge), word(reference_size)});
}
void WESK_CALL register_mouse_areas(MouseArea* areas, GaugeHeader* gauge) {
    record("RegisterMouseAreas", {word(areas), word(gauge)});
}
void WESK_CALL unregister_mouse_areas(MouseArea* areas, GaugeHeader* gauge) {
    record("UnregisterMouseAreas", {word(areas), word(gauge)});
}
std::uint32_t WESK_CALL send_event(std::uint32_t event_id, std::uint32_t value) {
    record("SendEvent", {event_id, value});
    return active->send_event_result;
}
void WESK_CALL refresh_variable(ModuleVariable* variable) {
    record("RefreshVariable", {word(variable)});
    // Runs after the call is noted, so the record holds the call before whatever refresh does. The
    // variable must not be null.
    active->refresh(*variable);
}

// One reporter per unnamed slot, so that the record says which was called.
template <std::size_t slot>
void WESK_CALL unsupported() {
    // The argument is the slot's byte offset with 4-byte slots: slot 3 is recorded as 0xc.
    record("unsupported", {slot * 4});
}

// An entry of the table's old place: notes the call, then serves it.
template <auto entry, const char* name>
struct Stale;
// The signature is deduced from the entry itself, so a wrapper takes and returns exactly what its
// entry does. A call lands in both stale_calls and calls.
template <class R, class... A, R(WESK_CALL* entry)(A...), const char* name>
struct Stale<entry, name> {
    static R WESK_CALL call(A... arguments) {
        active->stale_calls.emplace_back(name);
        return entry(arguments...);
    }
};

// Named arrays, because a string literal cannot be a template argument.
constexpr char query_name[] = "QueryElements";
constexpr char install_name[] = "InstallElements";
constexpr char initialize_name[] = "InitializeElements";
constexpr char update_name[] = "UpdateElements";
constexpr char generate_name[] = "GenerateElements";
constexpr char draw_name[] = "DrawElements";
constexpr char kill_name[] = "KillElements";
constexpr char install_areas_name[] = "InstallMouseAreas";
constexpr char register_areas_name[] = "RegisterMouseAreas";
constexpr char unregister_areas_name[] = "UnregisterMouseAreas";
constexpr char send_event_name[] = "SendEvent";
constexpr char refresh_name[] = "RefreshVariable";

template <std::size_t... slot>
void fill_unsupported(ServiceSlot* slots, std::index_sequence<slot...>) {
    ((slots[slot] = unsupported<slot>), ...);
}

}  // namespace

RecordingServices::RecordingServices() {
    // Must come first: it writes every slot, and the assignments below then replace the named
    // ones.
    fill_unsupported(reinterpret_cast<ServiceSlot*>(&live_), std::make_index_sequence<panel_services_slots>());
    live_.QueryElements = query_elements;
    live_.InstallElements = install_elements;
    live_.InitializeElements = initialize_elements;
    live_.UpdateElements = update_elements;
    live_.GenerateElements = generate_elements;
    live_.DrawElements = draw_elements;
    live_.KillElements = kill_elements;
    live_.InstallMouseAreas = install_mouse_areas;
    live_.RegisterMouseAreas = register_mouse_areas;
    live_.UnregisterMouseAreas = unregister_mouse_areas;
    live_.SendEvent = send_event;
    live_.RefreshVariable = refresh_variable;
    // Copying first keeps the unsupported reporters in the unnamed slots; those note no stale
    // call.
    stale_ = live_;
    stale_.QueryElements = Stale<query_elements, query_name>::call;
    stale_.InstallElements = Stale<install_elements, install_name>::call;
    stale_.InitializeElements = Stale<initialize_elements, initialize_name>::call;
    stale_.UpdateElements = Stale<update_elements, update_name>::call;
    stale_.GenerateElements = Stale<generate_elements, generate_name>::call;
    stale_.DrawElements = Stale<draw_elements, draw_name>::call;
    stale_.KillElements = Stale<kill_elements, kill_name>::call;
    stale_.InstallMouseAreas = Stale<install_mouse_areas, install_areas_name>::call;
    stale_.RegisterMouseAreas = Stale<register_mouse_areas, register_areas_name>::call;
    stale_.UnregisterMouseAreas = Stale<unregister_mouse_areas, unregister_areas_name>::call;
    stale_.SendEvent = Stale<send_event, send_event_name>::call;
    stale_.RefreshVariable = Stale<refresh_variable, refresh_name>::call;
    places_[0] = live_;
    places_[1] = stale_;
    active = this;
}

RecordingServices::~RecordingServices() {
    // Only the active recorder clears the pointer, so destroying an older one leaves a newer one
    // connected. No earlier recorder is restored; activate() does that.
    if (active == this) active = nullptr;
}

void RecordingServices::activate() { active = this; }

// The place being left turns stale before the other turns live, so a caller still holding the old
// table address is noted yet served. With two places, a second move returns to the first address,
// and a pointer kept from then is live again. Entry addresses copied out of a live table
// beforehand bypass the noting.
const PanelServices* RecordingServices::move() {
    places_[current_] = stale_;
    current_ = 1 - current_;
    places_[current_] = live_;
    return &places_[current_];
}

// One line a call: SendEvent with 16 and 2 gives "SendEvent(0x10, 0x2)", and no arguments gives
// empty parentheses.
std::string describe(const std::vector<ServiceCall>& calls) {
    std::string text;
    for (const auto& call : calls) {
        text += call.entry + "(";
        for (std::size_t i = 0; i < call.arguments.size(); ++i) {
            // The longest piece, a separator, 0x and 16 digits, takes 21 bytes with its
            // terminator.
            char number[32];
            std::snprintf(number, sizeof number, "%s0x%llx", i ? ", " : "",
                          static_cast<unsigned long long>(call.arguments[i]));
            text += number;
        }
        text += ")\n";
    }
    return text;
}

}  // namespace wesk::panel_tool
