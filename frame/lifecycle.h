// The lifecycle routines a gauge header points at, in their three forms.
//
// Each form is generated for a gauge from its records: the header (and
// through it the root of the element tree) and, where it has one, the
// mouse area list. Every routine forwards to the host's services with the
// root; only `query` hands a result back.
//
//   LifecycleWithoutMouseAreas  install: InstallElements
//                               kill:    KillElements
//   LifecycleWithMouseAreas     install: InstallElements, InstallMouseAreas
//                                        (background size), RegisterMouseAreas
//                               kill:    UnregisterMouseAreas, KillElements
//   LifecycleWithOwnRoutines    as with mouse areas, and then the gauge's own
//                               step after `install` and after `update`
#pragma once

#include <cstddef>
#include <iterator>

#include "frame/gauge_records.h"
#include "frame/module_exports.h"
#include "frame/panel_services.h"

namespace wesk {

// The host's services, read afresh from `ImportTable` at every call.
inline const PanelServices& services() {
    return **static_cast<const PanelServices* const volatile*>(&::ImportTable.services);
}

template <GaugeHeader& gauge>
struct LifecycleWithoutMouseAreas {
    static ElementHeader* root() { return gauge.root_list[0]; }

    static std::uint32_t WESK_CALL query() { return services().QueryElements(root()); }
    static void WESK_CALL install(ResourceHandle resources) { services().InstallElements(root(), resources); }
    static void WESK_CALL initialize() { services().InitializeElements(root()); }
    static void WESK_CALL update() { services().UpdateElements(root()); }
    static void WESK_CALL generate(std::uint32_t phase) { services().GenerateElements(root(), phase); }
    static void WESK_CALL draw() { services().DrawElements(root()); }
    static void WESK_CALL kill() { services().KillElements(root()); }
};

template <GaugeHeader& gauge, auto& mouse_areas>
struct LifecycleWithMouseAreas : LifecycleWithoutMouseAreas<gauge> {
    using Base = LifecycleWithoutMouseAreas<gauge>;

    static void WESK_CALL install(ResourceHandle resources) {
        Base::install(resources);
        // The host has put the background's image record in the root's first
        // work word; the image size starts four bytes into it.
        const auto* background = reinterpret_cast<const StaticElement*>(Base::root());
        const void* reference_size = static_cast<const std::byte*>(background->image) + 4;
        services().InstallMouseAreas(std::data(mouse_areas), &gauge, reference_size);
        services().RegisterMouseAreas(std::data(mouse_areas), &gauge);
    }
    static void WESK_CALL kill() {
        services().UnregisterMouseAreas(std::data(mouse_areas), &gauge);
        Base::kill();
    }
};

template <GaugeHeader& gauge, auto& mouse_areas, void (*after_install)(), void (*after_update)()>
struct LifecycleWithOwnRoutines : LifecycleWithMouseAreas<gauge, mouse_areas> {
    using Base = LifecycleWithMouseAreas<gauge, mouse_areas>;

    static void WESK_CALL install(ResourceHandle resources) {
        Base::install(resources);
        after_install();
    }
    static void WESK_CALL update() {
        Base::update();
        after_update();
    }
};

// A gauge header whose seven routines are those of `Form`.
template <class Form>
constexpr GaugeHeader gauge_header_of(const char* name, ChildList root_list, std::uint32_t size_mm) {
    return {
        .version = gauge_header_version,
        .name = name,
        .root_list = root_list,
        .query = Form::query,
        .install = Form::install,
        .initialize = Form::initialize,
        .update = Form::update,
        .generate = Form::generate,
        .draw = Form::draw,
        .kill = Form::kill,
        .reserved = 0,
        .size_mm = size_mm,
        .host_words = {},
    };
}

}  // namespace wesk
