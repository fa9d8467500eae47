/*
 * Compares a module already mapped into this process with one fixed form and returns the
 * differences as sentences; an empty list means none were found. The export check reads the image
 * through a small view that holds table and text reads within the image's size. The version check
 * fetches the resource through system calls, parses it into a tree of blocks and compares the
 * numbers and texts found there. Both gather faults as they go and return early where later steps
 * need what is absent. View and tree point into the module's memory, so it must stay loaded
 * meanwhile.
 */
#include "host/module_file_checks.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "host/file_path.h"
#include "host/number_text.h"
#endif

namespace wesk::host {

#if !defined(_WIN32)

// No value at all, as distinct from an empty list, which would claim that the module was examined
// and nothing was wrong.
std::optional<std::vector<std::string>> module_file_export_faults(const LoadedModule&) { return std::nullopt; }
std::optional<std::vector<std::string>> module_file_version_faults(const LoadedModule&) { return std::nullopt; }

#else

namespace {

// The module's file name, as the export directory and the version block
// should give it.
std::string file_name(const LoadedModule& module) { return file_path(module.path()).filename().string(); }

// Folds A to Z alone, whatever the locale; other bytes must match exactly. The length test comes
// first because the loop indexes `b` by the length of `a`.
bool same_text_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A view that owns nothing: the pointers lead into the loaded module. Offsets read from the image
// go through `at` or `text` before they are followed, so that a wrong one gives null or nothing.
struct MappedImage {
    const BYTE* base;
    std::size_t size;
    const IMAGE_NT_HEADERS* nt;

    // `length` bytes at `rva`, or null if they do not lie in the image.
    const BYTE* at(DWORD rva, std::size_t length) const {
        // Written as a subtraction so that a large `rva` plus `length` cannot wrap round. With
        // size 0x5000, rva 0x4FF0 and length 0x20, 0x10 bytes remain and the answer is null. A
        // length of 0 inside the image still gives a pointer, so an empty table is not taken for a
        // stray one.
        if (rva > size || size - rva < length) return nullptr;
        return base + rva;
    }
    // A NUL-terminated text at `rva` inside the image, or nothing.
    std::optional<std::string> text(DWORD rva) const {
        // The longest text accepted is 259 characters with its NUL at index 259; a longer one
        // counts as no text, as does one that reaches the image's end unterminated.
        for (std::size_t n = 0; rva + n < size && n < 260; ++n) {
            if (base[rva + n] == 0) return std::string(reinterpret_cast<const char*>(base + rva), n);
        }
        return std::nullopt;
    }
    // The first section whose virtual range holds `rva` decides. An address in the headers or
    // between sections belongs to none and counts as not executable.
    bool executable(DWORD rva) const {
        const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
            if (rva >= section->VirtualAddress && rva - section->VirtualAddress < section->Misc.VirtualSize)
                return (section->Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0;
        }
        return false;
    }
};

// The resource handle serves here as the image's base address. The DOS signature is tested before
// `e_lfanew` is followed, and the PE signature before SizeOfImage is taken as the limit for later
// reads.
std::optional<MappedImage> image_of(const LoadedModule& module) {
    const auto* base = reinterpret_cast<const BYTE*>(module.resource_handle());
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return std::nullopt;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return std::nullopt;
    return MappedImage{base, nt->OptionalHeader.SizeOfImage, nt};
}

// ---------------------------------------------------------------- version block

// One block of a version resource: a key, a value, and blocks within.
struct Block {
    std::string key;  // UTF-16 as text, anything past ASCII as '?'
    // Points into the resource's bytes, not a copy; null until read_block has found the value's
    // place.
    const BYTE* value = nullptr;
    std::size_t value_bytes = 0;
    bool is_text = false;
    std::vector<Block> children;

    // The first child with this exact key, or null. The pointer stays good only while `children`
    // is left unchanged.
    const Block* child(std::string_view name) const {
        for (const auto& c : children) {
            if (c.key == name) return &c;
        }
        return nullptr;
    }
    // Takes little-endian 16-bit units up to the first NUL or the value's end; an odd last byte is
    // left out. A character outside the basic plane takes two units and so gives two question
    // marks.
    std::string text() const {
        std::string out;
        for (std::size_t i = 0; i + 1 < value_bytes; i += 2) {
            const unsigned unit = value[i] | (value[i + 1] << 8);
            if (unit == 0) break;
            out += unit < 0x80 ? static_cast<char>(unit) : '?';
        }
        return out;
    }
};

// Rounds up to a multiple of 4: 38 gives 40, and 40 stays 40.
std::size_t aligned(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

// Reads the block at `p`, of at most `available` bytes. False if it runs
// past them or nests deeper than a version block does.
bool read_block(const BYTE* p, std::size_t available, Block& block, int depth) {
    // Six bytes hold the block's length, its value's length and its type, 16 bits each. The root
    // is depth 0, StringFileInfo 1, its table 2 and a string 3, so a limit of 4 leaves one level
    // to spare while bounding the recursion.
    if (available < 6 || depth > 4) return false;
    const std::size_t length = p[0] | (p[1] << 8);
    const std::size_t value_length = p[2] | (p[3] << 8);
    block.is_text = (p[4] | (p[5] << 8)) == 1;
    // A length of at least 6 also guarantees that the caller's loop over children moves forward.
    if (length < 6 || length > available) return false;
    std::size_t at = 6;
    for (;;) {
        // The key is bounded by the block's own length, not by `available`, so a key without its
        // NUL cannot run on into the next block.
        if (at + 2 > length) return false;
        const unsigned unit = p[at] | (p[at + 1] << 8);
        at += 2;
        if (unit == 0) break;
        block.key += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    // For the root, 6 header bytes and the 32 bytes of "VS_VERSION_INFO" with its NUL make 38, so
    // the value starts at 40; its 52 bytes of fixed information end at 92, where the first child
    // begins.
    at = aligned(at);
    // A text value's length is counted in 16-bit units, a binary one's in bytes: "1.2" with its
    // NUL is stored as 4 and takes 8 bytes.
    block.value_bytes = block.is_text ? value_length * 2 : value_length;
    // `at` is compared first because the alignment may have taken it past `length`, and the
    // unsigned subtraction would then wrap.
    if (at > length || length - at < block.value_bytes) return false;
    block.value = p + at;
    // Rounding may go past `length`; the loop then ends, so the last child needs no padding after
    // it.
    at = aligned(at + block.value_bytes);
    while (at < length) {
        Block child;
        // Block does not keep its length, so it is read here as well, for the step to the next
        // sibling.
        const std::size_t child_length = p[at] | (p[at + 1] << 8);
        if (!read_block(p + at, length - at, child, depth + 1)) return false;
        block.children.push_back(std::move(child));
        at = aligned(at + child_length);
    }
    return true;
}

// Returning TRUE keeps the enumeration going, so that a second resource is counted too. The last
// argument carries the address of the caller's int.
BOOL CALLBACK count_name(HMODULE, LPCSTR, LPSTR, LONG_PTR count) {
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

BOOL CALLBACK note_language(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR languages) {
    reinterpret_cast<std::vector<WORD>*>(languages)->push_back(language);
    return TRUE;
}

}  // namespace

// Missing headers or a missing directory end the check with that one fault. A wrong directory name
// does not: the tables are still examined, so one call can report several faults.
std::optional<std::vector<std::string>> module_file_export_faults(const LoadedModule& module) {
    const auto image = image_of(module);
    if (!image) return std::vector<std::string>{"the module's image has no PE headers"};
    std::vector<std::string> faults;
    const auto& entry = image->nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // The directory's stated size must hold the whole structure before its place is looked up. A
    // size too small and a place outside the image are both reported as no directory.
    const auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(
        entry.Size >= sizeof(IMAGE_EXPORT_DIRECTORY) ? image->at(entry.VirtualAddress, sizeof(IMAGE_EXPORT_DIRECTORY))
                                                     : nullptr);
    if (directory == nullptr) return std::vector<std::string>{"the module has no export directory"};
    const std::string file = file_name(module);
    const auto name = image->text(directory->Name);
    if (!name) {
        faults.push_back("the export directory's name lies outside the image");
    } else if (!same_text_ignoring_case(*name, file)) {
        faults.push_back("the export directory names the module \"" + *name + "\", not \"" + file + "\"");
    }
    // The counts come from the file and are multiplied as std::size_t, then checked as a whole, so
    // the loop below may index the tables without a further test of the names and ordinals.
    const auto* functions = reinterpret_cast<const DWORD*>(
        image->at(directory->AddressOfFunctions, std::size_t{4} * directory->NumberOfFunctions));
    const auto* names =
        reinterpret_cast<const DWORD*>(image->at(directory->AddressOfNames, std::size_t{4} * directory->NumberOfNames));
    const auto* ordinals = reinterpret_cast<const WORD*>(
        image->at(directory->AddressOfNameOrdinals, std::size_t{2} * directory->NumberOfNames));
    if (functions == nullptr || names == nullptr || ordinals == nullptr) {
        faults.push_back("the export directory's tables lie outside the image");
        return faults;
    }
    std::string found;
    bool as_expected = directory->NumberOfFunctions == 2 && directory->NumberOfNames == 2;
    for (DWORD i = 0; i < directory->NumberOfNames; ++i) {
        const auto symbol = image->text(names[i]).value_or("?");
        // The ordinal table holds indexes into `functions`; the public ordinal is that index plus
        // Base. With Base 1, index 0 is @1.
        const DWORD ordinal = directory->Base + ordinals[i];
        found += (found.empty() ? "" : ", ") + symbol + " @" + std::to_string(ordinal);
        // 0 marks a name that is not expected, including the "?" put in place of a name that
        // cannot be read.
        const DWORD want = symbol == "ImportTable" ? 1 : symbol == "Linkage" ? 2 : 0;
        if (want == 0 || ordinal != want) as_expected = false;
        // The index is itself a value from the file, so it is tested against the function count
        // before use.
        if (ordinals[i] < directory->NumberOfFunctions && image->executable(functions[ordinals[i]])) {
            faults.push_back(symbol + " is exported from code, not data");
        }
    }
    if (!as_expected) {
        faults.push_back("the exports are " + (found.empty() ? std::string("none by name") : found) + " (" +
                         std::to_string(directory->NumberOfFunctions) +
                         " in all), not ImportTable @1 and Linkage @2 alone");
    }
    return faults;
}

// Works from the outside in: the resource's number and language, the block's form, the fixed
// numbers, the translation, then the strings. A wrong value is noted and the check goes on; a
// missing layer ends it.
std::optional<std::vector<std::string>> module_file_version_faults(const LoadedModule& module) {
    auto library = reinterpret_cast<HMODULE>(module.resource_handle());
    std::vector<std::string> faults;
    int count = 0;
    EnumResourceNamesA(library, MAKEINTRESOURCEA(16) /* RT_VERSION */, count_name, reinterpret_cast<LONG_PTR>(&count));
    if (count == 0) return std::vector<std::string>{"the module has no version resource"};
    if (count > 1) faults.push_back("the module has " + std::to_string(count) + " version resources, not one");
    std::vector<WORD> languages;
    // Asks only about resource number 1. If the version resource bears another number or a name,
    // the list stays empty and the fault says "none".
    EnumResourceLanguagesA(library, MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(1), note_language,
                           reinterpret_cast<LONG_PTR>(&languages));
    if (languages.size() != 1 || languages[0] != 0x0409) {
        std::string list;
        for (const WORD l : languages) list += (list.empty() ? "" : ", ") + hex(l, 4);
        faults.push_back("version resource 1 has language " + (list.empty() ? std::string("none") : list) +
                         ", not 0x0409 alone");
        // languages[0] is needed to find the resource, so an empty list must stop here. With a
        // wrong language the check goes on and reads the block in the first one listed.
        if (languages.empty()) return faults;
    }
    HRSRC found = FindResourceExA(library, MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(1), languages[0]);
    HGLOBAL loaded = found != nullptr ? LoadResource(library, found) : nullptr;
    const auto* bytes = loaded != nullptr ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    if (bytes == nullptr) return std::vector<std::string>{"the version resource cannot be read"};
    Block root;
    if (!read_block(bytes, SizeofResource(library, found), root, 0) || root.key != "VS_VERSION_INFO") {
        faults.push_back("the version resource is not a well-formed VS_VERSION_INFO block");
        return faults;
    }
    VS_FIXEDFILEINFO fixed{};
    if (root.value_bytes < sizeof fixed) {
        faults.push_back("the version block has no fixed file information");
        return faults;
    }
    // Copied into a real structure rather than read through a cast of the byte pointer. The size
    // test above makes the copy stay within the value.
    std::memcpy(&fixed, root.value, sizeof fixed);
    if (fixed.dwSignature != 0xFEEF04BD) faults.push_back("the fixed file information has the wrong signature");
    const auto numbers = [](DWORD ms, DWORD ls) {
        return std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." + std::to_string(HIWORD(ls)) + "." +
               std::to_string(LOWORD(ls));
    };
    const std::string file_version = numbers(fixed.dwFileVersionMS, fixed.dwFileVersionLS);
    const std::string product_version = numbers(fixed.dwProductVersionMS, fixed.dwProductVersionLS);
    if (file_version != product_version) {
        faults.push_back("the file version " + file_version + " and the product version " + product_version +
                         " differ");
    }
    // Flags outside the mask are not declared valid by the block, so they are ignored.
    if ((fixed.dwFileFlags & fixed.dwFileFlagsMask) != 0) faults.push_back("the file flags are not 0");
    if (fixed.dwFileOS != 0x10004) faults.push_back("the file OS is " + hex(fixed.dwFileOS) + ", not 0x10004");
    if (fixed.dwFileType != 1) faults.push_back("the file type is " + std::to_string(fixed.dwFileType) + ", not 1");

    const Block* translation = nullptr;
    if (const Block* var = root.child("VarFileInfo")) translation = var->child("Translation");
    bool english_unicode = false;
    // An entry is 4 bytes, language then code page: 09 04 B0 04 reads as 0x0409 and 0x04B0, which
    // is 1200. One matching entry is enough, and without a Translation block the flag stays false.
    for (std::size_t i = 0; translation != nullptr && i + 4 <= translation->value_bytes; i += 4) {
        const auto* v = translation->value + i;
        english_unicode |= (v[0] | (v[1] << 8)) == 0x0409 && (v[2] | (v[3] << 8)) == 1200;
    }
    if (!english_unicode) faults.push_back("the translation is not language 0x0409 with code page 1200");

    const Block* strings = root.child("StringFileInfo");
    // The table's key spells the same pair in hexadecimal: 0409, then 04b0 for 1200. The count is
    // tested before the first child is touched.
    if (strings == nullptr || strings->children.size() != 1 || strings->children[0].key != "040904b0") {
        faults.push_back("the strings are not one table 040904b0");
        return faults;
    }
    const Block& table = strings->children[0];
    // Keeps a missing key apart from an empty text, so that the version checks can say which it
    // is.
    const auto text = [&](std::string_view key) -> std::optional<std::string> {
        const Block* b = table.child(key);
        if (b == nullptr) return std::nullopt;
        return b->text();
    };
    // The text versions leave out the fourth number when it is 0.
    const auto short_form = [](const std::string& v) { return v.ends_with(".0") ? v.substr(0, v.size() - 2) : v; };
    for (const auto& [key, numeric] :
         {std::pair<std::string_view, std::string>{"FileVersion", file_version}, {"ProductVersion", product_version}}) {
        const auto value = text(key);
        if (!value) {
            faults.push_back("the string table has no " + std::string(key));
        } else if (*value != numeric && *value != short_form(numeric)) {
            faults.push_back(std::string(key) + " \"" + *value + "\" is not the numeric " + numeric);
        }
    }
    const auto description = text("FileDescription");
    if (!description || description->empty()) faults.push_back("the string table has no FileDescription");
    const std::string stem = file_path(module.path()).stem().string();
    const auto product = text("ProductName");
    // For Wesk_ASI.gau the stem is Wesk_ASI, so "wesk_asi" and "Wesk_ASI." both pass.
    if (!product || (!same_text_ignoring_case(*product, stem) && !same_text_ignoring_case(*product, stem + "."))) {
        faults.push_back("ProductName is \"" + product.value_or("") + "\", not the module's name " + stem);
    }
    return faults;
}

#endif

}  // namespace wesk::host
