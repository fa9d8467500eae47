// The checks a module's records and bitmaps pass once, when the panel adds
// the module: each rule has a name a test can check and a message that
// names the file and the rule ("Wesk_RPM.gau: needle 3 (resource 0x1300):
// its calibration values do not rise").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/bmp_reader.h"
#include "host/module_view.h"

namespace wesk::host {

enum class ModuleCheck {
    passed,
    no_linkage,         // the module has no Linkage or ImportTable
    module_id,          // Linkage's module id is not 0x13
    services_id,        // ImportTable's service table id is not 0x0F
    no_gauge,           // the gauge list is empty
    gauge_not_found,    // no listed gauge has the name asked for
    record_outside,     // a record lies outside the module, or is misaligned
    header_version,     // the gauge header's version is not 610
    missing_routine,    // a lifecycle routine is null
    routine_outside,    // a routine or callback lies outside the module's code (its executable parts)
    no_root,            // the root list is null or empty
    root_not_static,    // the root element is not a static image
    unknown_kind,       // an element's kind is not 0, 1, 3 or 4
    element_twice,      // an element is reached twice: a cycle, or shared by two lists
    too_many_elements,  // more elements than the host draws for one gauge
    wrong_gauge,        // an element's `gauge` is not the gauge's header
    bad_failure_list,   // a failure list without its end entry
    bad_calibration,    // a needle without table entries, or values that do not rise
    bad_icon,           // an icon without images, or with more than the host shows
    missing_bitmap,     // an element's bitmap resource is not in the module
    bad_bitmap,         // a bitmap that is not a well-formed 8-bit DIB
    bad_mouse_areas,    // a mouse area list out of order or without its end
    already_added,      // the module's gauge is on the panel already
    place_too_large,    // a place past the panel's largest coordinates or gauge size
    record_read_only,   // a record the host writes into lies in read-only memory
};

// The check's name as a word: "element_twice".
std::string_view check_name(ModuleCheck check);

struct ModuleProblem {
    ModuleCheck check = ModuleCheck::passed;
    std::string message;  // "<file>: <what is wrong>"
};

inline constexpr std::size_t largest_element_count = 256;
inline constexpr std::size_t largest_table = 256;
inline constexpr std::int32_t largest_icon_count = 64;
inline constexpr std::size_t largest_failure_list = 16;
inline constexpr std::size_t largest_mouse_list = 64;

// What the checks found and the host follows from then on: the tables,
// lists and counts of the records as they were checked. A module's code
// that writes over its records later (it may write none but its own state)
// cannot send the host through a pointer nobody checked. The values the
// records hold (positions, rates, variables) are read afresh, and so are
// the routines and callbacks, each checked against the module's code
// (routine_in_code) before it is called.
struct CheckedElement {
    ElementHeader* header = nullptr;
    int parent = -1;                    // index in CheckedGauge::elements
    std::vector<IndexedBitmap> images;  // one per icon image; one for every other kind
    std::uint32_t kind = 0;
    NonlinearityEntry* table = nullptr;  // a needle's calibration table
    std::uint32_t table_count = 0;
    const FailureEntry* failures = nullptr;  // the entries before the list's end
    std::size_t failure_count = 0;
    std::int32_t image_count = 1;  // an icon's
};

struct CheckedGauge {
    GaugeHeader* header = nullptr;
    std::vector<CheckedElement> elements;  // in drawing order: root first, depth first
    std::string name;                      // the header's, copied
};

// "static image", "needle", "slider" or "icon"; empty for any other kind.
std::string_view element_kind_name(std::uint32_t kind);

// How every message names an element: its kind, its place in drawing order
// counted from 1 (the root is 1), and its bitmap: "needle 3 (resource
// 0x1300)". `index` is the element's index in CheckedGauge::elements.
std::string element_name(std::size_t index, const ElementHeader& element);

// Checks the module's gauge called `gauge_name` (empty: the first listed)
// and reads its bitmaps: check_module_records, then check_host_written.
std::optional<CheckedGauge> check_module(const ModuleView& module, std::string_view gauge_name, ModuleProblem& problem);

// The records' own rules (linkage, header, element tree, calibration
// tables, bitmaps), without their memory's protection.
std::optional<CheckedGauge> check_module_records(const ModuleView& module, std::string_view gauge_name,
                                                 ModuleProblem& problem);

// Every record the host writes into lies in writable memory: ImportTable,
// the gauge header, every element (its host's fields, its variables' values,
// its work area) and every calibration table (each entry's work slot). A
// module whose parts the loader cannot tell passes.
bool check_host_written(const ModuleView& module, const CheckedGauge& gauge, ModuleProblem& problem);

// Where `size` bytes at `record` lie, if not in one writable part of the
// image: ".rdata", "no single part of the image"; nothing where they do, or
// where the loader cannot tell.
std::optional<std::string> read_only_part(const ModuleView& module, const void* record, std::size_t size);

// Whether a routine or callback the module hands the host (read from its
// records when it is to be called) lies in the module's code; anything,
// where the loader cannot tell where the code is.
bool routine_in_code(const ModuleView& module, std::uintptr_t routine);
template <class Routine>
bool routine_in_code(const ModuleView& module, Routine routine) {
    return routine_in_code(module, reinterpret_cast<std::uintptr_t>(routine));
}

// Checks a mouse area list that `gauge` hands the host: group begin, click
// zones, group end, end of list, each entry inside the module.
bool check_mouse_areas(const ModuleView& module, const MouseArea* areas, ModuleProblem& problem,
                       std::vector<MouseArea>& copy);

}  // namespace wesk::host
