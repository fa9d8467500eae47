/*
 * Loads a shared object with dlopen once its bytes have passed the file check, and keeps the
 * handle and the addresses found through it in a LoadedModule. Opening runs in a fixed order: the
 * kind of file, its contents, dlopen with or without a fault guard, the exported symbols, then the
 * mapped segments. The segment searches ask the dynamic loader which library holds the address of
 * Linkage, so they need that symbol first. The destructor closes the handle, also when opening
 * fails after dlopen has succeeded.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "frame/native_resources.h"
#include "host/file_kind.h"
#include "host/module_call.h"
#include "host/module_loader.h"
#include "host/native_bitmaps.h"

namespace wesk::host {

namespace {

// The file's bytes, or nothing if it cannot be read (the loader then says why).
std::optional<std::vector<std::byte>> file_bytes(const std::string& file) {
    // O_CLOEXEC keeps the descriptor from passing to a program started meanwhile by another
    // thread.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::vector<std::byte> bytes;
    struct stat status {};
    // Type and size are asked of the open descriptor, so they belong to the very file being read.
    // If fstat fails, `status` stays zeroed, neither branch applies and the result is empty.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::uint64_t>(status.st_size) <= largest_module_file) {
        bytes.resize(static_cast<std::size_t>(status.st_size));
        std::size_t done = 0;
        // One read may return less than was asked for, so it is repeated until the buffer is full,
        // the file ends or a read fails.
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        // Cuts off what was never filled, so that zeros standing for unread bytes are not judged
        // as part of the file.
        bytes.resize(done);
    } else if (S_ISREG(status.st_mode)) {
        bytes.resize(largest_module_file + 1);  // told as too large
    }
    ::close(fd);
    return bytes;
}

// Carries the name in and the handle out through the single pointer that `load` accepts.
struct Loading {
    const char* file;
    void* library = nullptr;
};

// RTLD_NOW makes a missing function fail the load here, not at a later call into the module.
// RTLD_LOCAL keeps the module's symbols from resolving those of libraries loaded later, which
// matters as modules export the same names, Linkage and ImportTable.
void load(void* context) {
    auto& loading = *static_cast<Loading*>(context);
    loading.library = dlopen(loading.file, RTLD_NOW | RTLD_LOCAL);
}

// The loaded segments of the library that holds `inside`, as the loader mapped them.
std::vector<std::span<const std::byte>> segments_holding(const void* inside);
std::vector<ModulePart> parts_holding(const void* inside);

}  // namespace

// On success `error` and `refusal` are left untouched, so the returned pointer is what tells the
// outcome. Messages and path_ keep the path as the caller wrote it; only the system calls see the
// form with "./" in front.
std::unique_ptr<LoadedModule> LoadedModule::open(const std::string& path, std::string& error, LoadRefusal* refusal,
                                                 bool take_faults_back) {
    const auto refuse = [&](LoadRefusal why, std::string what) {
        if (refusal != nullptr) *refusal = why;
        error = path + ": " + std::move(what);
        return nullptr;
    };
    // A name without a slash would send dlopen through the library path.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // Only a regular file is handed to dlopen: a FIFO would wait there for a
    // writer, a device could be read without end.
    struct stat status {};
    // A failed stat is no refusal here: for a missing file the code goes on to dlopen, whose own
    // message then gives the reason.
    if (::stat(file.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
        return refuse(LoadRefusal::cannot_load,
                      std::string("cannot load the module: it ") + not_regular_file_kind(status.st_mode));
    if (const auto bytes = file_bytes(file)) {
        const ModuleFileReading reading = read_elf_module_file(*bytes);
        if (reading.verdict == ModuleFileVerdict::damaged)
            return refuse(LoadRefusal::damaged, "the module is damaged: " + reading.what);
        // With `damaged` dealt with above, what remains is a file of another kind or for another
        // machine: not loadable, but not called broken.
        if (reading.verdict != ModuleFileVerdict::whole)
            return refuse(LoadRefusal::cannot_load, "cannot load the module: " + reading.what);
    }
    Loading loading{.file = file.c_str()};
    {
        // The braces limit `call` to the load itself, during which dlopen runs the module's
        // constructors.
        const InModule call(path.c_str(), nullptr, "its start-up code, while loading");
        if (take_faults_back && guarded_call != nullptr) {
            // False means a fault was taken back: no handle was obtained, so nothing is closed.
            // True says only that `load` ran to its end; dlopen may still have refused, which the
            // null test below catches.
            if (!guarded_call(loading_code(), load, &loading))
                return refuse(LoadRefusal::load_fault,
                              std::string(module_fault.what) + " in " +
                                  (module_fault.call.routine != nullptr ? module_fault.call.routine
                                                                        : "the system's loader, while loading"));
        } else {
            load(&loading);
        }
    }
    void* library = loading.library;
    if (library == nullptr) {
        // Asked for straight away, since a later dl call may replace the message. The fallback is
        // needed because a std::string cannot be built from null.
        const char* why = dlerror();
        return refuse(LoadRefusal::cannot_load,
                      std::string("cannot load the module: ") + (why != nullptr ? why : "unknown error"));
    }
    // From here the handle belongs to `module`, so a return without it closes the library again.
    std::unique_ptr<LoadedModule> module(new LoadedModule);
    module->path_ = path;
    module->library_ = library;
    module->linkage_ = static_cast<Linkage*>(dlsym(library, "Linkage"));
    module->import_table_ = static_cast<ImportTable*>(dlsym(library, "ImportTable"));
    // May be null: a module without a bitmaps table still loads, with resource_entries_ left at 0.
    module->resources_ = dlsym(library, native_resources_symbol);
    // The table is read no further than its symbol's size.
    ElfW(Sym)* symbol = nullptr;
    Dl_info found{};
    // dladdr1 gives the ELF symbol entry, whose size in bytes is divided by one record's size; a
    // partial record at the end is dropped. If the lookup fails the count stays 0.
    if (module->resources_ != nullptr &&
        dladdr1(module->resources_, &found, reinterpret_cast<void**>(&symbol), RTLD_DL_SYMENT) != 0 &&
        symbol != nullptr)
        module->resource_entries_ = static_cast<std::size_t>(symbol->st_size / sizeof(NativeResource));
    if (module->linkage_ == nullptr || module->import_table_ == nullptr)
        return refuse(LoadRefusal::cannot_load, "the module does not export both Linkage and ImportTable");
    // Linkage is known to be non-null here and serves as the address that identifies this library
    // among those loaded.
    module->ranges_ = segments_holding(module->linkage_);
    module->parts_ = parts_holding(module->linkage_);
    return module;
}

// dlclose may run the module's destructors, so `call` is set up before it and lasts until it
// returns. path_ is still alive then, as members are destroyed after this body.
LoadedModule::~LoadedModule() {
    if (library_ == nullptr) return;
    const InModule call(path_.c_str(), nullptr, "its clean-up code, while unloading");
    dlclose(library_);
}

ResourceHandle LoadedModule::resource_handle() const { return reinterpret_cast<ResourceHandle>(resources_); }

// The entry count and the segment ranges go along with the table as its limits; both were settled
// when the module was opened.
std::span<const std::byte> LoadedModule::bitmap(std::uint32_t id) const {
    return native_bitmap(static_cast<const NativeResource*>(resources_), resource_entries_, id, ranges_);
}

namespace {

// Returns the load segments of the one library that holds `inside`, not just the segment around
// it; empty if no library does. The callback has no captures, as a C function pointer is required,
// so its state travels through `data`.
std::vector<std::span<const std::byte>> segments_holding(const void* inside) {
    struct Search {
        const void* inside;
        std::vector<std::span<const std::byte>> ranges;
    } search{inside, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& s = *static_cast<Search*>(data);
            std::vector<std::span<const std::byte>> segments;
            bool holds = false;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD) continue;
                const auto* begin = reinterpret_cast<const std::byte*>(info->dlpi_addr + segment.p_vaddr);
                // The size in memory is used, not the size in the file, so that zero-filled data
                // at the segment's end is included.
                segments.emplace_back(begin, segment.p_memsz);
                const auto* inside = static_cast<const std::byte*>(s.inside);
                if (inside >= begin && inside < begin + segment.p_memsz) holds = true;
            }
            // Zero moves on to the next library; the 1 returned after a match stops the search.
            if (!holds) return 0;
            s.ranges = std::move(segments);
            return 1;
        },
        &search);
    return search.ranges;
}

// Finds the library as segments_holding does, but also gives names and protection, splitting a
// writable segment where part of it becomes read-only. The program headers still call that part
// writable, so the flags alone would mislead.
std::vector<ModulePart> parts_holding(const void* inside) {
    struct Search {
        const void* inside;
        std::vector<ModulePart> parts;
    } search{inside, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& s = *static_cast<Search*>(data);
            const auto* inside = static_cast<const std::byte*>(s.inside);
            // The stretch of the writable segment that the loader protects once
            // it has applied the relocations.
            const std::byte* relro_begin = nullptr;
            const std::byte* relro_end = nullptr;
            // A pass of its own, because the RELRO header may come after the load segments that it
            // affects.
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
                // The number is the index among all program headers, so the first load segment
                // need not be segment 0.
                std::string name = "segment " + std::to_string(i) + " (";
                name += (segment.p_flags & PF_R) != 0 ? 'r' : '-';
                name += (segment.p_flags & PF_W) != 0 ? 'w' : '-';
                name += (segment.p_flags & PF_X) != 0 ? 'x' : '-';
                name += ")";
                const bool writable = (segment.p_flags & PF_W) != 0;
                const bool executable = (segment.p_flags & PF_X) != 0;
                // Ranges are half-open, so a RELRO stretch that merely touches the segment's edge
                // does not overlap it and the segment stays whole.
                if (!writable || relro_begin == nullptr || relro_end <= begin || relro_begin >= end) {
                    parts.push_back({name, {begin, end}, writable, executable});
                    continue;
                }
                // Clamped to the segment, then up to three parts are made. A segment 0x3000 to
                // 0x5000 with RELRO 0x3000 to 0x4000 gives no part in front, a read-only one to
                // 0x4000 and a writable one from there to 0x5000.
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

}  // namespace

}  // namespace wesk::host
