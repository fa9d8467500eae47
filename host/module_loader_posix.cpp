#include <dlfcn.h>
#include <link.h>

#include <cstring>

#include "frame/native_resources.h"
#include "host/module_loader.h"

namespace wesk::host {

namespace {
constexpr std::size_t bmp_file_header_size = 14;
}

std::unique_ptr<LoadedModule> LoadedModule::open(const std::string& path, std::string& error) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        error = path + ": cannot load the module: " + (why != nullptr ? why : "unknown error");
        return nullptr;
    }
    std::unique_ptr<LoadedModule> module(new LoadedModule);
    module->path_ = path;
    module->library_ = library;
    module->linkage_ = static_cast<Linkage*>(dlsym(library, "Linkage"));
    module->import_table_ = static_cast<ImportTable*>(dlsym(library, "ImportTable"));
    module->resources_ = dlsym(library, native_resources_symbol);
    if (module->linkage_ == nullptr || module->import_table_ == nullptr) {
        error = path + ": the module does not export both Linkage and ImportTable";
        return nullptr;
    }
    return module;
}

LoadedModule::~LoadedModule() {
    if (library_ != nullptr) dlclose(library_);
}

ResourceHandle LoadedModule::resource_handle() const { return reinterpret_cast<ResourceHandle>(resources_); }

std::span<const std::byte> LoadedModule::bitmap(std::uint32_t id) const {
    const auto* entry = static_cast<const NativeResource*>(resources_);
    for (; entry != nullptr && entry->id != 0; ++entry) {
        if (entry->id != id) continue;
        const auto size = static_cast<std::size_t>(entry->end - entry->begin);
        if (size < bmp_file_header_size || std::memcmp(entry->begin, "BM", 2) != 0) return {};
        return {reinterpret_cast<const std::byte*>(entry->begin) + bmp_file_header_size, size - bmp_file_header_size};
    }
    return {};
}

std::vector<std::span<const std::byte>> LoadedModule::record_ranges() const {
    // The loaded segments of the library that holds Linkage.
    struct Search {
        const void* inside;
        std::vector<std::span<const std::byte>> ranges;
    } search{linkage_, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& s = *static_cast<Search*>(data);
            std::vector<std::span<const std::byte>> segments;
            bool holds = false;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD) continue;
                const auto* begin = reinterpret_cast<const std::byte*>(info->dlpi_addr + segment.p_vaddr);
                segments.emplace_back(begin, segment.p_memsz);
                const auto* inside = static_cast<const std::byte*>(s.inside);
                if (inside >= begin && inside < begin + segment.p_memsz) holds = true;
            }
            if (!holds) return 0;
            s.ranges = std::move(segments);
            return 1;
        },
        &search);
    return search.ranges;
}

}  // namespace wesk::host
