// A module linked into one program with the others instead of loaded from
// a file of its own (the WebAssembly build). Each such module compiles the
// frame in a namespace named after it and gives its two records the
// module's name as their symbols, so that ten sets of the same names can
// share one program; this entry is what the loader finds under the name.
//
// The records' types are the module's own copies of the frame's, laid out
// alike, as a loaded library's are: hence the untyped pointers.
#pragma once

extern "C" {

struct WeskLinkedModule {
    const char* name;       // the module's name, as a panel.cfg line gives it
    void* linkage;          // its Linkage
    void* import_table;     // its ImportTable
    const void* resources;  // its bitmaps: a NativeResource table, ended by id 0
};

// Every module linked into the program, ended by a null entry.
extern const WeskLinkedModule* const wesk_linked_modules[];
}
