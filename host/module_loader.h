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
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "frame/gauge_records.h"
#include "host/module_view.h"

namespace wesk::host {

class LoadedModule {
public:
    // Loads the library at `path` and finds its two exported records. The
    // file is the one named, relative to the current folder if the path is
    // relative: no search of the program's folder or the library path. On
    // failure returns null and says why in `error`, naming the file.
    static std::unique_ptr<LoadedModule> open(const std::string& path, std::string& error);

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
    std::vector<std::span<const std::byte>> record_ranges() const;

    // The image's sections (or segments) as mapped, with their protection.
    std::vector<ModulePart> parts() const;

private:
    LoadedModule() = default;

    std::string path_;
    void* library_ = nullptr;
    Linkage* linkage_ = nullptr;
    ImportTable* import_table_ = nullptr;
    const void* resources_ = nullptr;
};

}  // namespace wesk::host
