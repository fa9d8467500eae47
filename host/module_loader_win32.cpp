/*
 * Loads a Windows library as a gauge module and gathers its two exported records, bitmaps and
 * sections. The file is read and checked before the system's loader maps it, and what is later
 * found in the image is addressed as the mapped base plus an offset from that checked reading. A
 * refusal fills in the error text and returns null. Once the LoadedModule holds the library,
 * destroying the object unloads it, on the late refusals too.
 */
#include <windows.h>

#include <cstring>
#include <optional>
#include <vector>

#include "host/file_path.h"
#include "host/module_call.h"
#include "host/module_loader.h"

namespace wesk::host {

namespace {

// Why LoadLibrary refused the file at `full`, in words: the common answers
// by name, the rest as the system words them.
std::string load_failure(const std::wstring& full, DWORD code) {
    const DWORD attributes = GetFileAttributesW(full.c_str());
    // The system gives ERROR_MOD_NOT_FOUND both for a missing file and for a missing dependency,
    // so the attributes decide: a file that is there goes on to the switch below.
    if (attributes == INVALID_FILE_ATTRIBUTES &&
        (code == ERROR_MOD_NOT_FOUND || code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND))
        return "no such file";
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return "it is a folder, not a regular file";
    switch (code) {
        case ERROR_BAD_EXE_FORMAT:
        case ERROR_BAD_FORMAT:
        case ERROR_INVALID_EXE_SIGNATURE:
            return "it is not a 32-bit Windows library";
        case ERROR_EXE_MACHINE_TYPE_MISMATCH:
            return "it is a Windows library for another processor";
        case ERROR_MOD_NOT_FOUND:  // the file is there: something it links to is not
            return "a library it needs cannot be found";
        case ERROR_PROC_NOT_FOUND:
            return "a routine it imports is missing from the library that should hold it";
        case ERROR_DLL_INIT_FAILED:
            return "its start-up code (DllMain) refused to load";
        case ERROR_NOACCESS:  // what the loader says when the entry point faults
            return "its start-up code (DllMain, or a constructor it runs) crashed as it loaded (Windows error 998)";
        case ERROR_ACCESS_DENIED:
            return "not allowed to read it";
        case ERROR_SHARING_VIOLATION:
            return "another program holds it open";
        default:
            break;
    }
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address
    // here, hence the cast and the LocalFree. If the call fails, the pointer stays null and the
    // length 0, which gives an empty text.
    wchar_t* words = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
    std::wstring text(words != nullptr ? words : L"", length);
    if (words != nullptr) LocalFree(words);
    // System messages end in a full stop and a line break, but the caller goes on with " (Windows
    // error N)" on the same line.
    while (!text.empty() &&
           (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.' || text.back() == L' '))
        text.pop_back();
    return text.empty() ? "the system gives no reason" : utf8_text(text);
}

// The file's bytes, or nothing if it cannot be read (LoadLibrary then says why).
std::optional<std::vector<std::byte>> file_bytes(const std::wstring& full) {
    // Sharing for writing is left out, so that no other program can open the file and change it
    // while it is read.
    HANDLE file = CreateFileW(full.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<std::vector<std::byte>> bytes;
    LARGE_INTEGER size{};
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) != 0) {
        bytes.emplace();
        // Past the limit nothing is read: a zero-filled buffer one byte over it carries the fact
        // to the checker.
        if (static_cast<std::uint64_t>(size.QuadPart) > largest_module_file) {
            bytes->resize(largest_module_file + 1);  // told as too large
        } else {
            bytes->resize(static_cast<std::size_t>(size.QuadPart));
            std::size_t done = 0;
            // One read may give fewer bytes than asked for, so this goes on in steps of at most 1
            // MiB; a read of 0 bytes is the end of the file.
            while (done < bytes->size()) {
                DWORD got = 0;
                const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(bytes->size() - done, 1u << 20));
                if (ReadFile(file, bytes->data() + done, ask, &got, nullptr) == 0 || got == 0) break;
                done += got;
            }
            // After a short read the vector ends at the last byte read, so that the checker sees a
            // short file and not a tail of zeros.
            bytes->resize(done);
        }
    }
    CloseHandle(file);
    return bytes;
}

// What load() takes and gives back, behind one void pointer, so that it can run directly or
// through guarded_call. The file name is borrowed and must outlive the call.
struct Loading {
    const wchar_t* file;
    HMODULE library = nullptr;
    DWORD error = 0;
};

void load(void* context) {
    auto& loading = *static_cast<Loading*>(context);
    loading.library = LoadLibraryExW(loading.file, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // The error code is taken at once, before another system call can replace it.
    loading.error = loading.library == nullptr ? GetLastError() : 0;
}

}  // namespace

std::unique_ptr<LoadedModule> LoadedModule::open(const std::string& path, std::string& error, LoadRefusal* refusal,
                                                 bool take_faults_back) {
    const auto refuse = [&](LoadRefusal why, std::string what) {
        if (refusal != nullptr) *refusal = why;
        error = path + ": " + std::move(what);
        return nullptr;
    };
    // By its full path: LoadLibrary would look for a bare or relative name
    // in the program's folder first, and could load a same-named copy.
    const std::wstring wide = wide_text(path);
    // The first call gives the length with the closing NUL, the second without it: C:\a.dll needs
    // 9 and then returns 8. A second result not below the first means the path grew in between,
    // and is refused.
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(needed, L'\0');
    const DWORD length = needed == 0 ? 0 : GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed)
        return refuse(LoadRefusal::cannot_load, "cannot load the module: the path cannot be made absolute");
    full.resize(length);
    // The file as the loader will map it, checked first: its sections and
    // import slots are taken from it, not from the mapped headers.
    ModuleFileReading reading;
    // If the file cannot be read, the reading stays empty and the load is still tried, so that the
    // system's own error explains the failure.
    if (const auto bytes = file_bytes(full)) {
        reading = read_pe_module_file(*bytes);
        if (reading.verdict == ModuleFileVerdict::damaged)
            return refuse(LoadRefusal::damaged, "the module is damaged: " + reading.what);
        if (reading.verdict != ModuleFileVerdict::whole)
            return refuse(LoadRefusal::cannot_load, "cannot load the module: " + reading.what);
    }
    Loading loading{.file = full.c_str()};
    {
        // The block ends this record of the call before the result is looked at.
        const InModule call(path.c_str(), nullptr, "DllMain, while loading");
        if (take_faults_back && guarded_call != nullptr) {
            // A false result means the load faulted, so the fields of `loading` are not used and
            // the message comes from module_fault.
            if (!guarded_call(loading_code(), load, &loading))
                return refuse(LoadRefusal::load_fault,
                              std::string(module_fault.what) + " in " +
                                  (module_fault.call.routine != nullptr ? module_fault.call.routine
                                                                        : "the system's loader, while loading"));
        } else {
            load(&loading);
        }
    }
    HMODULE library = loading.library;
    if (library == nullptr) {
        const DWORD code = loading.error;
        return refuse(LoadRefusal::cannot_load, "cannot load the module: " + load_failure(full, code) +
                                                    " (Windows error " + std::to_string(code) + ")");
    }
    // From here the object owns the library: a refusal below destroys it, and its destructor
    // unloads the library.
    std::unique_ptr<LoadedModule> module(new LoadedModule);
    module->path_ = path;
    module->library_ = library;
    if (reading.image_size == 0)  // the file could not be read but loaded: nothing is taken on trust
        return refuse(LoadRefusal::cannot_load, "cannot load the module: its file cannot be read");
    // This runs before the records are looked for, so it also sees a module that is refused below
    // for lacking them.
    if (module_loaded != nullptr) module_loaded(library, reading.imports);
    // The exports and bitmaps as the checked file gives them: the module's
    // start-up code has run, and may have written over the mapped tables.
    auto* const base = reinterpret_cast<std::byte*>(library);
    for (const auto& entry : reading.exports) {
        if (entry.name == "Linkage") module->linkage_ = reinterpret_cast<Linkage*>(base + entry.rva);
        if (entry.name == "ImportTable") module->import_table_ = reinterpret_cast<ImportTable*>(base + entry.rva);
    }
    constexpr std::uint32_t bitmap_type = 2;
    constexpr std::uint32_t english = 0x0409;
    for (const auto& resource : reading.resources) {
        if (resource.type != bitmap_type) continue;
        // One picture an id: the language-neutral one, else English, else the first.
        auto& chosen = module->bitmaps_[resource.id];
        // With languages 0x0407, 0x0409 and 0 in that order, each replaces the one before. With 0
        // first, a later 0x0409 is left out, since the recorded language is already 0.
        const bool better = chosen.empty() || resource.language == 0 ||
                            (resource.language == english && module->bitmap_languages_[resource.id] != 0);
        if (!better) continue;
        chosen = {base + resource.rva, resource.size};
        module->bitmap_languages_[resource.id] = resource.language;
    }
    module->resources_ = library;
    if (module->linkage_ == nullptr || module->import_table_ == nullptr)
        return refuse(LoadRefusal::cannot_load, "the module does not export both Linkage and ImportTable");
    module->ranges_ = {std::span<const std::byte>(base, reading.image_size)};
    for (const auto& section : reading.sections) {
        module->parts_.push_back({.name = section.name,
                                  .bytes = {base + section.rva, section.size},
                                  .writable = section.writable,
                                  .executable = section.executable});
    }
    return module;
}

// FreeLibrary may run the module's DllMain, so the call is recorded as at loading. Records, parts
// and bitmap spans point into the image and must not be used afterwards.
LoadedModule::~LoadedModule() {
    if (library_ == nullptr) return;
    const InModule call(path_.c_str(), nullptr, "DllMain, while unloading");
    FreeLibrary(static_cast<HMODULE>(library_));
}

ResourceHandle LoadedModule::resource_handle() const { return reinterpret_cast<ResourceHandle>(library_); }

// An unknown id gives an empty span. The bytes are the mapped image's own, not a copy.
std::span<const std::byte> LoadedModule::bitmap(std::uint32_t id) const {
    const auto found = bitmaps_.find(id);
    return found == bitmaps_.end() ? std::span<const std::byte>{} : found->second;
}

}  // namespace wesk::host
