/*
 * Runs one install and kill of a gauge against stub callbacks to capture the mouse area pointer it
 * passes. The callbacks get no context argument, so they share background_record and noted_areas
 * with the probe; two probes must therefore not overlap. The order is fixed: check the module,
 * fill the shared state, hook the table, install, check the list, kill, unhook.
 */
#include "tools/wesk-panel/mouse_area_probe.h"

#include "frame/panel_services.h"
#include "host/bmp_reader.h"
#include "host/module_checks.h"
#include "host/module_view_of.h"

namespace wesk::panel_tool {

namespace {

// The image record `install` reads the background's size from, four bytes in.
struct ImageRecord {
    std::uint32_t reserved;
    std::int32_t width;
    std::int32_t height;
};

ImageRecord background_record{};
const MouseArea* noted_areas = nullptr;

// The element keeps a pointer to the shared record, not a copy, so the record has static storage.
void WESK_CALL install_elements(ElementHeader* root, ResourceHandle) {
    reinterpret_cast<StaticElement*>(root)->image = &background_record;
}
void WESK_CALL kill_elements(ElementHeader* root) { reinterpret_cast<StaticElement*>(root)->image = nullptr; }
void WESK_CALL install_mouse_areas(MouseArea* areas, GaugeHeader*, const void*) { noted_areas = areas; }
void WESK_CALL register_mouse_areas(MouseArea*, GaugeHeader*) {}
void WESK_CALL refresh_variable(ModuleVariable*) {}

const PanelServices probe_services = [] {
    PanelServices services{};
    services.InstallElements = install_elements;
    services.KillElements = kill_elements;
    services.InstallMouseAreas = install_mouse_areas;
    services.RegisterMouseAreas = register_mouse_areas;
    services.UnregisterMouseAreas = register_mouse_areas;
    services.RefreshVariable = refresh_variable;  // the flaps gauge samples its setting in install
    return services;
}();

}  // namespace

bool probe_mouse_areas(const host::LoadedModule& module, std::vector<MouseArea>& areas, std::string& error) {
    const host::ModuleView view = host::view_of(module);
    host::ModuleProblem problem;
    const auto gauge = host::check_module(view, "", problem);
    if (!gauge) {
        error = problem.message;
        return false;
    }
    const auto& background = gauge->elements.front().images.front();
    background_record = {.reserved = 0, .width = background.width, .height = background.height};
    // Cleared so that a gauge registering no list is not credited with the previous probe's.
    noted_areas = nullptr;
    module.import_table()->services = &probe_services;
    gauge->header->install(module.resource_handle());
    const MouseArea* noted = noted_areas;
    bool fine = true;
    // With no list noted, the result is true and `areas` stays as the caller passed it.
    if (noted != nullptr) {
        fine = host::check_mouse_areas(view, noted, problem, areas);
        if (!fine) error = problem.message;
    }
    // Runs even after a failed check, and before the table is unhooked, because kill may call
    // KillElements through it.
    gauge->header->kill();
    module.import_table()->services = nullptr;
    return fine;
}

}  // namespace wesk::panel_tool
