// What a module carries as a Windows file, read from its loaded image as a
// host's loader sees it: the export directory and the version resource.
// A native module has neither; the functions then return nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/module_checks.h"
#include "host/module_loader.h"

namespace wesk::host {

// ImportTable and Linkage exported by name as data, ordinals 1 and 2 in
// that order, nothing else; the directory named after the module's file.
std::optional<std::vector<std::string>> module_file_export_faults(const LoadedModule& module);

// One version resource, language 0x0409; its translation 0x0409 with code
// page 1200 and its one string table 040904b0; file and product version
// alike, in numbers and in text; file flags 0, file OS 0x10004, file type 1;
// a description, and the module's file name as the product name (a full
// stop may follow it).
std::optional<std::vector<std::string>> module_file_version_faults(const LoadedModule& module);

}  // namespace wesk::host
