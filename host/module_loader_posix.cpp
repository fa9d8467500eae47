/*
 * Loads a native module with dlopen, takes the addresses of its records with dlsym, and reads
 * where its segments lie from the program headers the dynamic linker keeps. `open` ties the
 * library to a LoadedModule before it looks up a symbol, so a module refused after that point is
 * unloaded by the destructor. The other methods work from the pointers `open` stored, which hold
 * while the library stays loaded. Both segment walks recognise the library by the address of its
 * Linkage record.
 */
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "frame/native_resources.h"
#include "host/file_kind.h"
#include "host/module_call.h"
#include "host/module_loader.h"
#include "host/native_bitmaps.h"

namespace wesk::host {

namespace {}

std::unique_ptr<LoadedModule> LoadedModule::open(const std::string& path, std::string& error) {
    // A name without a slash would send dlopen through the library path.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // Only a regular file is handed to dlopen: a FIFO would wait there for a
    // writer, a device could be read without end.
    struct stat status {};
    // stat follows symbolic links, so a link to a regular file passes. A stat that fails is not
    // reported here: dlopen still tries the path and supplies the reason.
    if (::stat(file.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        error = path + ": cannot load the module: it " + not_regular_file_kind(status.st_mode);
        return nullptr;
    }
    void* library = nullptr;
    {
        // dlopen runs the library's constructors before it returns, so the scope of `call` holds
        // just that step.
        const InModule call(path.c_str(), nullptr, "its start-up code, while loading");
        // RTLD_NOW resolves the functions the module needs at once, so a missing one fails the
        // load and not a later call. RTLD_LOCAL keeps the module's symbols from serving libraries
        // loaded after it.
        library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (library == nullptr) {
        // dlerror clears its message as it hands it over, so it is called once and the result
        // kept.
        const char* why = dlerror();
        error = path + ": cannot load the module: " + (why != nullptr ? why : "unknown error");
        return nullptr;
    }
    std::unique_ptr<LoadedModule> module(new LoadedModule);
    module->path_ = path;
    module->library_ = library;
    module->linkage_ = static_cast<Linkage*>(dlsym(library, "Linkage"));
    module->import_table_ = static_cast<ImportTable*>(dlsym(library, "ImportTable"));
    // This one may stay null: a module without the table still loads.
    module->resources_ = dlsym(library, native_resources_symbol);
    if (module->linkage_ == nullptr || module->import_table_ == nullptr) {
        error = path + ": the module does not export both Linkage and ImportTable";
        return nullptr;
    }
    return module;
}

LoadedModule::~LoadedModule() {
    if (library_ == nullptr) return;
    const InModule call(path_.c_str(), nullptr, "its clean-up code, while unloading");
    // The system counts the handles to a library: opened twice, it is mapped once and stays until
    // the last handle is closed.
    dlclose(library_);
}

ResourceHandle LoadedModule::resource_handle() const { return reinterpret_cast<ResourceHandle>(resources_); }

std::span<const std::byte> LoadedModule::bitmap(std::uint32_t id) const {
    return native_bitmap(static_cast<const NativeResource*>(resources_), id);
}

std::vector<std::span<const std::byte>> LoadedModule::record_ranges() const {
    // The loaded segments of the library that holds Linkage.
    struct Search {
        const void* inside;
        std::vector<std::span<const std::byte>> ranges;
    } search{linkage_, {}};
    // The callback captures nothing, so that it converts to a C function pointer; the search
    // travels through `data`. Returning 0 moves on to the next loaded object, 1 ends the walk.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& s = *static_cast<Search*>(data);
            std::vector<std::span<const std::byte>> segments;
            bool holds = false;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD) continue;
                // p_vaddr is an offset from the load address: 0x3000 in a library loaded at
                // 0x70000000 lies at 0x70003000. p_memsz, unlike the size in the file, takes in
                // zero-filled data.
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

std::vector<ModulePart> LoadedModule::parts() const {
    struct Search {
        const void* inside;
        std::vector<ModulePart> parts;
    } search{linkage_, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& s = *static_cast<Search*>(data);
            const auto* inside = static_cast<const std::byte*>(s.inside);
            // The stretch of the writable segment that the loader protects once
            // it has applied the relocations.
            const std::byte* relro_begin = nullptr;
            const std::byte* relro_end = nullptr;
            // A pass of its own, because the split below needs this range before it meets the
            // writable segment. Without such a header both pointers stay null.
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_GNU_RELRO) continue;
                relro_begin = reinterpret_cast<const std::byte*>(info->dlpi_addr + segment.p_vaddr);
                relro_end = relro_begin + segment.p_memsz;
            }
            std::vector<ModulePart> parts;
            bool holds = false;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD) continue;
                const auto* begin = reinterpret_cast<const std::byte*>(info->dlpi_addr + segment.p_vaddr);
                const auto* end = begin + segment.p_memsz;
                if (inside >= begin && inside < end) holds = true;
                // The number is the place among all program headers, not only the loaded ones, so
                // the names can skip numbers.
                std::string name = "segment " + std::to_string(i) + " (";
                name += (segment.p_flags & PF_R) != 0 ? 'r' : '-';
                name += (segment.p_flags & PF_W) != 0 ? 'w' : '-';
                name += (segment.p_flags & PF_X) != 0 ? 'x' : '-';
                name += ")";
                const bool writable = (segment.p_flags & PF_W) != 0;
                const bool executable = (segment.p_flags & PF_X) != 0;
                // One part is enough where the segment is not writable, or the protected stretch
                // is absent or lies wholly outside it.
                if (!writable || relro_begin == nullptr || relro_end <= begin || relro_begin >= end) {
                    parts.push_back({name, {begin, end}, writable, executable});
                    continue;
                }
                // Cuts the segment into at most three parts. A segment 0x3000 to 0x6000 with a
                // protected stretch 0x3000 to 0x4000 gives a read-only part up to 0x4000 and a
                // writable one from there to 0x6000; the empty front part is left out.
                const auto* protected_begin = std::max(begin, relro_begin);
                const auto* protected_end = std::min(end, relro_end);
                if (begin < protected_begin) parts.push_back({name, {begin, protected_begin}, true, executable});
                parts.push_back(
                    {name + ", read-only after relocation", {protected_begin, protected_end}, false, executable});
                if (protected_end < end) parts.push_back({name, {protected_end, end}, true, executable});
            }
            if (!holds) return 0;
            s.parts = std::move(parts);
            return 1;
        },
        &search);
    return search.parts;
}

}  // namespace wesk::host
