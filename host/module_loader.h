// Loading a gauge module: the seam between the host's portable core and
// the operating system.
//
// Interface that must be implemented by each platform's loader:
//   module_loader_posix.cpp  the native modules (.so), bitmaps from the
//                            table the native build embeds in each module
//   module_loader_linked.cpp the modules linked into the program (the
//                            WebAssembly build), found by name, bitmaps
//                            from the same kind of table
//   module_loader_win32.cpp  the real modules (.gau), through LoadLibrary,
//                            bitmaps from the module's BITMAP resources
// Exactly one of them is linked into a program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "frame/gauge_records.h"
#include "host/module_view.h"

namespace wesk::host {

// Why a module was not loaded.
enum class LoadRefusal {
    cannot_load,  // not there, not a library of this build, or refused by the system's loader
    damaged,      // a library of this build whose file is damaged (host/module_file.h)
    load_fault,   // damaged too: it crashed the system's loader, or its start-up code did, and it
                  // is left as the fault left it (the process must end without the libraries'
                  // clean-up code)
};

class LoadedModule {
public:
    // Loads the library at `path` and finds its two exported records. The
    // file is the one named, relative to the current folder if the path is
    // relative: no search of the program's folder or the library path. It
    // is checked before the system's loader sees it (host/module_file.h).
    // On failure returns null and says why in `error`, naming the file, and
    // in `refusal` (if given) which kind of failure it is. With
    // `take_faults_back`, a fault while the system's loader loads it (the
    // loader's own, on a file that still reaches it damaged, or one of the
    // module's start-up code) is taken back through host::guarded_call and
    // told as damage; the library is then left as the fault left it.
    static std::unique_ptr<LoadedModule> open(const std::string& path, std::string& error,
                                              LoadRefusal* refusal = nullptr, bool take_faults_back = false);

    ~LoadedModule();  // unloads the library
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    const std::string& path() const { return path_; }
    Linkage* linkage() const { return linkage_; }
    ImportTable* import_table() const { return import_table_; }

    // What `install` hands the host back as the module's resources.
    ResourceHandle resource_handle() const;

    // The bitmap resource `id` as a packed DIB (BITMAPINFOHEADER, palette,
    // pixels), as the module carries it; empty if the module has none.
    std::span<const std::byte> bitmap(std::uint32_t id) const;

    // The address ranges the module's image occupies in memory, where its
    // records must lie; empty if the loader cannot tell.
    std::vector<std::span<const std::byte>> record_ranges() const { return ranges_; }

    // The image's sections (or segments) as mapped, with their protection.
    // Both are found once, as the module loads, from what was checked of
    // its file: not from headers its code may since have written over.
    std::vector<ModulePart> parts() const { return parts_; }

private:
    LoadedModule() = default;

    std::string path_;
    void* library_ = nullptr;
    Linkage* linkage_ = nullptr;
    ImportTable* import_table_ = nullptr;
    const void* resources_ = nullptr;
    std::vector<std::span<const std::byte>> ranges_;
    std::vector<ModulePart> parts_;
    // How many entries of a native module's bitmaps table may be read.
    std::size_t resource_entries_ = 0;
    // The Win32 module's bitmap resources by id, as its checked file places them.
    std::map<std::uint32_t, std::span<const std::byte>> bitmaps_;
    std::map<std::uint32_t, std::uint32_t> bitmap_languages_;
};

}  // namespace wesk::host
