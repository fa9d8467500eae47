// The host's table of services, as a module sees it.
//
// The host writes the table's address into the module's `ImportTable`
// after loading the module and before calling any of its routines. Every
// call a module makes reads that pointer afresh and calls the entry at its
// byte offset; the module keeps no copy. Slots a module never calls are
// kept as `unused_*` so that each entry stays at its offset.
#pragma once

#include "frame/gauge_records.h"

namespace wesk {

using ServiceSlot = void(WESK_CALL*)();

#if UINTPTR_MAX == 0xFFFFFFFFu
#pragma pack(push, 4)
#endif

struct PanelServices {
    ServiceSlot unused_00[24];  // 0x00 to 0x5C

    // Each element routine receives the root and acts on the whole tree.
    std::uint32_t(WESK_CALL* QueryElements)(ElementHeader* root);  // 0x60
    // Loads each element's bitmap; afterwards the root's `image` points at
    // the host's image record, whose bytes from 4 on hold the image size.
    void(WESK_CALL* InstallElements)(ElementHeader* root, ResourceHandle resources);  // 0x64
    void(WESK_CALL* InitializeElements)(ElementHeader* root);                         // 0x68
    // Refreshes each element's variable and calls its callback.
    void(WESK_CALL* UpdateElements)(ElementHeader* root);                         // 0x6C
    void(WESK_CALL* GenerateElements)(ElementHeader* root, std::uint32_t phase);  // 0x70
    // Draws the root, then each child list in order, depth first.
    void(WESK_CALL* DrawElements)(ElementHeader* root);  // 0x74
    ServiceSlot unused_78;
    void(WESK_CALL* KillElements)(ElementHeader* root);  // 0x7C
    // Scales the areas from background pixels; `reference_size` is the
    // address four bytes into the background's image record.
    void(WESK_CALL* InstallMouseAreas)(MouseArea* areas, GaugeHeader* gauge,
                                       const void* reference_size);               // 0x80
    void(WESK_CALL* RegisterMouseAreas)(MouseArea* areas, GaugeHeader* gauge);    // 0x84
    void(WESK_CALL* UnregisterMouseAreas)(MouseArea* areas, GaugeHeader* gauge);  // 0x88
    ServiceSlot unused_8c;
    // The simulator performs the event; modules pass value 0 and ignore the result.
    std::uint32_t(WESK_CALL* SendEvent)(std::uint32_t event_id, std::uint32_t value);  // 0x90
    ServiceSlot unused_94[3];
    // On return the variable's value field holds the simulator's value.
    void(WESK_CALL* RefreshVariable)(ModuleVariable* variable);  // 0xA0
    ServiceSlot unused_a4[23];                                   // 0xA4 to 0xFC
};

#if UINTPTR_MAX == 0xFFFFFFFFu
#pragma pack(pop)
#endif

// Every slot of the table, named or not, is one pointer wide.
inline constexpr std::size_t panel_services_slots = sizeof(PanelServices) / sizeof(ServiceSlot);
static_assert(panel_services_slots == 64);

#define WESK_SERVICE_OFFSET(entry) (offsetof(::wesk::PanelServices, entry) / sizeof(::wesk::ServiceSlot) * 4)
static_assert(WESK_SERVICE_OFFSET(QueryElements) == 0x60);
static_assert(WESK_SERVICE_OFFSET(InstallElements) == 0x64);
static_assert(WESK_SERVICE_OFFSET(InitializeElements) == 0x68);
static_assert(WESK_SERVICE_OFFSET(UpdateElements) == 0x6C);
static_assert(WESK_SERVICE_OFFSET(GenerateElements) == 0x70);
static_assert(WESK_SERVICE_OFFSET(DrawElements) == 0x74);
static_assert(WESK_SERVICE_OFFSET(KillElements) == 0x7C);
static_assert(WESK_SERVICE_OFFSET(InstallMouseAreas) == 0x80);
static_assert(WESK_SERVICE_OFFSET(RegisterMouseAreas) == 0x84);
static_assert(WESK_SERVICE_OFFSET(UnregisterMouseAreas) == 0x88);
static_assert(WESK_SERVICE_OFFSET(SendEvent) == 0x90);
static_assert(WESK_SERVICE_OFFSET(RefreshVariable) == 0xA0);
#undef WESK_SERVICE_OFFSET

}  // namespace wesk
