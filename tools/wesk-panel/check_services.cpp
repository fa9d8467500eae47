#include "tools/wesk-panel/check_services.h"

#include <cstdio>

namespace wesk::panel_tool {

namespace {

// The services use this without a null check, so they may be called only while a recorder exists.
RecordingServices* active = nullptr;

void record(const char* entry, std::vector<std::uintptr_t> arguments) {
    active->calls.push_back({entry, std::move(arguments)});
}

// Turns a pointer or an integer into one recorded word; `if constexpr` is needed because each cast
// is valid for just one of the two.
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
    // Besides recording, this sets the root's image, so `root` must be the header of a
    // StaticElement.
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
    // The record keeps just the variable's address; the refresh then works on the variable itself,
    // which must not be null.
    active->refresh(*variable);
}

// One reporter per unnamed slot, so that the record says which was called.
template <std::size_t slot>
void WESK_CALL unsupported() {
    // Slot 5 is recorded as 0x14, its byte offset in a table of 32-bit pointers, even on a 64-bit
    // build.
    record("unsupported", {slot * 4});
}

template <std::size_t... slot>
void fill_unsupported(ServiceSlot* slots, std::index_sequence<slot...>) {
    ((slots[slot] = unsupported<slot>), ...);
}

}  // namespace

RecordingServices::RecordingServices() {
    // Fills every slot first; the assignments below then replace the named ones. The other order
    // would wipe them out.
    fill_unsupported(reinterpret_cast<ServiceSlot*>(&table_), std::make_index_sequence<panel_services_slots>());
    table_.QueryElements = query_elements;
    table_.InstallElements = install_elements;
    table_.InitializeElements = initialize_elements;
    table_.UpdateElements = update_elements;
    table_.GenerateElements = generate_elements;
    table_.DrawElements = draw_elements;
    table_.KillElements = kill_elements;
    table_.InstallMouseAreas = install_mouse_areas;
    table_.RegisterMouseAreas = register_mouse_areas;
    table_.UnregisterMouseAreas = unregister_mouse_areas;
    table_.SendEvent = send_event;
    table_.RefreshVariable = refresh_variable;
    active = this;
}

RecordingServices::~RecordingServices() { active = nullptr; }

// Writes one line per call, such as "SendEvent(0x10, 0x1)"; no calls give an empty string.
std::string describe(const std::vector<ServiceCall>& calls) {
    std::string text;
    for (const auto& call : calls) {
        text += call.entry + "(";
        for (std::size_t i = 0; i < call.arguments.size(); ++i) {
            // The longest piece is ", 0x" with 16 digits and the ending null, 21 bytes.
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
