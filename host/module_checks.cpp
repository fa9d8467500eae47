/*
 * Tests a gauge module's records before the host follows their pointers, and turns the chosen
 * gauge into a CheckedGauge with its elements in tree order and their bitmaps decoded. Control
 * runs from Linkage and ImportTable to the gauge header, then through the element tree, then to
 * the bitmaps; the test for writable memory comes last because it goes through the elements found
 * before. Each step relies on the pointers the previous one has tested, so the order matters. The
 * first failure ends a check and leaves its code and text in the caller's ModuleProblem. A
 * CheckedGauge still points into the module's own records, so it is good only while the module
 * stays loaded.
 */
#include "host/module_checks.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "host/number_text.h"
#include "host/text_fields.h"

namespace wesk::host {

namespace {

// Records are 4-byte aligned where pointers are 4 bytes; natively they
// carry their type's own alignment.
template <class T>
constexpr std::size_t record_alignment = sizeof(void*) == 4 ? 4 : alignof(T);

// Answers whether pointers, texts and routines lie within the ranges the ModuleView gives, and
// records the failure when a check refuses something. It keeps only references, so the view and
// the problem must outlive it.
class Checker {
public:
    Checker(const ModuleView& module, ModuleProblem& problem) : module_(module), problem_(problem) {}

    // Returns false so that a check can record its failure and give up in one return statement.
    // The message starts with the file and ": ", a prefix whose length check_module_records counts
    // on when it inserts the gauge's name.
    bool fail(ModuleCheck check, const std::string& what) {
        problem_.check = check;
        problem_.message = module_.file + ": " + what;
        return false;
    }

    // Whether `size` bytes at `p` lie inside the module, suitably aligned.
    bool inside(const void* p, std::size_t size, std::size_t alignment) const {
        const auto address = reinterpret_cast<std::uintptr_t>(p);
        // Null and misaligned pointers are refused even when the module gives no ranges to compare
        // with.
        if (p == nullptr || address % alignment != 0) return false;
        // A view without record ranges has nothing to compare with, so a pointer that is not null
        // and is aligned passes.
        if (module_.record_ranges.empty()) return true;
        for (const auto& range : module_.record_ranges) {
            const auto begin = reinterpret_cast<std::uintptr_t>(range.data());
            // One range must hold the whole record; one that straddles two ranges is refused. The
            // test subtracts rather than adding address and size, which could wrap. With a range
            // of 0x100 bytes at 0x1000, 8 bytes at 0x10F8 leave exactly 8 and pass, while 16 bytes
            // there fail.
            if (address >= begin && address - begin <= range.size() && range.size() - (address - begin) >= size)
                return true;
        }
        return false;
    }
    template <class T>
    bool inside(const T* p, std::size_t count = 1) const {
        // The division keeps sizeof(T) * count from wrapping to a small number that would pass for
        // a huge table.
        return count <= SIZE_MAX / sizeof(T) && inside(p, sizeof(T) * count, record_alignment<T>);
    }

    // Whether a routine the host will call lies in the module's code.
    template <class Routine>
    bool code_inside(Routine routine) const {
        // As with records, a view without code ranges lets every routine through, null included,
        // so callers test for null themselves.
        if (module_.code_ranges.empty()) return true;
        const auto address = reinterpret_cast<std::uintptr_t>(routine);
        for (const auto& range : module_.code_ranges) {
            const auto begin = reinterpret_cast<std::uintptr_t>(range.data());
            // The end of the range is excluded here: a routine starting just past the last byte
            // has no code in the range.
            if (address >= begin && address - begin < range.size()) return true;
        }
        return false;
    }

    // A NUL-terminated text inside the module, at most `longest` bytes.
    bool text_inside(const char* text, std::size_t longest) const {
        // Each byte is tested before it is read, so a text that reaches the end of a range without
        // its NUL is refused rather than read past it. The NUL counts towards the limit: with 256,
        // a name may have 255 characters. A null text fails at the first byte.
        for (std::size_t i = 0; i < longest; ++i) {
            if (!inside(text + i, 1, 1)) return false;
            if (text[i] == '\0') return true;
        }
        return false;
    }

    const ModuleView& module_;
    ModuleProblem& problem_;
};

// The size of the whole record for a kind, which is how far visit must test and how much
// check_host_written expects to be writable. An unknown kind counts as a bare header; visit
// refuses such an element before asking.
std::size_t record_size(std::uint32_t kind) {
    switch (kind) {
        case kind_static:
            return sizeof(StaticElement);
        case kind_needle:
            return sizeof(NeedleElement);
        case kind_slider:
            return sizeof(SliderElement);
        case kind_icon:
            return sizeof(IconElement);
        default:
            return sizeof(ElementHeader);
    }
}

// Walks one gauge's element tree and appends each element that passes to gauge.elements. An
// instance serves a single walk, since seen_ and the indexes handed out build up over it.
class TreeWalk {
public:
    TreeWalk(Checker& checker, GaugeHeader* header, CheckedGauge& gauge)
        : checker_(checker), header_(header), gauge_(gauge) {}

    // Visits `element` and then its children, depth first, without recursion
    // deeper than the tree's own depth (which the element count bounds).
    bool visit(ElementHeader* element, int parent) {
        // Only the common header is tested at first, because the kind must be read from it before
        // the full size of the record is known.
        if (!checker_.inside(element))
            return checker_.fail(ModuleCheck::record_outside, "an element pointer lies outside the module");
        // The set remembers every element reached, not just those on the path from the root, so an
        // element shared by two parents is refused as well as a cycle. Without it a cycle would be
        // followed until the element limit stopped it.
        if (!seen_.insert(element).second) {
            // The number in this message is the one the element would have got next, not the one
            // it got when first reached; the resource id is what identifies it.
            return checker_.fail(ModuleCheck::element_twice,
                                 element_name(gauge_.elements.size(), *element) +
                                     " is reached twice: the tree has a cycle or shares an element");
        }
        // Tested before the element is added, so a gauge with exactly largest_element_count
        // elements passes and the next one fails.
        if (gauge_.elements.size() >= largest_element_count) {
            return checker_.fail(ModuleCheck::too_many_elements,
                                 "the gauge has more than " + std::to_string(largest_element_count) + " elements");
        }
        // The index is fixed before any child is added, and serves both as the number in messages
        // and as the parent given to the children.
        const std::size_t index = gauge_.elements.size();
        const auto kind = element->kind;
        if (kind != kind_static && kind != kind_needle && kind != kind_slider && kind != kind_icon) {
            return checker_.fail(ModuleCheck::unknown_kind, "element " + std::to_string(index + 1) +
                                                                " is of unknown kind " + std::to_string(kind));
        }
        // Now that the kind is known, the rest of the record is tested too, so that check_kind may
        // cast the header to the full type and read its fields.
        if (!checker_.inside(element, record_size(kind), record_alignment<ElementHeader>))
            return checker_.fail(ModuleCheck::record_outside, element_name(index, *element) + " runs past the module");
        if (element->gauge != header_) {
            return checker_.fail(ModuleCheck::wrong_gauge,
                                 element_name(index, *element) + " does not point at its gauge's header");
        }
        CheckedElement checked{.header = element, .parent = parent, .kind = kind};
        if (!check_failures(index, *element, checked) || !check_kind(index, element, checked)) return false;
        // Added before its children, so a parent always stands ahead of them in the list. For a
        // root with children A and B, where A has a child A1, the order is root, A, A1, B and the
        // parents are -1, 0, 1, 0.
        gauge_.elements.push_back(std::move(checked));

        if (element->children == nullptr) return true;
        // The child list carries no count and ends with a null pointer, so each slot is tested
        // before it is read. A null list, handled above, and a list holding just the null both
        // mean no children.
        for (std::size_t i = 0;; ++i) {
            if (!checker_.inside(element->children + i)) {
                return checker_.fail(ModuleCheck::record_outside,
                                     "the child list of " + element_name(index, *element) +
                                         " runs outside the module without its ending null");
            }
            ElementHeader* child = element->children[i];
            if (child == nullptr) return true;
            if (!visit(child, static_cast<int>(index))) return false;
        }
    }

private:
    // Finds the length of the failure list by looking for the entry whose key is 0. Keys 7, 3, 0
    // give a failure_count of 2, the end entry not counted. No list at all is accepted and leaves
    // the checked element's fields as they were.
    bool check_failures(std::size_t index, const ElementHeader& element, CheckedElement& checked) {
        if (element.failures == nullptr) return true;
        const auto* entries = reinterpret_cast<const FailureEntry*>(element.failures);
        for (std::size_t i = 0; i < largest_failure_list; ++i) {
            // Leaving the module ends the search and is reported like a list that is too long: in
            // both cases no end entry was found.
            if (!checker_.inside(entries + i)) break;
            if (entries[i].key != 0) continue;
            checked.failures = entries;
            checked.failure_count = i;
            return true;
        }
        return checker_.fail(ModuleCheck::bad_failure_list,
                             "the failure list of " + element_name(index, element) + " has no end entry");
    }

    // A null callback is accepted, so code that uses it later has to allow for an element without
    // one.
    bool check_callback(std::size_t index, const ElementHeader& element, ValueCallback callback) {
        if (callback == nullptr || checker_.code_inside(callback)) return true;
        return checker_.fail(ModuleCheck::routine_outside,
                             "the callback of " + element_name(index, element) + " lies outside the module's code");
    }

    // Tests what is particular to a kind and copies the needle's table and the icon's image count
    // into the checked element. A static image has nothing to test here. It may run only after
    // visit has tested the full record, as the casts reach beyond the header.
    bool check_kind(std::size_t index, ElementHeader* element, CheckedElement& checked) {
        if (element->kind == kind_slider) {
            const auto* slider = reinterpret_cast<const SliderElement*>(element);
            if (!check_callback(index, *element, slider->x_callback) ||
                !check_callback(index, *element, slider->y_callback))
                return false;
        }
        if (element->kind == kind_needle) {
            auto* needle = reinterpret_cast<NeedleElement*>(element);
            if (!check_callback(index, *element, needle->callback)) return false;

            const auto count = needle->nonlinearity_count;
            // The count is limited before the table is tested or walked, which also bounds the
            // loop below.
            if (count == 0 || count > largest_table)
                return checker_.fail(ModuleCheck::bad_calibration,
                                     element_name(index, *element) + " has " + std::to_string(count) +
                                         " calibration entries; the host takes 1 to " + std::to_string(largest_table));
            if (!checker_.inside(needle->nonlinearity, count))
                return checker_.fail(
                    ModuleCheck::record_outside,
                    "the calibration table of " + element_name(index, *element) + " lies outside the module");
            for (std::size_t i = 0; i < count; ++i) {
                const double value = needle->nonlinearity[i].value;
                // Written as a negated "greater than" so that equal neighbours fail too: values 0,
                // 10, 10 are refused at the third entry. Infinities and NaN are refused wherever
                // they stand. A table of one entry needs only a finite value.
                if (!std::isfinite(value) || (i > 0 && !(value > needle->nonlinearity[i - 1].value)))
                    return checker_.fail(ModuleCheck::bad_calibration, "the calibration values of " +
                                                                           element_name(index, *element) +
                                                                           " do not rise from one entry to the next");
            }
            // This points at the module's own table rather than a copy; check_host_written later
            // tests that same memory, as the host writes a work slot into each entry.
            checked.table = needle->nonlinearity;
            checked.table_count = count;
        }
        if (element->kind == kind_icon) {
            const auto* icon = reinterpret_cast<const IconElement*>(element);
            if (!check_callback(index, *element, icon->callback)) return false;
            // The count decides how many bitmaps read_bitmaps asks for, so zero, negative and
            // oversized counts are stopped here.
            if (icon->image_count < 1 || icon->image_count > largest_icon_count)
                return checker_.fail(ModuleCheck::bad_icon,
                                     element_name(index, *element) + " has " + std::to_string(icon->image_count) +
                                         " images; the host shows 1 to " + std::to_string(largest_icon_count));
            checked.image_count = icon->image_count;
        }
        return true;
    }

    Checker& checker_;
    GaugeHeader* header_;
    CheckedGauge& gauge_;
    std::set<const ElementHeader*> seen_;
};

// Fetches and decodes every bitmap of every element, and stops at the first that is missing or
// unreadable. It runs after the walk because the ids and image counts come from the checked
// elements.
bool read_bitmaps(Checker& checker, const ModuleView& module, CheckedGauge& gauge) {
    for (std::size_t index = 0; index < gauge.elements.size(); ++index) {
        auto& element = gauge.elements[index];
        const ElementHeader& header = *element.header;
        const std::int32_t count = element.image_count;
        for (std::int32_t k = 0; k < count; ++k) {
            // The first image has the element's own resource id and each further one lies
            // icon_resource_step higher, so image k uses resource_id plus k steps.
            const std::uint32_t id = header.resource_id + icon_resource_step * static_cast<std::uint32_t>(k);
            // A view without a bitmap lookup gives an empty span, which is then reported as a
            // missing bitmap just like an id the module does not have.
            const auto bytes = module.bitmap ? module.bitmap(id) : std::span<const std::byte>{};
            if (bytes.empty()) {
                return checker.fail(ModuleCheck::missing_bitmap,
                                    element_name(index, header) + ": the module has no bitmap " + hex(id));
            }
            BmpError error;
            auto bitmap = read_dib(bytes, error);
            if (!bitmap) {
                return checker.fail(
                    ModuleCheck::bad_bitmap,
                    "bitmap " + hex(id) + " of " + element_name(index, header) + ": " + std::string(describe(error)));
            }
            // Images are added in the order of k, so images[k] belongs to the k-th resource id.
            element.images.push_back(std::move(*bitmap));
        }
    }
    return true;
}

}  // namespace

// Returns an empty view for a kind it does not know; element_name relies on that to fall back to
// the word "element".
std::string_view element_kind_name(std::uint32_t kind) {
    switch (kind) {
        case kind_static:
            return "static image";
        case kind_needle:
            return "needle";
        case kind_slider:
            return "slider";
        case kind_icon:
            return "icon";
        default:
            return {};
    }
}

// Builds the name used in messages, such as "needle 2 (resource 0x1200)" for a needle at index 1:
// indexes count from 0, the printed number from 1. The kind may still be unknown, since visit
// names an element reached twice before it has tested its kind.
std::string element_name(std::size_t index, const ElementHeader& element) {
    const std::string_view kind = element_kind_name(element.kind);
    return std::string(kind.empty() ? "element" : kind) + " " + std::to_string(index + 1) + " (resource " +
           hex(element.resource_id, 4) + ")";
}

std::string_view check_name(ModuleCheck check) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a check added without a name. The text after the switch covers values that match no
    // enumerator.
    switch (check) {
        case ModuleCheck::passed:
            return "passed";
        case ModuleCheck::no_linkage:
            return "no_linkage";
        case ModuleCheck::module_id:
            return "module_id";
        case ModuleCheck::services_id:
            return "services_id";
        case ModuleCheck::no_gauge:
            return "no_gauge";
        case ModuleCheck::gauge_not_found:
            return "gauge_not_found";
        case ModuleCheck::record_outside:
            return "record_outside";
        case ModuleCheck::header_version:
            return "header_version";
        case ModuleCheck::missing_routine:
            return "missing_routine";
        case ModuleCheck::routine_outside:
            return "routine_outside";
        case ModuleCheck::no_root:
            return "no_root";
        case ModuleCheck::root_not_static:
            return "root_not_static";
        case ModuleCheck::unknown_kind:
            return "unknown_kind";
        case ModuleCheck::element_twice:
            return "element_twice";
        case ModuleCheck::too_many_elements:
            return "too_many_elements";
        case ModuleCheck::wrong_gauge:
            return "wrong_gauge";
        case ModuleCheck::bad_failure_list:
            return "bad_failure_list";
        case ModuleCheck::bad_calibration:
            return "bad_calibration";
        case ModuleCheck::bad_icon:
            return "bad_icon";
        case ModuleCheck::missing_bitmap:
            return "missing_bitmap";
        case ModuleCheck::bad_bitmap:
            return "bad_bitmap";
        case ModuleCheck::bad_mouse_areas:
            return "bad_mouse_areas";
        case ModuleCheck::already_added:
            return "already_added";
        case ModuleCheck::place_too_large:
            return "place_too_large";
        case ModuleCheck::record_read_only:
            return "record_read_only";
    }
    return "unknown";
}

// Runs the record checks first, since check_host_written goes through the elements they produce.
// If either fails the result is empty and problem says why, even when the records themselves were
// sound.
std::optional<CheckedGauge> check_module(const ModuleView& module, std::string_view gauge_name,
                                         ModuleProblem& problem) {
    auto gauge = check_module_records(module, gauge_name, problem);
    if (!gauge || !check_host_written(module, *gauge, problem)) return std::nullopt;
    return gauge;
}

namespace {

// The section or segment of the image that `size` bytes at `p` lie in, if one holds them all.
const ModulePart* part_of(const ModuleView& module, const void* p, std::size_t size) {
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    for (const auto& part : module.parts) {
        const auto begin = reinterpret_cast<std::uintptr_t>(part.bytes.data());
        // The same subtraction as in Checker::inside, so nothing wraps. A record that spans two
        // neighbouring parts belongs to neither, even if both are writable.
        if (address >= begin && address - begin <= part.bytes.size() && part.bytes.size() - (address - begin) >= size)
            return &part;
    }
    return nullptr;
}

}  // namespace

// Empty means there is no objection: either the record lies in a writable part or the view lists
// no parts to judge by. Otherwise the text names the read-only part, or says that no single part
// holds the record.
std::optional<std::string> read_only_part(const ModuleView& module, const void* record, std::size_t size) {
    if (module.parts.empty()) return std::nullopt;
    const ModulePart* part = part_of(module, record, size);
    if (part == nullptr) return std::string("no single part of the image");
    if (part->writable) return std::nullopt;
    return part->name;
}

// Tests that the records the host writes into lie in writable parts of the image, so that a module
// which keeps them in constant data is refused with a message instead of faulting at the first
// write. A view without parts passes untested.
bool check_host_written(const ModuleView& module, const CheckedGauge& gauge, ModuleProblem& problem) {
    problem = {};
    if (module.parts.empty()) return true;
    Checker checker(module, problem);
    // Every record the host writes into, what it writes, and where.
    const auto writable = [&](const void* record, std::size_t size, const std::string& what, const char* written) {
        const ModulePart* part = part_of(module, record, size);
        if (part != nullptr && part->writable) return true;
        return checker.fail(ModuleCheck::record_read_only,
                            what + " lies in " +
                                (part != nullptr ? "read-only memory (" + part->name + ")"
                                                 : std::string("no single part of the image")) +
                                ", but the host writes " + written + " there");
    };
    if (!writable(module.import_table, sizeof(ImportTable), "ImportTable", "its services pointer")) return false;
    const std::string gauge_text = "gauge \"" + gauge.name + "\"";
    if (!writable(gauge.header, sizeof(GaugeHeader), gauge_text + ": the gauge header", "its ten host words"))
        return false;
    for (std::size_t index = 0; index < gauge.elements.size(); ++index) {
        const ElementHeader& element = *gauge.elements[index].header;
        const std::string name = gauge_text + ": " + element_name(index, element);
        // Sliders and needles share the last text; only static images and icons have wordings of
        // their own.
        const char* written = element.kind == kind_static ? "its previous position and image record"
                              : element.kind == kind_icon ? "its previous position and its variable's value"
                                                          : "its previous position, its variables' values and "
                                                            "its work area";
        if (!writable(&element, record_size(element.kind), name, written)) return false;
        // Only a needle has a second block the host writes into, its calibration table, which lies
        // apart from the element's record and may be in another part.
        if (element.kind != kind_needle) continue;
        const CheckedElement& checked = gauge.elements[index];
        if (!writable(checked.table, sizeof(NonlinearityEntry) * checked.table_count, name + "'s calibration table",
                      "each entry's work slot"))
            return false;
    }
    return true;
}

std::optional<CheckedGauge> check_module_records(const ModuleView& module, std::string_view gauge_name,
                                                 ModuleProblem& problem) {
    problem = {};
    Checker checker(module, problem);
    // Returns nullopt so that a check can record its failure and leave the function in one
    // statement, as Checker::fail does for functions that return bool.
    const auto failed = [&](ModuleCheck check, const std::string& what) {
        checker.fail(check, what);
        return std::nullopt;
    };

    Linkage* linkage = module.linkage;
    ImportTable* imports = module.import_table;
    if (linkage == nullptr || imports == nullptr)
        return failed(ModuleCheck::no_linkage, "the module does not export both Linkage and ImportTable");
    // Both tables must pass before any field of them is read; the ids and routines tested below
    // come from inside them.
    if (!checker.inside(linkage) || !checker.inside(imports))
        return failed(ModuleCheck::record_outside, "Linkage or ImportTable lies outside the module");
    if (linkage->module_id != module_id_gauge)
        return failed(ModuleCheck::module_id, "Linkage's module id is " + hex(linkage->module_id) + ", not 0x13");
    if (imports->services_id != services_id_panel)
        return failed(ModuleCheck::services_id,
                      "ImportTable's service table id is " + hex(imports->services_id) + ", not 0xF");
    if (linkage->module_init == nullptr || linkage->module_deinit == nullptr)
        return failed(ModuleCheck::missing_routine, "Linkage lacks module_init or module_deinit");
    if (!checker.code_inside(linkage->module_init) || !checker.code_inside(linkage->module_deinit))
        return failed(ModuleCheck::routine_outside, "module_init or module_deinit lies outside the module's code");

    // The gauge list ends with a null; Linkage has room for one gauge and the
    // end, further entries must lie inside the module too.
    GaugeHeader* header = nullptr;
    std::string names;
    for (std::size_t i = 0;; ++i) {
        GaugeHeader* const* entry = linkage->gauges + i;
        if (!checker.inside(entry))
            return failed(ModuleCheck::record_outside, "the gauge list runs outside the module without its end");
        if (*entry == nullptr) break;
        // The slot, the header it points to and the header's name are tested in that order, each
        // before the next is read. The comparison and the message below read the name up to its
        // NUL.
        GaugeHeader* candidate = *entry;
        if (!checker.inside(candidate))
            return failed(ModuleCheck::record_outside,
                          "gauge header " + std::to_string(i) + " lies outside the module");
        if (!checker.text_inside(candidate->name, 256))
            return failed(ModuleCheck::record_outside,
                          "the name of gauge header " + std::to_string(i) + " is not a text inside the module");
        // The platform's names are case-insensitive: a panel.cfg may write "wesk_asi".
        if (gauge_name.empty() || text::equal_ignoring_case(gauge_name, candidate->name)) {
            header = candidate;
            break;
        }
        // Collects the names passed over, so that a failed search can tell the user which gauges
        // the module does have.
        names += (names.empty() ? "" : ", ") + std::string("\"") + text::shown(candidate->name) + "\"";
    }
    // With no name asked for, this is reached only when the list is empty. A name asked of an
    // empty list is reported below as not found, with "none" for the module's gauges.
    if (header == nullptr && names.empty() && gauge_name.empty())
        return failed(ModuleCheck::no_gauge, "Linkage lists no gauge");
    if (header == nullptr) {
        return failed(ModuleCheck::gauge_not_found, "no gauge is called \"" + text::shown(gauge_name) +
                                                        "\"; the module has " + (names.empty() ? "none" : names));
    }

    const std::string gauge_text = std::string("gauge \"") + header->name + "\"";
    if (header->version != gauge_header_version) {
        return failed(ModuleCheck::header_version,
                      gauge_text + ": the header's version is " + std::to_string(header->version) + ", not 610");
    }
    if (header->query == nullptr || header->install == nullptr || header->initialize == nullptr ||
        header->update == nullptr || header->generate == nullptr || header->draw == nullptr || header->kill == nullptr)
        return failed(ModuleCheck::missing_routine, gauge_text + ": a lifecycle routine is null");
    // The routines are cast to one common type only so that a single loop can go through them;
    // here their addresses are compared and nothing is called.
    for (const auto routine :
         {reinterpret_cast<void (*)()>(header->query), reinterpret_cast<void (*)()>(header->install),
          reinterpret_cast<void (*)()>(header->initialize), reinterpret_cast<void (*)()>(header->update),
          reinterpret_cast<void (*)()>(header->generate), reinterpret_cast<void (*)()>(header->draw),
          reinterpret_cast<void (*)()>(header->kill)})
        if (!checker.code_inside(routine))
            return failed(ModuleCheck::routine_outside,
                          gauge_text + ": a lifecycle routine lies outside the module's code");
    // The list pointer is tested before its first slot is read. Only that first root is used.
    if (header->root_list == nullptr || !checker.inside(header->root_list) || header->root_list[0] == nullptr)
        return failed(ModuleCheck::no_root, gauge_text + ": the root list is null or empty");

    CheckedGauge gauge{.header = header, .elements = {}, .name = header->name};
    ElementHeader* root = header->root_list[0];
    // A root that lies outside the module is let past here because its kind cannot be read; visit
    // then refuses it with the fitting message.
    if (checker.inside(root) && root->kind != kind_static)
        return failed(ModuleCheck::root_not_static, gauge_text + ": the root element is not a static image");
    TreeWalk walk(checker, header, gauge);
    if (!walk.visit(root, -1)) {
        // The walk's messages do not name the gauge, so its name is put in after the file and ":
        // ". For a file "a.gau" that is position 7: five characters and two for the separator.
        problem.message.insert(module.file.size() + 2, gauge_text + ": ");
        return std::nullopt;
    }
    if (!read_bitmaps(checker, module, gauge)) {
        problem.message.insert(module.file.size() + 2, gauge_text + ": ");
        return std::nullopt;
    }
    return gauge;
}

// The same test as Checker::code_inside for callers that hold a routine's address as a number: the
// end of a range is excluded, and a view without code ranges accepts any address.
bool routine_in_code(const ModuleView& module, std::uintptr_t routine) {
    if (module.code_ranges.empty()) return true;
    for (const auto& range : module.code_ranges) {
        const auto begin = reinterpret_cast<std::uintptr_t>(range.data());
        if (routine >= begin && routine - begin < range.size()) return true;
    }
    return false;
}

// Steps through the list as a small state machine: one group begin, any number of click zones, one
// group end, then the end of the list. Begin, zone, zone, group end, end of list passes and gives
// five entries in copy; a group inside a group is refused. problem is written only on failure, and
// copy then holds the entries accepted so far.
bool check_mouse_areas(const ModuleView& module, const MouseArea* areas, ModuleProblem& problem,
                       std::vector<MouseArea>& copy) {
    Checker checker(module, problem);
    copy.clear();
    enum { begin, zones, end_of_list, done } expecting = begin;
    for (std::size_t i = 0; i < largest_mouse_list && expecting != done; ++i) {
        // Each entry is tested before it is read, so a null list fails at entry 0.
        if (!checker.inside(areas + i))
            return checker.fail(ModuleCheck::record_outside, "the mouse area list lies outside the module");
        const MouseArea& area = areas[i];
        const std::string entry = "mouse area " + std::to_string(i);
        switch (expecting) {
            case begin:
                if (area.kind != mouse_group_begin)
                    return checker.fail(ModuleCheck::bad_mouse_areas, entry + " is not the group begin");
                expecting = zones;
                break;
            case zones:
                if (area.kind == mouse_group_end) {
                    expecting = end_of_list;
                } else if (area.kind != mouse_click_zone) {
                    // Only negative sizes are refused; a zone of zero width or height passes.
                    return checker.fail(ModuleCheck::bad_mouse_areas,
                                        entry + " is neither a click zone nor the group end");
                } else if (area.box.width < 0 || area.box.height < 0) {
                    return checker.fail(ModuleCheck::bad_mouse_areas, entry + " has a negative size");
                }
                break;
            case end_of_list:
                if (area.kind != mouse_end_of_list)
                    return checker.fail(ModuleCheck::bad_mouse_areas, entry + " is not the end of the list");
                expecting = done;
                break;
            case done:
                break;
        }
        // Reached only by entries that passed, the begin and end markers included, so copy keeps
        // the list's own layout and indexes.
        copy.push_back(area);
    }
    // The end entry must itself lie within the first largest_mouse_list entries. The limit also
    // stops a list that never ends.
    if (expecting != done) {
        return checker.fail(ModuleCheck::bad_mouse_areas,
                            "the mouse area list has no end within " + std::to_string(largest_mouse_list) + " entries");
    }
    return true;
}

}  // namespace wesk::host
