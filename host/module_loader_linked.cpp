#include <cstring>
#include <string_view>

#include "frame/linked_module.h"
#include "frame/native_resources.h"
#include "host/module_loader.h"
#include "host/native_bitmaps.h"
#include "host/text_fields.h"

namespace wesk::host {

namespace {

// "dir/Wesk_ASI.gau" names the module Wesk_ASI: the folder and the
// extension a panel.cfg's reader puts around a name are kept for messages.
std::string_view module_name_of(std::string_view path) {
    if (const auto slash = path.find_last_of('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
    if (const auto dot = path.find_last_of('.'); dot != std::string_view::npos && dot > 0) path = path.substr(0, dot);
    return path;
}

}  // namespace

std::unique_ptr<LoadedModule> LoadedModule::open(const std::string& path, std::string& error, LoadRefusal* refusal,
                                                 bool) {
    const std::string_view name = module_name_of(path);
    std::string linked;
    for (const WeskLinkedModule* const* entry = wesk_linked_modules; *entry != nullptr; ++entry) {
        // A panel.cfg names a module as the platform's file names match:
        // without regard to case ("wesk_asi" is Wesk_ASI.gau).
        if (!text::equal_ignoring_case(name, (*entry)->name)) {
            linked += linked.empty() ? "" : ", ";
            linked += (*entry)->name;
            continue;
        }
        std::unique_ptr<LoadedModule> module(new LoadedModule);
        module->path_ = path;
        module->library_ = const_cast<WeskLinkedModule*>(*entry);  // the library is its entry
        module->linkage_ = static_cast<Linkage*>((*entry)->linkage);
        module->import_table_ = static_cast<ImportTable*>((*entry)->import_table);
        module->resources_ = (*entry)->resources;
        module->resource_entries_ = longest_native_table;  // the program's own: up to its end entry
        return module;
    }
    if (refusal != nullptr) *refusal = LoadRefusal::cannot_load;
    error = path + ": no module " + std::string(name) + " is linked into this program (it holds " + linked + ")";
    return nullptr;
}

LoadedModule::~LoadedModule() = default;  // nothing to unload

ResourceHandle LoadedModule::resource_handle() const { return reinterpret_cast<ResourceHandle>(resources_); }

std::span<const std::byte> LoadedModule::bitmap(std::uint32_t id) const {
    return native_bitmap(static_cast<const NativeResource*>(resources_), resource_entries_, id, ranges_);
}

// The modules share the program's one memory, all of it writable: which
// part is whose, and what is protected, the loader cannot tell (ranges_
// and parts_ stay empty).

}  // namespace wesk::host
