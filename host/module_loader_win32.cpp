#include <windows.h>

#include <cstring>

#include "host/file_path.h"
#include "host/module_call.h"
#include "host/module_loader.h"

namespace wesk::host {

namespace {

// Why LoadLibrary refused the file at `full`, in words: the common answers
// by name, the rest as the system words them.
std::string load_failure(const std::wstring& full, DWORD code) {
    const DWORD attributes = GetFileAttributesW(full.c_str());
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
    wchar_t* words = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
    std::wstring text(words != nullptr ? words : L"", length);
    if (words != nullptr) LocalFree(words);
    while (!text.empty() &&
           (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.' || text.back() == L' '))
        text.pop_back();
    return text.empty() ? "the system gives no reason" : utf8_text(text);
}

}  // namespace

std::unique_ptr<LoadedModule> LoadedModule::open(const std::string& path, std::string& error) {
    // By its full path: LoadLibrary would look for a bare or relative name
    // in the program's folder first, and could load a same-named copy.
    const std::wstring wide = wide_text(path);
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(needed, L'\0');
    const DWORD length = needed == 0 ? 0 : GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) {
        error = path + ": cannot load the module: the path cannot be made absolute";
        return nullptr;
    }
    HMODULE library = nullptr;
    {
        const InModule call(path.c_str(), nullptr, "DllMain, while loading");
        library = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    if (library == nullptr) {
        const DWORD code = GetLastError();
        error = path + ": cannot load the module: " + load_failure(full, code) + " (Windows error " +
                std::to_string(code) + ")";
        return nullptr;
    }
    std::unique_ptr<LoadedModule> module(new LoadedModule);
    module->path_ = path;
    module->library_ = library;
    if (module_loaded != nullptr) module_loaded(library);
    module->linkage_ = reinterpret_cast<Linkage*>(GetProcAddress(library, "Linkage"));
    module->import_table_ = reinterpret_cast<ImportTable*>(GetProcAddress(library, "ImportTable"));
    module->resources_ = library;
    if (module->linkage_ == nullptr || module->import_table_ == nullptr) {
        error = path + ": the module does not export both Linkage and ImportTable";
        return nullptr;
    }
    return module;
}

LoadedModule::~LoadedModule() {
    if (library_ == nullptr) return;
    const InModule call(path_.c_str(), nullptr, "DllMain, while unloading");
    FreeLibrary(static_cast<HMODULE>(library_));
}

ResourceHandle LoadedModule::resource_handle() const { return reinterpret_cast<ResourceHandle>(library_); }

std::span<const std::byte> LoadedModule::bitmap(std::uint32_t id) const {
    auto library = static_cast<HMODULE>(library_);
    HRSRC found = FindResourceA(library, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2) /* RT_BITMAP */);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(library, found);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) return {};
    return {static_cast<const std::byte*>(bytes), static_cast<std::size_t>(SizeofResource(library, found))};
}

std::vector<std::span<const std::byte>> LoadedModule::record_ranges() const {
    // The whole mapped image, from its headers to SizeOfImage.
    const auto* base = static_cast<const std::byte*>(library_);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return {};
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return {};
    return {std::span<const std::byte>(base, nt->OptionalHeader.SizeOfImage)};
}

std::vector<ModulePart> LoadedModule::parts() const {
    const auto* base = static_cast<const std::byte*>(library_);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return {};
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return {};
    std::vector<ModulePart> found;
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        const char* name = reinterpret_cast<const char*>(section->Name);
        found.push_back({.name = std::string(name, strnlen(name, IMAGE_SIZEOF_SHORT_NAME)),
                         .bytes = {base + section->VirtualAddress, section->Misc.VirtualSize},
                         .writable = (section->Characteristics & IMAGE_SCN_MEM_WRITE) != 0,
                         .executable = (section->Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0});
    }
    return found;
}

}  // namespace wesk::host
