// The view of a module that the loader has loaded, for the panel.
#pragma once

#include "host/module_loader.h"
#include "host/module_view.h"

namespace wesk::host {

// The module must outlive the view and everything the panel does with it.
// Its routines must lie in the parts the loader maps executable (the whole
// image where it cannot tell).
inline ModuleView view_of(const LoadedModule& module) {
    auto parts = module.parts();
    std::vector<std::span<const std::byte>> code;
    for (const auto& part : parts) {
        if (part.executable) code.push_back(part.bytes);
    }
    return {.file = module.path(),
            .linkage = module.linkage(),
            .import_table = module.import_table(),
            .resources = module.resource_handle(),
            .bitmap = [&module](std::uint32_t id) { return module.bitmap(id); },
            .record_ranges = module.record_ranges(),
            .code_ranges = code.empty() ? module.record_ranges() : std::move(code),
            .parts = std::move(parts)};
}

}  // namespace wesk::host
