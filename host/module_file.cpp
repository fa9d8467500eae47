/*
 * Decides from a module file's bytes alone, before anything is mapped, whether a 32-bit Windows
 * library or a 64-bit x86 ELF library is laid out as a loader needs it. Each format has a `read`
 * that checks the headers first, then builds an `Image` turning addresses into file bytes, then
 * sends a `Walk` through the tables a loader follows. That order matters, because later steps read
 * without checking what earlier ones proved. The first broken rule ends the reading with a verdict
 * and a sentence about it. A PE reading that passes also carries sections, imports, exports and
 * resources; an ELF one carries none of them.
 */
#include "host/module_file.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace wesk::host {

namespace {

// Writes the digits without leading zeros and raises only a to f, so 0xab becomes "0xAB". A 64-bit
// value needs at most 16 hexadecimal digits, so the 24-byte buffer cannot run out and `error`
// needs no test.
std::string hex64(std::uint64_t value) {
    char buffer[24];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
    std::string text(buffer, end);
    for (auto& c : text) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    return "0x" + text;
}

// Adds an "s" for any number but 1: "1 section", "0 sections", "96 sections".
std::string count(std::uint64_t n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

// Clearing the lowest set bit leaves nothing when there was just one: 8 & 7 is 0, while 12 & 11 is
// 8. Zero is excluded by hand, since it would pass the bit test and then be used as a divisor by
// the alignment checks.
bool power_of_two(std::uint64_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Bytes of the file read as little-endian numbers; the caller has checked
// that they lie in the file.
template <class T>
T number_at(std::span<const std::byte> file, std::uint64_t offset) {
    // Copied rather than read through a cast pointer, because offsets in a file need not be
    // aligned for T. The bytes are taken in the host's own order, so this gives little-endian
    // numbers on a little-endian host.
    T value{};
    std::memcpy(&value, file.data() + offset, sizeof value);
    return value;
}

// Compares by subtraction so that a huge size cannot wrap round. With a file of 100 bytes, offset
// 90 and size 2^64 - 1, the sum would wrap to 89 and seem to fit; 100 - 90 = 10 shows that it does
// not. A zero size at the very end of the file passes.
bool in_file(std::span<const std::byte> file, std::uint64_t offset, std::uint64_t size) {
    return offset <= file.size() && size <= file.size() - offset;
}

// A refusal carries just its verdict and its sentence; the lists and the image size keep their
// defaults, so a caller has to look at the verdict before using them.
ModuleFileReading refused(ModuleFileVerdict verdict, std::string what) {
    ModuleFileReading reading;
    reading.verdict = verdict;
    reading.what = std::move(what);
    return reading;
}

// ------------------------------------------------------------------ PE32

namespace pe {

constexpr std::uint16_t machine_i386 = 0x14C;
constexpr std::uint16_t magic_pe32 = 0x10B;
constexpr std::uint16_t magic_pe32_plus = 0x20B;
constexpr std::size_t file_header_size = 20;
constexpr std::size_t optional_header_fixed = 96;  // PE32, before the data directories
constexpr std::size_t section_header_size = 40;
constexpr std::uint32_t scn_execute = 0x20000000;
constexpr std::uint32_t scn_write = 0x80000000;
// 256 MB. Together with the limits below it bounds the work a file can ask for through the counts
// and sizes it states about itself.
constexpr std::uint32_t largest_image = 256u << 20;
constexpr std::size_t longest_name = 512;
constexpr std::size_t most_entries = 65536;  // of any one table the walk follows

// Indexed by a directory's position in the optional header, so the order is fixed by the PE
// format. `layout_refusal` turns away more than 16 directories before anything indexes this array.
const char* const directory_names[16] = {
    "export directory",     "import directory",       "resource directory", "exception directory",
    "certificate table",    "base relocation table",  "debug directory",    "architecture directory",
    "global pointer entry", "TLS directory",          "load configuration", "bound import table",
    "import address table", "delay import directory", "runtime header",     "reserved directory",
};

// A section after its checks: `extent` lies inside the image, `raw_size` is no larger than
// `extent`, and the data lies in the file. `Image` reads on the strength of these and does not
// test them again.
struct Section {
    std::string name;
    std::uint32_t rva;
    std::uint32_t extent;  // bytes of the image it covers
    std::uint32_t raw_offset;
    std::uint32_t raw_size;  // bytes of those read from the file; the rest is zero
    std::uint32_t flags;
};

// Shows the file as the loader would map it, addressed by offset from the image base (rva),
// without mapping it. It borrows the file's bytes through a span, so they must outlive it.
// `covers` is the question to ask before `copy` or `at`; once a range is covered, any part of it
// is covered too, which lets the walks test a whole table once and then read its entries freely.
class Image {
public:
    Image(std::span<const std::byte> file, std::uint32_t image_size, std::uint32_t headers_size,
          std::vector<Section> sections)
        : file_(file), image_size_(image_size), headers_size_(headers_size), sections_(std::move(sections)) {}

    std::uint32_t size() const { return image_size_; }
    const std::vector<Section>& sections() const { return sections_; }

    // Whether `length` bytes at `rva` are mapped: in the headers or in one
    // section's extent.
    bool covers(std::uint64_t rva, std::uint64_t length) const {
        // Callers pass 32-bit values or small sums of them, widened to 64 bits, so this addition
        // does not wrap. A range that starts in the headers and ends in a section belongs to
        // neither and is not covered.
        if (rva + length > image_size_) return false;
        if (rva + length <= headers_size_) return true;
        return section_of(rva, length) != nullptr;
    }
    const Section* section_of(std::uint64_t rva, std::uint64_t length) const {
        for (const auto& s : sections_) {
            // The middle test keeps the subtraction after it from going below zero. It allows an
            // rva equal to the section's end, which then fits a length of zero and nothing longer.
            if (rva >= s.rva && rva - s.rva <= s.extent && s.extent - (rva - s.rva) >= length) return &s;
        }
        return nullptr;
    }
    // The mapped bytes at `rva` (covered: the caller asked), zero past a
    // section's data in the file.
    void copy(std::uint64_t rva, void* to, std::size_t length) const {
        auto* out = static_cast<std::byte*>(to);
        if (rva + length <= headers_size_) {
            std::memcpy(out, file_.data() + rva, length);
            return;
        }
        // Dereferenced without a test: for a range outside the headers and all sections this would
        // be a null pointer, so `covers` must have said yes for this same rva and length.
        const Section& s = *section_of(rva, length);
        for (std::size_t i = 0; i < length; ++i) {
            // A section may cover more memory than it has data for. With raw_size 0x200 and extent
            // 0x3000, byte 0x1FF comes from the file and byte 0x200 reads as zero, as it would
            // once loaded.
            const std::uint64_t within = rva - s.rva + i;
            out[i] = within < s.raw_size ? file_[s.raw_offset + within] : std::byte{0};
        }
    }
    template <class T>
    T at(std::uint64_t rva) const {
        T value{};
        copy(rva, &value, sizeof value);
        return value;
    }
    // A NUL-terminated text at `rva`, all of it mapped, at most `longest` bytes.
    std::optional<std::string> text(std::uint64_t rva, std::size_t longest = longest_name) const {
        // Goes byte by byte and asks `covers` for each, so a text that runs off its section gives
        // nothing instead of reading past it. The NUL has to be among the first `longest` bytes:
        // with 256, the longest text accepted has 255 characters.
        std::string out;
        for (std::size_t i = 0; i < longest; ++i) {
            if (!covers(rva + i, 1)) return std::nullopt;
            const char c = at<char>(rva + i);
            if (c == '\0') return out;
            out += c;
        }
        return std::nullopt;
    }
    // Asks `section_of`, not `covers`, so an address in the headers does not count as code even
    // though it is mapped.
    bool executable(std::uint64_t rva) const {
        const Section* s = section_of(rva, 1);
        return s != nullptr && (s->flags & scn_execute) != 0;
    }

private:
    std::span<const std::byte> file_;
    std::uint32_t image_size_;
    std::uint32_t headers_size_;
    std::vector<Section> sections_;
};

std::string span_text(std::uint64_t size, std::uint64_t rva) { return hex64(size) + " bytes at " + hex64(rva); }

// Follows the tables the data directories point at and collects what a passing reading hands on.
// The caller must have checked that a directory's whole range is covered before calling its
// method. The image is held by reference and has to outlive the walk.
class Walk {
public:
    Walk(const Image& image, std::uint32_t image_base) : image_(image), base_(image_base) {}

    // Set by `fail`, and meant to be read only after a method returned false. The lists below may
    // be partly filled by then, and the refusal leaves them behind.
    std::optional<std::string> fault;
    std::vector<ImportSlot> imports;
    std::vector<ModuleFileExport> exports;
    std::vector<ModuleFileResource> resources;

    // Returns false so that a check can record its sentence and leave its method in one statement;
    // outer methods just pass the false on.
    bool fail(std::string what) {
        fault = std::move(what);
        return false;
    }

    // Checks the tables in two passes: by name, which also collects the named routines, and then
    // by address, which reaches the routines exported by ordinal alone. The counts are held to
    // limits before the tables' sizes are worked out from them.
    bool export_directory(std::uint32_t rva, std::uint32_t size) {
        constexpr std::uint32_t directory_size = 40;
        if (size < directory_size)
            return fail("the export directory is " + std::to_string(size) + " bytes, not the 40 of its record");
        const auto word = [&](std::uint32_t at) { return image_.at<std::uint32_t>(rva + at); };
        const std::uint32_t name = word(12);
        const std::uint32_t functions = word(20);
        const std::uint32_t names = word(24);
        const std::uint32_t function_table = word(28);
        const std::uint32_t name_table = word(32);
        const std::uint32_t ordinal_table = word(36);
        if (!image_.text(name))
            return fail("the export directory's name (at " + hex64(name) + ") is not a text inside the image");
        if (functions > most_entries || names > functions)
            return fail("the export directory counts " + count(functions, "routine") + " and " + count(names, "name") +
                        ", which no library has");
        if (!image_.covers(function_table, std::uint64_t{4} * functions))
            return fail("the export directory's address table (" +
                        span_text(std::uint64_t{4} * functions, function_table) + ") lies outside the image");
        if (!image_.covers(name_table, std::uint64_t{4} * names) ||
            !image_.covers(ordinal_table, std::uint64_t{2} * names))
            return fail("the export directory's name tables lie outside the image");
        // Name i is tied to a routine through the ordinal table: entry i there holds an index into
        // the address table. If name 0 has ordinal 2, its routine is address table entry 2. The
        // ordinal is tested against the count first, because the read of the address relies on it.
        for (std::uint32_t i = 0; i < names; ++i) {
            const auto symbol = image_.at<std::uint32_t>(name_table + std::uint64_t{4} * i);
            if (!image_.text(symbol))
                return fail("export name " + std::to_string(i + 1) + " (at " + hex64(symbol) +
                            ") is not a text inside the image");
            const auto ordinal = image_.at<std::uint16_t>(ordinal_table + std::uint64_t{2} * i);
            if (ordinal >= functions)
                return fail("export name " + std::to_string(i + 1) + " points at routine " + std::to_string(ordinal) +
                            " of " + std::to_string(functions));
            // Keeps only names that lead to a routine in this library. An unused slot (0) is left
            // out, and so is a forwarder, whose address points back into the directory: with the
            // directory at 0x5000 and 0x200 bytes long, 0x5120 is a forwarder's text and 0x1010 a
            // routine.
            const auto address = image_.at<std::uint32_t>(function_table + std::uint64_t{4} * ordinal);
            if (address != 0 && !(address >= rva && address - rva < size))
                exports.push_back({.name = *image_.text(symbol), .rva = address});
        }
        for (std::uint32_t i = 0; i < functions; ++i) {
            const auto address = image_.at<std::uint32_t>(function_table + std::uint64_t{4} * i);
            if (address == 0) continue;
            // One inside the directory forwards to another library: a text.
            const bool forwarder = address >= rva && address - rva < size;
            if (forwarder ? !image_.text(address) : !image_.covers(address, 1))
                return fail("export " + std::to_string(i + 1) + " (at " + hex64(address) + ") lies outside the image");
        }
        return true;
    }

    // Takes no size, because the list is ended by an empty entry and not by the directory's
    // length. Each descriptor is therefore checked for cover as it is reached, and 4096 of them is
    // the limit.
    bool import_descriptors(std::uint32_t rva) {
        constexpr std::uint32_t descriptor_size = 20;
        for (std::size_t n = 0;; ++n) {
            const std::uint64_t at = rva + std::uint64_t{descriptor_size} * n;
            if (n >= 4096 || !image_.covers(at, descriptor_size))
                return fail("the import directory runs outside the image without its empty end entry");
            const auto names = image_.at<std::uint32_t>(at);
            const auto name = image_.at<std::uint32_t>(at + 12);
            const auto slots = image_.at<std::uint32_t>(at + 16);
            // Two of the fields decide the end: with neither a library name nor an address table
            // there is nothing to import. If just one is zero the entry is neither an import nor
            // an end, and it is refused below.
            if (name == 0 && slots == 0) return true;
            const std::string which = "import " + std::to_string(n + 1);
            if (name == 0 || slots == 0)
                return fail(which + " has " +
                            (name == 0 ? "an address table but no library name (its table at " + hex64(slots) + ")"
                                       : "a library name but no address table (its name at " + hex64(name) + ")") +
                            ": the list's end entry is not empty");
            const auto library = image_.text(name, 256);
            if (!library)
                return fail(which + "'s library name (at " + hex64(name) + ") is not a text inside the image");
            // A descriptor may leave out its separate name table. The address table then holds the
            // same entries until the loader overwrites them with addresses, so it serves as both.
            if (!thunks(which + " (" + *library + ")", names != 0 ? names : slots, slots)) return false;
        }
    }

    // Starts at the root table with an empty path and a shared count of visited entries;
    // `resource_table` calls itself for the levels below.
    bool resource_tree(std::uint32_t rva, std::uint32_t size) {
        std::size_t visited = 0;
        std::uint32_t path[3] = {};
        return resource_table(rva, size, 0, 0, visited, path);
    }

    // The table is a run of blocks, each with an 8-byte header (page, size in bytes) and 2-byte
    // entries after it. The position is kept in 64 bits so that a table near the top of the
    // address range cannot wrap the loop round.
    bool relocations(std::uint32_t rva, std::uint32_t size) {
        for (std::uint64_t at = rva; at < std::uint64_t{rva} + size;) {
            if (std::uint64_t{rva} + size - at < 8)
                return fail("the base relocation table ends inside a block's header (at " + hex64(at) + ")");
            const auto page = image_.at<std::uint32_t>(at);
            const auto block = image_.at<std::uint32_t>(at + 4);
            // A size under 8 would not even cover the header, and a size of 0 would keep the loop
            // on the same block for good. The last test keeps the block within the rest of the
            // table, so its entries can be read without a further check.
            if (block < 8 || block % 2 != 0 || block > std::uint64_t{rva} + size - at)
                return fail("the base relocation block at " + hex64(at) + " gives a size of " + std::to_string(block) +
                            " bytes, which its table does not hold");
            for (std::uint64_t entry = at + 8; entry + 2 <= at + block; entry += 2) {
                const auto value = image_.at<std::uint16_t>(entry);
                const unsigned type = value >> 12;
                // The upper 4 bits of an entry are its type and the lower 12 its place in the
                // page: with page 0x1000, the value 0x3004 is type 3 at 0x1004.
                const std::uint64_t target = std::uint64_t{page} + (value & 0xFFF);
                if (type == 0) continue;  // padding
                if (type != 3)
                    return fail("the base relocation at " + hex64(entry) + " is of type " + std::to_string(type) +
                                ", which a 32-bit library does not use");
                // Looks in the sections alone, so a relocation that would change the headers is
                // refused although those bytes are mapped. All 4 bytes must lie in one section.
                if (image_.section_of(target, 4) == nullptr)
                    return fail("a base relocation changes the 4 bytes at " + hex64(target) +
                                ", which lie outside the image's sections");
            }
            at += block;
        }
        return true;
    }

    // The TLS record holds full addresses that include the image base, unlike the other
    // directories' rvas. `inside` takes the base off before asking the image, and first makes sure
    // the address is not below it, since the subtraction would wrap.
    bool tls(std::uint32_t rva, std::uint32_t size) {
        if (size < 24) return fail("the TLS directory is " + std::to_string(size) + " bytes, not the 24 of its record");
        const auto address = [&](std::uint32_t at) { return image_.at<std::uint32_t>(rva + at); };
        const std::uint32_t start = address(0);
        const std::uint32_t end = address(4);
        const std::uint32_t index = address(8);
        const std::uint32_t callbacks = address(12);
        const auto inside = [&](std::uint32_t va, std::uint64_t length) {
            return va >= base_ && image_.covers(va - base_, length);
        };
        // A library may have callbacks and no data, so two zeros pass. Otherwise the end must not
        // lie before the start, which is tested first because the length is their difference.
        if ((start != 0 || end != 0) && (end < start || !inside(start, end - start)))
            return fail("the TLS directory's data (" + hex64(start) + " to " + hex64(end) + ") lies outside the image");
        if (index != 0 && !inside(index, 4))
            return fail("the TLS directory's index (at " + hex64(index) + ") lies outside the image");
        if (callbacks == 0) return true;
        // The callbacks are a list of addresses ended by zero. The range tested grows with n and
        // always starts at the list's head, so the list has to lie whole in the headers or in one
        // section. The loader runs these routines, hence the demand that each lies in an
        // executable section.
        for (std::uint64_t n = 0;; ++n) {
            if (n >= 1024 || !inside(callbacks, 4 * (n + 1)))
                return fail("the TLS callbacks (at " + hex64(callbacks) + ") run outside the image without their end");
            const auto callback = image_.at<std::uint32_t>(callbacks - base_ + 4 * n);
            if (callback == 0) return true;
            if (callback < base_ || !image_.executable(callback - base_))
                return fail("TLS callback " + std::to_string(n + 1) + " (at " + hex64(callback) +
                            ") lies outside the image's code");
        }
    }

private:
    // An import's name table and address table, entry by entry to their end.
    bool thunks(const std::string& which, std::uint32_t names, std::uint32_t slots) {
        for (std::uint64_t n = 0;; ++n) {
            // Both tables are tested at every step, the end entry's step included, because they
            // are walked side by side: the name comes from one and the slot's address from the
            // other.
            if (n >= most_entries || !image_.covers(names + 4 * n, 4) || !image_.covers(slots + 4 * n, 4))
                return fail(which + "'s routine tables run outside the image without their end");
            const auto entry = image_.at<std::uint32_t>(names + 4 * n);
            if (entry == 0) return true;
            if ((entry & 0x80000000u) != 0) continue;  // by ordinal
            // A name entry starts with a 2-byte hint that the loader may use to speed up its
            // search; the text follows it. For an entry at 0x2100 the name is read from 0x2102.
            const auto routine = image_.covers(entry, 2) ? image_.text(std::uint64_t{entry} + 2, 256) : std::nullopt;
            if (!routine)
                return fail(which + "'s routine " + std::to_string(n + 1) + " has its name at " + hex64(entry) +
                            ", not a text inside the image");
            // Records the address table's slot, not the name's place, since the slot is where the
            // routine's address stands once the library is loaded. Imports by ordinal were passed
            // over above and so do not appear in the list.
            imports.push_back({.rva = static_cast<std::uint32_t>(slots + 4 * n), .routine = *routine});
        }
    }

    // A table of the resource tree at `offset` from its start: type, name
    // and language, then the data entries below them.
    bool resource_table(std::uint32_t root, std::uint32_t size, std::uint32_t offset, int depth, std::size_t& visited,
                        std::uint32_t (&path)[3]) {
        // Offsets in the tree count from the directory's start, and every range is tested against
        // `size`. The caller has already found all `size` bytes covered, so the reads here need no
        // check against the image, apart from a resource's own bytes, which are given by rva.
        constexpr std::uint32_t table_size = 16;
        constexpr std::uint32_t entry_size = 8;
        if (offset > size || size - offset < table_size)
            return fail("a table of the resource tree (at " + hex64(std::uint64_t{root} + offset) +
                        ") lies outside the resource directory");
        const std::uint32_t entries = image_.at<std::uint16_t>(std::uint64_t{root} + offset + 12) +
                                      image_.at<std::uint16_t>(std::uint64_t{root} + offset + 14);
        // Divides the room left instead of multiplying the count. With size 64 and the table at
        // offset 16, 64 - 16 - 16 = 32 bytes hold 4 entries; a count of 5 is refused.
        if ((size - offset - table_size) / entry_size < entries)
            return fail("a table of the resource tree (at " + hex64(std::uint64_t{root} + offset) + ") holds " +
                        count(entries, "entry") + ", more than the resource directory has room for");
        for (std::uint32_t i = 0; i < entries; ++i) {
            // The count runs over the whole tree and not per table. Several entries may lead to
            // the same table, so the depth limit alone would still let a small directory ask for a
            // very large number of visits.
            if (++visited > most_entries) return fail("the resource tree has more entries than any library has");
            const std::uint64_t at = std::uint64_t{root} + offset + table_size + std::uint64_t{entry_size} * i;
            const auto name = image_.at<std::uint32_t>(at);
            const auto target = image_.at<std::uint32_t>(at + 4);
            // Remembers the key at this level; a data entry at the bottom needs all three.
            // Siblings overwrite it in turn, which is right because the levels below are finished
            // before the next entry is read.
            path[depth] = name;
            if ((name & 0x80000000u) != 0) {
                const std::uint32_t text = name & 0x7FFFFFFFu;
                // A set top bit means that the rest is the offset of a name: a 2-byte length, then
                // that many 2-byte characters. The room is tested for the length itself before it
                // is read, then for the characters.
                if (text > size || size - text < 2 ||
                    (size - text - 2) / 2 < image_.at<std::uint16_t>(std::uint64_t{root} + text))
                    return fail("a resource's name (at " + hex64(std::uint64_t{root} + text) +
                                ") lies outside the resource directory");
            }
            const bool table = (target & 0x80000000u) != 0;
            // Levels 0 and 1 must lead to a table, level 2 to data. This also ends the recursion
            // and keeps `depth` inside the three places of `path`, even if a table's offset leads
            // back to one above it.
            if (table != (depth < 2))
                return fail("the resource tree is not three levels deep (type, name, language): an entry at " +
                            hex64(at) + " " +
                            (table ? "leads on to a fourth" : "ends at level " + std::to_string(depth + 1)));
            if (table) {
                if (!resource_table(root, size, target & 0x7FFFFFFFu, depth + 1, visited, path)) return false;
                continue;
            }
            if (target > size || size - target < 16)
                return fail("a resource's data entry (at " + hex64(std::uint64_t{root} + target) +
                            ") lies outside the resource directory");
            const auto data = image_.at<std::uint32_t>(std::uint64_t{root} + target);
            const auto length = image_.at<std::uint32_t>(std::uint64_t{root} + target + 4);
            if (!image_.covers(data, length))
                return fail("a resource's bytes (" + span_text(length, data) + ") lie outside the image");
            // Joins the two keys to test both top bits at once. A resource whose type or id is a
            // name is checked like the others but not listed, since the list holds numbers.
            if (((path[0] | path[1]) & 0x80000000u) == 0)
                resources.push_back(
                    {.type = path[0], .id = path[1], .language = path[2] & 0xFFFF, .rva = data, .size = length});
        }
        return true;
    }

    const Image& image_;
    std::uint32_t base_;
};

// What the headers say of the library's layout.
struct Layout {
    // The fields the later checks work from, copied as the file states them. Filling them in
    // proves nothing; `layout_refusal` has to pass before they are used as divisors, indexes or
    // bounds.
    std::uint64_t optional = 0;  // the optional header's offset in the file
    std::uint16_t optional_size = 0;
    std::uint16_t section_count = 0;
    std::uint32_t entry_point = 0;
    std::uint32_t image_base = 0;
    std::uint32_t section_alignment = 0;
    std::uint32_t file_alignment = 0;
    std::uint32_t image_size = 0;
    std::uint32_t headers_size = 0;
    std::uint32_t directory_count = 0;
};

// The layout held against what a library that maps can have: its data
// directories, alignments, image base and size, and its section table.
std::optional<ModuleFileReading> layout_refusal(std::span<const std::byte> file, const Layout& l) {
    using V = ModuleFileVerdict;
    // Each directory entry takes 8 bytes after the 96 fixed ones, so 16 of them need 224. Passing
    // this allows `directories_refusal` to read the entries without testing again, as the optional
    // header is known to lie in the file.
    if (l.directory_count > 16 || optional_header_fixed + std::uint64_t{8} * l.directory_count > l.optional_size)
        return refused(V::damaged, "its optional header counts " + count(l.directory_count, "data directory") +
                                       ", which its " + std::to_string(l.optional_size) + " bytes do not hold");
    // `sections_refusal` divides by the section alignment and rounds with a mask made from it,
    // which works for powers of two only.
    if (!power_of_two(l.section_alignment) || !power_of_two(l.file_alignment) || l.file_alignment > l.section_alignment)
        return refused(V::damaged, "its alignments (sections " + hex64(l.section_alignment) + ", file " +
                                       hex64(l.file_alignment) + ") are not powers of two, the sections' the larger");
    if (l.image_base % 0x10000 != 0)
        return refused(V::damaged, "its image base " + hex64(l.image_base) + " is not a multiple of 64 KB");
    // The sum is taken in 64 bits: base 0xFFFF0000 with size 0x20000 ends at 0x100010000, past the
    // 4 GB a 32-bit process can address, while in 32 bits it would wrap to 0x10000 and pass.
    if (l.image_size == 0 || l.image_size > largest_image || std::uint64_t{l.image_base} + l.image_size > 0x100000000u)
        return refused(V::damaged, "its image size, " + hex64(l.image_size) + " bytes, is past what a library maps");
    if (l.section_count == 0 || l.section_count > 96)
        return refused(V::damaged, "it has " + count(l.section_count, "section") + "; a library has 1 to 96");
    const std::uint64_t table = l.optional + l.optional_size;
    const std::uint64_t table_end = table + std::uint64_t{section_header_size} * l.section_count;
    // Sets up what `Image` relies on: the section table ends within the headers, the headers
    // within the image, and the headers also within the file, since `copy` takes header bytes
    // straight from it.
    if (!in_file(file, table, table_end - table) || table_end > l.headers_size || l.headers_size > l.image_size ||
        l.headers_size > file.size())
        return refused(V::damaged, "its section table (" + count(l.section_count, "section") + " at " + hex64(table) +
                                       ") lies outside its headers (" + hex64(l.headers_size) + " bytes)");
    return std::nullopt;
}

// The DOS header, the PE signature, the file header and the optional
// header's fixed part held against a 32-bit Windows library's: the refusal
// if they are not, else nothing and the layout in `layout`.
std::optional<ModuleFileReading> headers_refusal(std::span<const std::byte> file, Layout& layout) {
    using V = ModuleFileVerdict;
    // The DOS header is 64 bytes, and its last field, at 0x3C, gives the PE header's place. The
    // length is tested first so that both reads lie in the file.
    if (file.size() < 64 || number_at<std::uint16_t>(file, 0) != 0x5A4D)
        return refused(V::not_a_library, "it is not a 32-bit Windows library");
    const auto pe_offset = number_at<std::uint32_t>(file, 0x3C);
    if (!in_file(file, pe_offset, 4 + file_header_size))
        return refused(V::damaged, "its PE header's place (" + hex64(pe_offset) + ") lies past the end of the file (" +
                                       hex64(file.size()) + " bytes)");
    if (number_at<std::uint32_t>(file, pe_offset) != 0x00004550)
        return refused(V::not_a_library, "it is not a 32-bit Windows library");
    const std::uint64_t header = pe_offset + 4;
    const auto machine = number_at<std::uint16_t>(file, header);
    const auto section_count = number_at<std::uint16_t>(file, header + 2);
    const auto optional_size = number_at<std::uint16_t>(file, header + 16);
    const std::uint64_t optional = header + file_header_size;
    // The magic number is read before the optional header's size is judged, so its 2 bytes need a
    // test of their own.
    if (!in_file(file, optional, 2)) return refused(V::damaged, "the file ends before its optional header");
    const auto magic = number_at<std::uint16_t>(file, optional);
    // Comes ahead of the size checks so that a sound 64-bit library is reported as meant for
    // another processor and not as damaged.
    if (machine != machine_i386 || magic == magic_pe32_plus)
        return refused(V::other_machine, "it is a Windows library for another processor");
    if (magic != magic_pe32)
        return refused(V::damaged, "its optional header's magic number is " + hex64(magic) + ", not 0x10B");
    if (optional_size < optional_header_fixed || !in_file(file, optional, optional_size))
        return refused(V::damaged, "its optional header (" + std::to_string(optional_size) +
                                       " bytes) is cut short or runs past the end of the file");
    // Offsets within the PE32 optional header. The furthest, 92, ends at byte 96, which is the
    // fixed size just checked.
    const auto field = [&](std::uint32_t at) { return number_at<std::uint32_t>(file, optional + at); };
    layout = {.optional = optional,
              .optional_size = optional_size,
              .section_count = section_count,
              .entry_point = field(16),
              .image_base = field(28),
              .section_alignment = field(32),
              .file_alignment = field(36),
              .image_size = field(56),
              .headers_size = field(60),
              .directory_count = field(92)};
    return layout_refusal(file, layout);
}

// Each section of the table, in order after the headers and the section
// before it, inside the image and its data inside the file: the refusal
// at the first that is not, else nothing and the sections in `sections`.
std::optional<ModuleFileReading> sections_refusal(std::span<const std::byte> file, const Layout& l,
                                                  std::vector<Section>& sections) {
    using V = ModuleFileVerdict;
    const std::uint64_t table = l.optional + l.optional_size;
    // The lowest rva the next section may start at. It begins after the headers and moves up with
    // each section, so the sections end up in ascending order and do not overlap.
    std::uint64_t next_free = l.headers_size;
    for (std::uint16_t i = 0; i < l.section_count; ++i) {
        const std::uint64_t at = table + std::uint64_t{section_header_size} * i;
        // The name field is 8 bytes, and a name that fills it has no NUL. The string adds one of
        // its own, so `strlen` stops at 8 at the latest. Bytes outside printable ASCII become "?"
        // because the name goes into messages.
        std::string name(reinterpret_cast<const char*>(file.data() + at), 8);
        name.resize(std::strlen(name.c_str()));
        for (char& c : name) c = (c < 0x20 || c > 0x7E) ? '?' : c;
        const auto virtual_size = number_at<std::uint32_t>(file, at + 8);
        const auto rva = number_at<std::uint32_t>(file, at + 12);
        const auto raw_size = number_at<std::uint32_t>(file, at + 16);
        const auto raw_offset = number_at<std::uint32_t>(file, at + 20);
        const auto flags = number_at<std::uint32_t>(file, at + 36);
        const std::string which = "section " + std::to_string(i + 1) + " (" + name + ")";
        // A virtual size of 0 means that the section covers as much memory as it has data.
        const std::uint32_t extent = virtual_size != 0 ? virtual_size : raw_size;
        if (rva % l.section_alignment != 0 || rva < next_free)
            return refused(V::damaged, which + " begins at " + hex64(rva) +
                                           ", not aligned after the headers and the section before it");
        if (std::uint64_t{rva} + extent > l.image_size)
            return refused(V::damaged, which + " (" + span_text(extent, rva) + ") runs past the image's end (" +
                                           hex64(l.image_size) + ")");
        if (raw_size != 0 && !in_file(file, raw_offset, raw_size))
            return refused(V::damaged, which + "'s data in the file (" + span_text(raw_size, raw_offset) +
                                           ") runs past the end of the file (" + hex64(file.size()) + " bytes)");
        // Rounds the extent up to the section alignment, in 64 bits. At 0x1000 with extent 0x1234
        // and alignment 0x1000, the extent becomes 0x2000 and the next section may start at
        // 0x3000.
        next_free = rva + ((std::uint64_t{extent} + l.section_alignment - 1) & ~std::uint64_t{l.section_alignment - 1});
        // Data in the file is often padded past the section's extent. The surplus is cut off here,
        // so `raw_size` does not exceed the memory the section covers.
        sections.push_back({.name = name,
                            .rva = rva,
                            .extent = extent,
                            .raw_offset = raw_offset,
                            .raw_size = std::min(raw_size, extent),
                            .flags = flags});
    }
    return std::nullopt;
}

// Each data directory inside the image (the certificate table inside the
// file), and those a loader follows walked whole: the refusal at the first
// that is not, else nothing, what the walk found kept in `walk`.
std::optional<ModuleFileReading> directories_refusal(std::span<const std::byte> file, const Layout& l,
                                                     const Image& image, Walk& walk) {
    using V = ModuleFileVerdict;
    for (std::uint32_t i = 0; i < l.directory_count; ++i) {
        const std::uint32_t rva = number_at<std::uint32_t>(file, l.optional + 96 + 8 * i);
        const std::uint32_t size = number_at<std::uint32_t>(file, l.optional + 100 + 8 * i);
        // An entry of two zeros means that the library does not have this directory. An rva of 0
        // with a size is a different case and is refused below.
        if (rva == 0 && size == 0) continue;
        const std::string which = directory_names[i];
        if (i == 4) {  // the certificate table is placed by file offset, and not mapped
            if (!in_file(file, rva, size))
                return refused(V::damaged, "the " + which + " (" + span_text(size, rva) +
                                               " in the file) runs past the end of the file");
            continue;
        }
        // The check the walks depend on: from here the directory's whole range can be read through
        // `Image`.
        if (rva == 0 || !image.covers(rva, size))
            return refused(V::damaged, "the " + which + " (" + span_text(size, rva) + ") lies outside the image (" +
                                           hex64(l.image_size) + " bytes)");
        // Stays true for directories that are not followed, such as the debug directory; for those
        // the range test above is the whole check.
        bool whole = true;
        if (i == 0) whole = walk.export_directory(rva, size);
        if (i == 1) whole = walk.import_descriptors(rva);
        if (i == 2) whole = walk.resource_tree(rva, size);
        if (i == 5) whole = walk.relocations(rva, size);
        if (i == 9) whole = walk.tls(rva, size);
        if (!whole) return refused(V::damaged, *walk.fault);
    }
    return std::nullopt;
}

// Runs the checks in the order they build on each other: headers, sections, entry point,
// directories. `image` is constructed before `walk`, which keeps a reference to it, and the lists
// are moved out of the walk once nothing can fail any more.
ModuleFileReading read(std::span<const std::byte> file) {
    Layout layout;
    if (auto refusal = headers_refusal(file, layout)) return std::move(*refusal);
    std::vector<Section> sections;
    if (auto refusal = sections_refusal(file, layout, sections)) return std::move(*refusal);
    const Image image(file, layout.image_size, layout.headers_size, sections);
    // A library may do without an entry point, which is written as 0. Any other value must lie in
    // an executable section, because the loader calls it.
    if (layout.entry_point != 0 && !image.executable(layout.entry_point))
        return refused(ModuleFileVerdict::damaged,
                       "its entry point (" + hex64(layout.entry_point) + ") lies outside the image's code");
    Walk walk(image, layout.image_base);
    if (auto refusal = directories_refusal(file, layout, image, walk)) return std::move(*refusal);
    ModuleFileReading reading;
    reading.image_size = layout.image_size;
    for (const auto& s : sections) {
        reading.sections.push_back({.name = s.name,
                                    .rva = s.rva,
                                    .size = s.extent,
                                    .writable = (s.flags & scn_write) != 0,
                                    .executable = (s.flags & scn_execute) != 0});
    }
    reading.imports = std::move(walk.imports);
    reading.exports = std::move(walk.exports);
    reading.resources = std::move(walk.resources);
    return reading;
}

}  // namespace pe

// ------------------------------------------------------------------ ELF64

namespace elf {

constexpr std::uint16_t type_shared = 3;
constexpr std::uint16_t machine_x86_64 = 62;
constexpr std::uint32_t pt_load = 1;
constexpr std::uint32_t pt_dynamic = 2;
constexpr std::uint32_t pf_x = 1;
constexpr std::uint32_t pf_w = 2;
// The greatest address and the greatest size of one load segment, 1 GB each. With both held to it,
// a segment's end is at most 2 GB and sums of the two cannot wrap.
constexpr std::uint64_t largest_span = std::uint64_t{1} << 30;

// One program header's place in memory and in the file. `filesz` bytes come from the file; the
// rest up to `memsz` is zero-filled memory, so the two lengths answer different questions in
// `Image`.
struct Segment {
    std::uint64_t vaddr, memsz, offset, filesz;
    std::uint32_t flags;
};

// Dynamic tags the walk reads.
enum : std::int64_t {
    dt_null = 0,
    dt_needed = 1,
    dt_pltrelsz = 2,
    dt_hash = 4,
    dt_strtab = 5,
    dt_symtab = 6,
    dt_rela = 7,
    dt_relasz = 8,
    dt_relaent = 9,
    dt_strsz = 10,
    dt_syment = 11,
    dt_init = 12,
    dt_fini = 13,
    dt_soname = 14,
    dt_rpath = 15,
    dt_rel = 17,
    dt_pltrel = 20,
    dt_textrel = 22,
    dt_jmprel = 23,
    dt_init_array = 25,
    dt_fini_array = 26,
    dt_init_arraysz = 27,
    dt_fini_arraysz = 28,
    dt_runpath = 29,
    dt_flags = 30,
    dt_preinit_array = 32,
    dt_preinit_arraysz = 33,
    dt_gnu_hash = 0x6FFFFEF5,
    dt_versym = 0x6FFFFFF0,
    dt_verdef = 0x6FFFFFFC,
    dt_verdefnum = 0x6FFFFFFD,
    dt_verneed = 0x6FFFFFFE,
    dt_verneednum = 0x6FFFFFFF,
};
// Bit in the `dt_flags` value that says the same as a `dt_textrel` entry: relocations may change
// segments that are not writable.
constexpr std::uint64_t df_textrel = 4;

// Turns the library's addresses into file offsets and segments. It needs at least one segment, in
// ascending order and without overlaps, as `read` makes sure. Unlike the PE image, its `at` takes
// a file offset, so an address has to go through `file_offset` first.
class Image {
public:
    Image(std::span<const std::byte> file, std::vector<Segment> segments)
        : file_(file), segments_(std::move(segments)) {}

    // Where `length` bytes at `address` are read from in the file, if a load
    // segment maps them all from it.
    std::optional<std::uint64_t> file_offset(std::uint64_t address, std::uint64_t length) const {
        // Bounded by `filesz`: a table the walk wants to read must have its bytes in the file. The
        // comparison before the subtraction keeps it from wrapping.
        for (const auto& s : segments_) {
            if (address >= s.vaddr && address - s.vaddr <= s.filesz && s.filesz - (address - s.vaddr) >= length)
                return s.offset + (address - s.vaddr);
        }
        return std::nullopt;
    }
    // Bounded by `memsz`, so it also accepts zero-filled memory past the file's data. That suits
    // places which are merely written or pointed at, such as a relocation's target in a variable
    // without a starting value.
    const Segment* segment_of(std::uint64_t address, std::uint64_t length) const {
        for (const auto& s : segments_) {
            if (address >= s.vaddr && address - s.vaddr <= s.memsz && s.memsz - (address - s.vaddr) >= length)
                return &s;
        }
        return nullptr;
    }
    // The segments are in ascending order, so the last one's end is the end of the library. With
    // no segments `back()` would be undefined.
    std::uint64_t span_end() const { return segments_.back().vaddr + segments_.back().memsz; }
    template <class T>
    T at(std::uint64_t offset) const {
        return number_at<T>(file_, offset);
    }

private:
    std::span<const std::byte> file_;
    std::vector<Segment> segments_;
};

struct Table {
    std::uint64_t address = 0;
    std::uint64_t size = 0;
    bool given = false;
};

// Reads the dynamic section into `tags_` and `names_`, then checks the tables it names. The
// members below are filled along the way: `strings` sets what `text` needs, and `symbols` sets the
// count that the version and relocation checks compare with.
class Walk {
public:
    Walk(std::span<const std::byte> file, const Image& image) : file_(file), image_(image) {}

    std::optional<std::string> fault;

    bool fail(std::string what) {
        fault = std::move(what);
        return false;
    }

    // Each entry is 16 bytes, a tag and a value. All are gathered before any is checked, because
    // they may come in any order and most tables need two of them, a place and a size.
    bool dynamic(std::uint64_t offset, std::uint64_t size) {
        for (std::uint64_t at = offset;; at += 16) {
            if (at + 16 > offset + size) return fail("the dynamic section runs past its segment without its end entry");
            const auto tag = image_.at<std::int64_t>(at);
            const auto value = image_.at<std::uint64_t>(at + 8);
            if (tag == dt_null) break;
            // These values are offsets into the string table, whose place may not be known yet, so
            // they are kept for later. They go into a list because a library can name several
            // others; in `tags_` a repeated tag would keep just its last value.
            if (tag == dt_needed || tag == dt_soname || tag == dt_rpath || tag == dt_runpath) {
                names_.push_back(value);
                continue;
            }
            tags_[tag] = value;
        }
        // The order is needed: symbols, versions and needed libraries have names in the string
        // table, and versions and relocations use the number of symbols. The first failure stops
        // the chain.
        return strings() && symbols() && versions() && relocations() && routines();
    }

private:
    std::optional<std::uint64_t> tag(std::int64_t t) const {
        const auto found = tags_.find(t);
        return found == tags_.end() ? std::nullopt : std::optional(found->second);
    }
    // The file offset of a table the dynamic section names, all of it read from the file.
    bool table(const char* what, std::uint64_t address, std::uint64_t size, std::uint64_t& offset) {
        // Most tables pass through here before being read: the address is turned into a file
        // offset once, and the entries are then read relative to it. `offset` is left alone on
        // failure.
        const auto found = image_.file_offset(address, size);
        if (!found)
            return fail(std::string("the ") + what + " (" + hex64(size) + " bytes at " + hex64(address) +
                        ") lies outside the file's load segments");
        offset = *found;
        return true;
    }

    bool strings() {
        const auto address = tag(dt_strtab);
        const auto size = tag(dt_strsz);
        if (!address || !size) return fail("the dynamic section gives no string table");
        if (!table("string table", *address, *size, strtab_)) return false;
        strsz_ = *size;
        // Runs after `strtab_` and `strsz_` are set, since `text` measures the name against both.
        for (const std::uint64_t name : names_) {
            if (!text(name)) return fail("a library name (string " + hex64(name) + ") lies outside the string table");
        }
        return true;
    }
    bool text(std::uint64_t name) const {
        if (name >= strsz_) return false;
        const auto* begin = file_.data() + strtab_ + name;
        // A name has to end inside the table and within 4096 bytes, so one at the table's end
        // without its NUL is refused. The bound also keeps the cost of each lookup small however
        // large the table is.
        return std::memchr(begin, 0, std::min<std::uint64_t>(strsz_ - name, 4096)) != nullptr;
    }

    // How many symbols the hash table reaches: the loader looks no further.
    bool symbol_count() {
        // The dynamic section does not state the number of symbols. The older hash table gives it
        // outright as its second number, one chain entry per symbol, so it is used when present.
        // The 8 bytes of counts are checked first, then the whole table whose size follows from
        // them.
        if (const auto hash = tag(dt_hash)) {
            std::uint64_t at = 0;
            if (!table("hash table", *hash, 8, at)) return false;
            symbols_ = image_.at<std::uint32_t>(at + 4);
            const std::uint64_t buckets = image_.at<std::uint32_t>(at);
            return table("hash table", *hash, 8 + 4 * (buckets + symbols_), at);
        }
        const auto gnu = tag(dt_gnu_hash);
        if (!gnu) return fail("the dynamic section gives no hash table");
        std::uint64_t at = 0;
        if (!table("GNU hash table", *gnu, 16, at)) return false;
        const std::uint64_t buckets = image_.at<std::uint32_t>(at);
        const std::uint64_t offset = image_.at<std::uint32_t>(at + 4);
        const std::uint64_t bloom = image_.at<std::uint32_t>(at + 8);
        // The limits come before the sizes are worked out and the buckets are looped over;
        // `power_of_two` also turns away a filter of zero words.
        if (buckets == 0 || buckets > (1u << 24) || bloom > (1u << 24) || !power_of_two(bloom))
            return fail("the GNU hash table gives " + count(buckets, "bucket") + " and a filter of " +
                        count(bloom, "word") + ", which no library has");
        // The table is laid out as a 16-byte header, the filter's 8-byte words, the 4-byte buckets
        // and then the chains. Only the buckets and the chain entries are read here.
        const std::uint64_t bucket_at = *gnu + 16 + 8 * bloom;
        std::uint64_t buckets_offset = 0;
        if (!table("GNU hash table", bucket_at, 4 * buckets, buckets_offset)) return false;
        std::uint64_t highest = 0;
        for (std::uint64_t i = 0; i < buckets; ++i)
            highest = std::max<std::uint64_t>(highest, image_.at<std::uint32_t>(buckets_offset + 4 * i));
        // The hash table leaves out the symbols below `offset`. If all buckets are empty, those
        // are all there are.
        symbols_ = offset;
        if (highest == 0) return true;
        if (highest < offset) return fail("a GNU hash bucket names a symbol below the table's first");
        const std::uint64_t chain_at = bucket_at + 4 * buckets;
        // A bucket holds the first symbol of its chain, and chains lie in symbol order, so the
        // highest bucket's chain ends at the last symbol. Its entries are followed until one has
        // the lowest bit set, the chain's end. With offset 5 and highest bucket 9, reading starts
        // at chain entry 4; if entry 5 has the bit, the last symbol is 10 and the count is 11.
        for (std::uint64_t i = highest;; ++i) {
            std::uint64_t entry = 0;
            if (i - offset > (1u << 24)) return fail("the GNU hash table's last chain has no end");
            if (!table("GNU hash chain", chain_at + 4 * (i - offset), 4, entry)) return false;
            if ((image_.at<std::uint32_t>(entry) & 1) != 0) {
                symbols_ = i + 1;
                return true;
            }
        }
    }

    // Must run before `versions` and `relocations`, which use `symbols_`. The entry size is tested
    // because the walk steps in 24s; if the tag is absent, 24 is assumed.
    bool symbols() {
        if (tag(dt_syment).value_or(24) != 24) return fail("the symbols are not 24 bytes each");
        const auto address = tag(dt_symtab);
        if (!address) return fail("the dynamic section gives no symbol table");
        if (!symbol_count()) return false;
        if (!table("symbol table", *address, 24 * symbols_, symtab_)) return false;
        for (std::uint64_t i = 0; i < symbols_; ++i) {
            const std::uint64_t at = symtab_ + 24 * i;
            const auto name = image_.at<std::uint32_t>(at);
            const auto kind = image_.at<std::uint8_t>(at + 4) & 0xF;
            const auto section = image_.at<std::uint16_t>(at + 6);
            const auto value = image_.at<std::uint64_t>(at + 8);
            const auto size = image_.at<std::uint64_t>(at + 16);
            if (name != 0 && !text(name))
                return fail("symbol " + std::to_string(i) + "'s name lies outside the string table");
            constexpr std::uint8_t stt_tls = 6;
            constexpr std::uint16_t shn_undef = 0, shn_abs = 0xFFF1;
            // These symbols' values are not addresses in this library: an undefined one comes from
            // elsewhere, an absolute one is a plain number, and a thread-local one is an offset
            // into the TLS block.
            if (section == shn_undef || section == shn_abs || kind == stt_tls) continue;
            if (image_.segment_of(value, size) == nullptr)
                return fail("symbol " + std::to_string(i) + " (" + hex64(size) + " bytes at " + hex64(value) +
                            ") lies outside the load segments");
        }
        return true;
    }

    bool versions() {
        // Version numbers 0 and 1 are reserved for local and for unversioned global symbols, so
        // they are valid without being listed. The needs and definitions below add their own, and
        // at the end each symbol's number is looked up in this set.
        std::set<std::uint64_t> defined{0, 1};
        if (const auto need = tag(dt_verneed)) {
            std::uint64_t address = *need;
            const std::uint64_t files = tag(dt_verneednum).value_or(0);
            if (files > 4096) return fail("the version needs count " + count(files, "library"));
            for (std::uint64_t f = 0; f < files; ++f) {
                std::uint64_t at = 0;
                if (!table("version needs", address, 16, at)) return false;
                const std::uint64_t aux_count = image_.at<std::uint16_t>(at + 2);
                if (!text(image_.at<std::uint32_t>(at + 4)))
                    return fail("a version need's library name lies outside the string table");
                // All links in these lists are distances from the record that holds them, not from
                // the table's start: the first name record from its library's record, each next
                // one from the one before it. Every record is located anew through `table`,
                // because the links can lead anywhere.
                std::uint64_t aux = address + image_.at<std::uint32_t>(at + 8);
                for (std::uint64_t a = 0; a < aux_count; ++a) {
                    std::uint64_t aux_at = 0;
                    if (!table("version needs", aux, 16, aux_at)) return false;
                    if (!text(image_.at<std::uint32_t>(aux_at + 8)))
                        return fail("a needed version's name lies outside the string table");
                    defined.insert(image_.at<std::uint16_t>(aux_at + 6) & 0x7FFF);
                    const std::uint32_t next = image_.at<std::uint32_t>(aux_at + 12);
                    // A zero link marks the last record. If the count promises more, following it
                    // would read the same record again, so the mismatch is refused.
                    if (next == 0 && a + 1 < aux_count) return fail("the version needs end before their count");
                    aux += next;
                }
                const std::uint32_t next = image_.at<std::uint32_t>(at + 12);
                if (next == 0 && f + 1 < files) return fail("the version needs end before their count");
                address += next;
            }
        }
        // The same walk as for the needs, over records of 20 bytes with name records of 8. Here
        // the version number stands in the main record and the name records carry names alone.
        if (const auto def = tag(dt_verdef)) {
            std::uint64_t address = *def;
            const std::uint64_t versions = tag(dt_verdefnum).value_or(0);
            if (versions > 4096) return fail("the version definitions count " + count(versions, "version"));
            for (std::uint64_t v = 0; v < versions; ++v) {
                std::uint64_t at = 0;
                if (!table("version definitions", address, 20, at)) return false;
                defined.insert(image_.at<std::uint16_t>(at + 4) & 0x7FFF);
                const std::uint64_t aux_count = image_.at<std::uint16_t>(at + 6);
                std::uint64_t aux = address + image_.at<std::uint32_t>(at + 12);
                for (std::uint64_t a = 0; a < aux_count; ++a) {
                    std::uint64_t aux_at = 0;
                    if (!table("version definitions", aux, 8, aux_at)) return false;
                    if (!text(image_.at<std::uint32_t>(aux_at)))
                        return fail("a version's name lies outside the string table");
                    const std::uint32_t next = image_.at<std::uint32_t>(aux_at + 4);
                    if (next == 0 && a + 1 < aux_count) return fail("the version definitions end before their count");
                    aux += next;
                }
                const std::uint32_t next = image_.at<std::uint32_t>(at + 16);
                if (next == 0 && v + 1 < versions) return fail("the version definitions end before their count");
                address += next;
            }
        }
        const auto versym = tag(dt_versym);
        if (!versym) return true;
        std::uint64_t at = 0;
        if (!table("symbol versions", *versym, 2 * symbols_, at)) return false;
        for (std::uint64_t i = 0; i < symbols_; ++i) {
            // The top bit marks a hidden version and is no part of the number, so 0x8003 is
            // version 3. It is masked off here and also when the set is filled, so that the two
            // agree.
            const std::uint16_t version = image_.at<std::uint16_t>(at + 2 * i) & 0x7FFF;
            if (!defined.contains(version))
                return fail("symbol " + std::to_string(i) + " has version " + std::to_string(version) +
                            ", which the library neither needs nor defines");
        }
        return true;
    }

    bool relocations() {
        if (tag(dt_rel)) return fail("the library has REL relocations, which an x86-64 library does not use");
        if (tag(dt_relaent).value_or(24) != 24) return fail("the relocations are not 24 bytes each");
        const bool text_relocations = tag(dt_textrel).has_value() || (tag(dt_flags).value_or(0) & df_textrel) != 0;
        // A table with neither place nor size is absent, which is allowed; having one without the
        // other is not. The size must be a multiple of 24 so that the loop covers it to the last
        // byte.
        const auto one_table = [&](const char* what, std::optional<std::uint64_t> address,
                                   std::optional<std::uint64_t> size) {
            if (!address && !size) return true;
            if (!address || !size || *size % 24 != 0)
                return fail(std::string("the ") + what + " is given without its place or in part");
            std::uint64_t at = 0;
            if (!table(what, *address, *size, at)) return false;
            for (std::uint64_t i = 0; i < *size / 24; ++i) {
                if (!relocation(at + 24 * i, text_relocations)) return false;
            }
            return true;
        };
        if (tag(dt_jmprel) && tag(dt_pltrel).value_or(dt_rela) != dt_rela)
            return fail("the PLT relocations are not of the RELA kind");
        return one_table("relocation table", tag(dt_rela), tag(dt_relasz)) &&
               one_table("PLT relocation table", tag(dt_jmprel), tag(dt_pltrelsz));
    }

    // Checks one 24-byte entry: where the loader would write, which symbol it would use, and for
    // some types where the result would point. `symbols_` must be set already.
    bool relocation(std::uint64_t at, bool text_relocations) {
        const auto where = image_.at<std::uint64_t>(at);
        const auto info = image_.at<std::uint64_t>(at + 8);
        const auto addend = image_.at<std::int64_t>(at + 16);
        // The low half of `info` is the type and the high half the symbol: 0x0000000500000006 is
        // type 6 for symbol 5.
        const std::uint32_t type = static_cast<std::uint32_t>(info);
        const std::uint64_t symbol = info >> 32;
        enum : std::uint32_t {
            r_none = 0,
            r_64 = 1,
            r_pc32 = 2,
            r_glob_dat = 6,
            r_jump_slot = 7,
            r_relative = 8,
            r_32 = 10,
            r_dtpmod64 = 16,
            r_dtpoff64 = 17,
            r_tpoff64 = 18,
            r_size32 = 32,
            r_size64 = 33,
            r_tlsdesc = 36,
            r_irelative = 37,
        };
        // How many bytes the loader writes at `where`, 8 for most types. It matters at a segment's
        // end: in one of 0x100 bytes at 0x4000, 8 bytes fit at 0x40F8, but at 0x40FC only 4 do.
        std::uint64_t width = 8;
        switch (type) {
            case r_none:
                return true;
            case r_pc32:
            case r_32:
            case r_size32:
                width = 4;
                break;
            case r_64:
            case r_glob_dat:
            case r_jump_slot:
            case r_relative:
            case r_dtpmod64:
            case r_dtpoff64:
            case r_tpoff64:
            case r_size64:
            case r_irelative:
                break;
            case r_tlsdesc:
                width = 16;
                break;
            default:
                return fail("the relocation at " + hex64(where) + " is of type " + std::to_string(type) +
                            ", which the loader does not apply");
        }
        const Segment* segment = image_.segment_of(where, width);
        // Uses the memory size, so targets in zero-filled data pass. Segments without the write
        // flag are accepted only if the library declares text relocations, because the loader
        // makes them writable just for that case.
        if (segment == nullptr || (!text_relocations && (segment->flags & pf_w) == 0))
            return fail("the relocation of type " + std::to_string(type) + " changes the " + std::to_string(width) +
                        " bytes at " + hex64(where) + ", which lie outside the writable load segments");
        if (symbol >= symbols_)
            return fail("the relocation at " + hex64(where) + " names symbol " + std::to_string(symbol) + " of " +
                        std::to_string(symbols_));
        // For these types the addend is itself an address in the library. It is signed in the
        // file, so a negative one is refused before the cast. An addend equal to the library's end
        // passes, as a pointer just past the last byte can be legitimate.
        if ((type == r_relative || type == r_irelative) &&
            (addend < 0 || static_cast<std::uint64_t>(addend) > image_.span_end()))
            return fail("the relocation at " + hex64(where) + " points at " +
                        hex64(static_cast<std::uint64_t>(addend)) + ", outside the library");
        // The loader calls this address to obtain the value to store, so it must lie in an
        // executable segment, not merely inside the library.
        if (type == r_irelative) {
            const Segment* code = image_.segment_of(static_cast<std::uint64_t>(addend), 1);
            if (code == nullptr || (code->flags & pf_x) == 0)
                return fail("the relocation at " + hex64(where) + " runs a resolver at " +
                            hex64(static_cast<std::uint64_t>(addend)) + ", outside the library's code");
        }
        return true;
    }

    // The start-up and clean-up routines the loader calls, and their tables.
    bool routines() {
        // Both routines are optional. Where one is given, the loader jumps to it, so its address
        // must lie in an executable segment.
        for (const auto t : {dt_init, dt_fini}) {
            const auto address = tag(t);
            if (!address) continue;
            const Segment* code = image_.segment_of(*address, 1);
            if (code == nullptr || (code->flags & pf_x) == 0)
                return fail(std::string("the library's ") + (t == dt_init ? "start-up" : "clean-up") + " routine (at " +
                            hex64(*address) + ") lies outside its code");
        }
        for (const auto& [array, size, what] :
             {std::tuple{dt_init_array, dt_init_arraysz, "start-up routines"},
              std::tuple{dt_fini_array, dt_fini_arraysz, "clean-up routines"},
              std::tuple{dt_preinit_array, dt_preinit_arraysz, "early start-up routines"}}) {
            const auto address = tag(array);
            if (!address) continue;
            const std::uint64_t bytes = tag(size).value_or(0);
            // An entry is an 8-byte address, hence the multiple of 8; the limit of 1 MB allows
            // 131072 of them. A table without a size tag counts as empty.
            if (bytes % 8 != 0 || bytes > (1u << 20) || image_.segment_of(*address, bytes) == nullptr)
                return fail(std::string("the table of ") + what + " (" + hex64(bytes) + " bytes at " + hex64(*address) +
                            ") lies outside the load segments");
        }
        return true;
    }

    std::span<const std::byte> file_;
    const Image& image_;
    std::map<std::int64_t, std::uint64_t> tags_;
    std::vector<std::uint64_t> names_;  // string offsets of the libraries named
    std::uint64_t strtab_ = 0;          // file offsets
    std::uint64_t strsz_ = 0;
    std::uint64_t symtab_ = 0;
    std::uint64_t symbols_ = 0;
};

// Checks the file header, then the program headers, and keeps the load segments and the dynamic
// section's place for the walk. The order of the first checks picks the verdict: a file of another
// kind or for another processor is told apart from a damaged one.
ModuleFileReading read(std::span<const std::byte> file) {
    using V = ModuleFileVerdict;
    constexpr std::size_t header_size = 64;
    constexpr std::size_t program_header_size = 56;
    // The signature is written as two literals because "E" is a hexadecimal digit and would
    // otherwise be taken into the \x escape.
    if (file.size() < header_size || std::memcmp(file.data(),
                                                 "\x7F"
                                                 "ELF",
                                                 4) != 0)
        return refused(V::not_a_library, "it is not an ELF shared library");
    const auto word_size = number_at<std::uint8_t>(file, 4);
    const auto byte_order = number_at<std::uint8_t>(file, 5);
    const auto machine = number_at<std::uint16_t>(file, 18);
    if (word_size != 2 || byte_order != 1 || machine != machine_x86_64)
        return refused(V::other_machine, "it is an ELF library for another processor or word size");
    if (number_at<std::uint16_t>(file, 16) != type_shared)
        return refused(V::not_a_library, "it is an ELF file but not a shared library");
    const auto table = number_at<std::uint64_t>(file, 32);
    const auto entry_size = number_at<std::uint16_t>(file, 54);
    const auto entries = number_at<std::uint16_t>(file, 56);
    // Limits the count and makes sure the whole table lies in the file before the loop reads it.
    // The entry size must be exactly 56, since the loop steps by that.
    if (entry_size != program_header_size || entries == 0 || entries > 256 ||
        !in_file(file, table, std::uint64_t{program_header_size} * entries))
        return refused(V::damaged, "its program headers (" + count(entries, "entry") + " of " +
                                       std::to_string(entry_size) + " bytes at " + hex64(table) +
                                       ") do not lie in the file");
    std::vector<Segment> loads;
    std::optional<Segment> dynamic;
    for (std::uint16_t i = 0; i < entries; ++i) {
        const std::uint64_t at = table + std::uint64_t{program_header_size} * i;
        const auto type = number_at<std::uint32_t>(file, at);
        const Segment s{.vaddr = number_at<std::uint64_t>(file, at + 16),
                        .memsz = number_at<std::uint64_t>(file, at + 40),
                        .offset = number_at<std::uint64_t>(file, at + 8),
                        .filesz = number_at<std::uint64_t>(file, at + 32),
                        .flags = number_at<std::uint32_t>(file, at + 4)};
        const auto align = number_at<std::uint64_t>(file, at + 48);
        if (type == pt_dynamic) dynamic = s;
        if (type != pt_load) continue;
        const std::string which = "load segment " + std::to_string(loads.size() + 1);
        // The part from the file may be shorter than the segment in memory but not longer. The two
        // size limits also keep the additions below and in `Image` from wrapping.
        if (!in_file(file, s.offset, s.filesz) || s.filesz > s.memsz || s.memsz > largest_span ||
            s.vaddr > largest_span)
            return refused(V::damaged, which + " (" + hex64(s.filesz) + " bytes of the file at " + hex64(s.offset) +
                                           ", " + hex64(s.memsz) + " in memory at " + hex64(s.vaddr) +
                                           ") does not lie in the file or past what a library maps");
        // The file is mapped in whole pages, so a segment's address and file offset must leave the
        // same remainder: 0x3DE0 and 0x2DE0 with alignment 0x1000 both leave 0xDE0. The
        // power-of-two test comes first because it excludes a zero divisor.
        if (!power_of_two(align) || align < 0x1000 || s.vaddr % align != s.offset % align)
            return refused(V::damaged, which + "'s alignment (" + hex64(align) + ") does not fit its places");
        // Starting below the previous segment's end is refused, which rules out overlaps and also
        // segments out of order. `Image::span_end` depends on that order.
        if (!loads.empty() && s.vaddr < loads.back().vaddr + loads.back().memsz)
            return refused(V::damaged, which + " (at " + hex64(s.vaddr) + ") overlaps the one before it");
        loads.push_back(s);
    }
    if (loads.empty()) return refused(V::damaged, "it has no load segment");
    if (!dynamic) return refused(V::damaged, "it has no dynamic section");
    const Image image(file, loads);
    // The dynamic section is described twice, by address and by file offset. A loader goes by the
    // address while this walk reads the file, so both must lead to the same bytes.
    const auto offset = image.file_offset(dynamic->vaddr, dynamic->filesz);
    if (!offset || dynamic->offset != *offset)
        return refused(V::damaged, "its dynamic section (" + hex64(dynamic->filesz) + " bytes at " +
                                       hex64(dynamic->vaddr) + ") lies outside its load segments");
    Walk walk(file, image);
    if (!walk.dynamic(*offset, dynamic->filesz)) return refused(V::damaged, *walk.fault);
    // A default reading: for ELF this function reports no sections, imports, exports or resources,
    // which the PE side does fill in.
    return {};
}

}  // namespace elf

}  // namespace

// The size limit comes before any parsing, so an oversized file costs no further work. The size in
// the message is in whole megabytes, rounded down.
ModuleFileReading read_pe_module_file(std::span<const std::byte> file) {
    if (file.size() > largest_module_file)
        return refused(ModuleFileVerdict::damaged,
                       "it is " + std::to_string(file.size() >> 20) + " MB, past what any gauge module holds");
    return pe::read(file);
}

// Applies the same limit and wording as the PE entry point. The caller picks the format by the
// function it calls; a file of the other kind comes back as not a library.
ModuleFileReading read_elf_module_file(std::span<const std::byte> file) {
    if (file.size() > largest_module_file)
        return refused(ModuleFileVerdict::damaged,
                       "it is " + std::to_string(file.size() >> 20) + " MB, past what any gauge module holds");
    return elf::read(file);
}

}  // namespace wesk::host
