// The view of a module that the loader has loaded, for the panel.
#pragma once

#include "host/module_loader.h"
#include "host/module_view.h"

namespace wesk::host {

// The module must outlive the view and everything the panel does with it.
inline ModuleView view_of(const LoadedModule& module) {
    return {.file = module.path(),
            .linkage = module.linkage(),
            .import_table = module.import_table(),
            .resources = module.resource_handle(),
            .bitmap = [&module](std::uint32_t id) { return module.bitmap(id); },
            .record_ranges = module.record_ranges(),
            .code_ranges = module.record_ranges(),
            .parts = module.parts()};
}

}  // namespace wesk::host
