// Watching what a module's own code calls: its imports of allocation,
// file, output and blocking functions pointed at stubs of ours that note
// each call, then go on to the function as before.
//
// Interface that each build implements (hot_path_hooks.cpp):
//   native (x86-64 ELF)  the module's GOT entries for those functions
//   Win32 (i686 PE)      the module's import address table entries for them
//                        (msvcrt's and KERNEL32's)
// Only the module's own calls go through its imports: the host's services
// it calls run the host's code, which is not watched.
#pragma once

#include <string>
#include <vector>

#include "host/module_loader.h"

namespace wesk::panel_tool {

struct WatchedCall {
    std::string routine;   // "update"; "needle 2 (resource 0x1200)'s callback"
    std::string function;  // "malloc"
    std::string kind;      // "an allocation", "a file call", "output", "a blocking call"
};

// Points the loaded module's imports of the watched functions at the
// stubs; how many imports it found (0: it imports none of them), or -1,
// with the reason in `error`, where this build cannot.
int hook_module_imports(const host::LoadedModule& module, std::string& error);

// From now on, every call through a hooked import is noted against
// `routine`; null stops the noting.
void watch_routine(const char* routine);

// The calls noted since the last take, each (routine, function) once.
std::vector<WatchedCall> take_watched_calls();

}  // namespace wesk::panel_tool
