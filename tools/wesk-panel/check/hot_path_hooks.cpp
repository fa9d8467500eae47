/*
 * Redirects a loaded module's imports of watched functions to small assembly stubs, which note the
 * call and then jump on to the real function. One number ties the parts together: a function's
 * index in `watched` is also its stub's number, its place in `wesk_hot_path_originals` and what a
 * note stores. A caller hooks the module first, names the routine about to run with watch_routine,
 * runs it, and collects the notes with take_watched_calls. How the import slots are found differs
 * by platform: the PE import table on Win32, the ELF relocations on x86-64.
 */
#include "tools/wesk-panel/check/hot_path_hooks.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__x86_64__) && defined(__ELF__)
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace wesk::panel_tool {

namespace {

// The values index `kind_words`, so the two must keep the same order.
enum Kind { allocation, file, output, blocking };

const char* const kind_words[] = {"an allocation", "a file call", "output", "a blocking call"};

// A row's position matters: it becomes the stub number when a slot is hooked and leads back to the
// name when the notes are read.
struct Watched {
    const char* name;
    Kind kind;
};

// What a routine of the hot path must not call: the C runtime's and the
// system's allocation, files, output and waiting, under the names the
// module imports them by.
constexpr Watched watched[] = {
#if defined(_WIN32)
    {"malloc", allocation},
    {"calloc", allocation},
    {"realloc", allocation},
    {"free", allocation},
    {"_aligned_malloc", allocation},
    {"_aligned_free", allocation},
    {"_strdup", allocation},
    {"_wcsdup", allocation},
    {"HeapAlloc", allocation},
    {"HeapReAlloc", allocation},
    {"HeapFree", allocation},
    {"HeapCreate", allocation},
    {"LocalAlloc", allocation},
    {"LocalFree", allocation},
    {"GlobalAlloc", allocation},
    {"GlobalFree", allocation},
    {"VirtualAlloc", allocation},
    {"VirtualFree", allocation},
    {"fopen", file},
    {"_wfopen", file},
    {"freopen", file},
    {"fclose", file},
    {"fread", file},
    {"fgets", file},
    {"_open", file},
    {"_wopen", file},
    {"_sopen", file},
    {"_read", file},
    {"_write", file},
    {"_close", file},
    {"CreateFileA", file},
    {"CreateFileW", file},
    {"ReadFile", file},
    {"WriteFile", file},
    {"printf", output},
    {"vprintf", output},
    {"fprintf", output},
    {"vfprintf", output},
    {"puts", output},
    {"putchar", output},
    {"fputc", output},
    {"fputs", output},
    {"fwrite", output},
    {"fflush", output},
    {"__mingw_vfprintf", output},
    {"__ms_vfprintf", output},
    {"WriteConsoleA", output},
    {"WriteConsoleW", output},
    {"OutputDebugStringA", output},
    {"OutputDebugStringW", output},
    {"Sleep", blocking},
    {"SleepEx", blocking},
    {"_sleep", blocking},
    {"WaitForSingleObject", blocking},
    {"WaitForSingleObjectEx", blocking},
    {"WaitForMultipleObjects", blocking},
    {"CreateThread", blocking},
    {"_beginthread", blocking},
    {"_beginthreadex", blocking},
    {"LoadLibraryA", blocking},
    {"LoadLibraryW", blocking},
    {"LoadLibraryExA", blocking},
    {"LoadLibraryExW", blocking},
    {"system", blocking},
    {"_popen", blocking},
#else
    {"malloc", allocation},
    {"calloc", allocation},
    {"realloc", allocation},
    {"reallocarray", allocation},
    {"free", allocation},
    {"posix_memalign", allocation},
    {"aligned_alloc", allocation},
    {"memalign", allocation},
    {"valloc", allocation},
    {"strdup", allocation},
    {"strndup", allocation},
    {"_Znwm", allocation},  // operator new and delete, in their forms
    {"_Znam", allocation},
    {"_ZnwmRKSt9nothrow_t", allocation},
    {"_ZnamRKSt9nothrow_t", allocation},
    {"_ZnwmSt11align_val_t", allocation},
    {"_ZdlPv", allocation},
    {"_ZdaPv", allocation},
    {"_ZdlPvm", allocation},
    {"_ZdaPvm", allocation},
    {"fopen", file},
    {"fopen64", file},
    {"freopen", file},
    {"fclose", file},
    {"fread", file},
    {"fgets", file},
    {"open", file},
    {"open64", file},
    {"openat", file},
    {"creat", file},
    {"read", file},
    {"write", file},
    {"pread", file},
    {"pwrite", file},
    {"close", file},
    {"printf", output},
    {"vprintf", output},
    {"fprintf", output},
    {"vfprintf", output},
    {"dprintf", output},
    {"__printf_chk", output},
    {"__fprintf_chk", output},
    {"__vprintf_chk", output},
    {"__vfprintf_chk", output},
    {"puts", output},
    {"putchar", output},
    {"putc", output},
    {"fputc", output},
    {"fputs", output},
    {"fwrite", output},
    {"fflush", output},
    {"syslog", output},
    {"sleep", blocking},
    {"usleep", blocking},
    {"nanosleep", blocking},
    {"clock_nanosleep", blocking},
    {"sched_yield", blocking},
    {"pause", blocking},
    {"poll", blocking},
    {"select", blocking},
    {"pthread_mutex_lock", blocking},
    {"pthread_cond_wait", blocking},
    {"pthread_join", blocking},
    {"pthread_create", blocking},
    {"system", blocking},
    {"popen", blocking},
    {"dlopen", blocking},
#endif
};

// The assembly repeats this number as a literal in `.rept`, so change them together. The assertion
// compares only the table with this constant: a longer table stops the build here, before an index
// could point past the last stub.
constexpr std::size_t stub_count = 96;  // as many as the stubs below make
static_assert(std::size(watched) <= stub_count);

// The calls noted, without allocating: the noting runs inside the module's
// call of an allocator.
constexpr std::size_t most_noted = 256;
// Holds the routine's name as a bare pointer, since copying the text could allocate. The string
// must therefore stay alive until take_watched_calls has copied it.
struct Noted {
    const char* routine;
    std::size_t function;
};
std::array<Noted, most_noted> noted{};
// Entries below this count are valid; resetting it to 0 empties the list without touching the
// array.
std::size_t noted_count = 0;
const char* watching = nullptr;

}  // namespace

}  // namespace wesk::panel_tool

extern "C" {
// Where each stub goes on to: the function the import named before.
void* wesk_hot_path_originals[wesk::panel_tool::stub_count];

// Called by stub `index` before it goes on.
void wesk_hot_path_called(std::uintptr_t index) {
    using namespace wesk::panel_tool;
    // With no routine being watched, the stub still goes on to the original function but leaves no
    // note.
    if (watching == nullptr) return;
    for (std::size_t i = 0; i < noted_count; ++i) {
        // Routine names are compared by address, not by text, so one routine should be watched
        // through the same pointer each time. A routine that calls malloc a thousand times takes
        // one entry.
        if (noted[i].function == index && noted[i].routine == watching) return;
    }
    // Once 256 different pairs are held, further new ones are dropped, because growing the list
    // would need an allocation here.
    if (noted_count < most_noted) noted[noted_count++] = {watching, index};
}
}

// The stubs, 16 bytes apart: each keeps its number and goes to the common
// part, which saves every register a call may pass arguments in, notes the
// call and jumps on to the original function with the stack as it came, so
// that one stub serves any calling convention and any argument list.
#if defined(_WIN32) && defined(__i386__)
asm(R"(
    .text
    .balign 16
    .globl _wesk_hot_path_stubs
_wesk_hot_path_stubs:
    .set stub_number, 0
    .rept 96
    pushl $stub_number
    jmp   wesk_hot_path_common
    .balign 16
    .set stub_number, stub_number + 1
    .endr
wesk_hot_path_common:
    pushal
    pushfl
    movl  36(%esp), %eax
    pushl %eax
    call  _wesk_hot_path_called
    addl  $4, %esp
    movl  36(%esp), %eax
    movl  _wesk_hot_path_originals(,%eax,4), %eax
    movl  %eax, 36(%esp)
    popfl
    popal
    ret
)");
#elif defined(__x86_64__) && defined(__ELF__)
// The stub number travels in r11, which the calling convention lets a call destroy. On entry the
// stack is 8 bytes off a 16-byte boundary; nine pushes (72 bytes) and the 128 bytes for xmm0 to
// xmm7 bring the total to 208, a multiple of 16, as the call into C++ requires. Adding or removing
// a push breaks that alignment. rax is kept because al tells a variadic function how many vector
// registers are in use. The last step is a jump, so the original function returns straight to the
// module.
asm(R"(
    .text
    .balign 16
    .globl wesk_hot_path_stubs
    .hidden wesk_hot_path_stubs
wesk_hot_path_stubs:
    .set stub_number, 0
    .rept 96
    movl  $stub_number, %r11d
    jmp   wesk_hot_path_common
    .balign 16
    .set stub_number, stub_number + 1
    .endr
wesk_hot_path_common:
    pushq %rax
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %r10
    pushq %r11
    subq  $128, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    movq  %r11, %rdi
    call  wesk_hot_path_called@PLT
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    addq  $128, %rsp
    popq  %r11
    popq  %r10
    popq  %r9
    popq  %r8
    popq  %rcx
    popq  %rdx
    popq  %rsi
    popq  %rdi
    popq  %rax
    leaq  wesk_hot_path_originals(%rip), %r10
    jmpq  *(%r10,%r11,8)
)");
#endif

namespace wesk::panel_tool {

namespace {

#if (defined(_WIN32) && defined(__i386__)) || (defined(__x86_64__) && defined(__ELF__))
// Declared as bytes rather than as a function, so that stub() can step through the block by plain
// addition.
extern "C" char wesk_hot_path_stubs[];

// Gives the table index for an exact, case-sensitive match, or -1 for a function that is not
// watched. "printf" does not match "__printf_chk", which is why variants have rows of their own.
// The linear search runs while hooking, not inside the stubs.
int watched_index(std::string_view name) {
    for (std::size_t i = 0; i < std::size(watched); ++i) {
        if (name == watched[i].name) return static_cast<int>(i);
    }
    return -1;
}

// Relies on `.balign 16` after each stub: index 3 gives the address 48 bytes into the block. A
// stub that grew beyond 16 bytes would shift the ones after it.
void* stub(int index) { return wesk_hot_path_stubs + 16 * index; }
#endif

}  // namespace

#if defined(_WIN32) && defined(__i386__)

// Finds the image's base from an address inside the module, then walks the import descriptors, one
// for each DLL, and swaps the address slots whose names are watched. The result counts slots that
// now lead to a stub, including those hooked by an earlier call.
int hook_module_imports(const host::LoadedModule& module, std::string& error) {
    MEMORY_BASIC_INFORMATION where{};
    if (VirtualQuery(module.linkage(), &where, sizeof where) == 0 || where.AllocationBase == nullptr) {
        error = "the module's image cannot be found in memory";
        return -1;
    }
    // A mapped image is a single allocation, so its allocation base is where the PE headers start.
    auto* const base = static_cast<BYTE*>(where.AllocationBase);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return 0;
    int hooked = 0;
    // A descriptor with a zero Name ends the list.
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0; ++d) {
        // The loader overwrites the FirstThunk entries with function addresses, while the
        // OriginalFirstThunk entries still lead to the names. The two arrays run in parallel, so
        // both pointers advance together.
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA32*>(
            base + (d->OriginalFirstThunk != 0 ? d->OriginalFirstThunk : d->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal carries no name to compare with the table.
            if (IMAGE_SNAP_BY_ORDINAL32(names->u1.Ordinal)) continue;
            const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            const int index = watched_index(reinterpret_cast<const char*>(by_name->Name));
            if (index < 0) continue;
            void* const target = stub(index);
            // Already hooked by an earlier call. Saving the slot's value again would make the stub
            // its own original, and it would jump to itself for ever.
            if (reinterpret_cast<void*>(slots->u1.Function) == target) {
                ++hooked;
                continue;
            }
            DWORD kept = 0;
            // The import table may lie in read-only memory. A slot that cannot be made writable is
            // left as it was and not counted.
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &kept)) continue;
            // The original is stored before the slot changes, so a call through the slot finds
            // somewhere to go on to.
            wesk_hot_path_originals[index] = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<DWORD>(target);
            // Puts the old protection back; `kept` is passed again because the call requires a
            // place for the previous value.
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, kept, &kept);
            ++hooked;
        }
    }
    return hooked;
}

#elif defined(__x86_64__) && defined(__ELF__)

namespace {

// `base` goes in and find_object fills the rest. `low` and `high` start at opposite extremes so
// that the first loadable segment sets both.
struct Found {
    std::uintptr_t base = 0;
    const ElfW(Dyn) * dynamic = nullptr;
    std::uintptr_t low = UINTPTR_MAX;
    std::uintptr_t high = 0;
};

// Callback for dl_iterate_phdr: 0 moves on to the next object, 1 ends the walk at the one whose
// load address matches.
int find_object(dl_phdr_info* info, std::size_t, void* data) {
    auto* found = static_cast<Found*>(data);
    if (info->dlpi_addr != found->base) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        if (p.p_type == PT_DYNAMIC) found->dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + p.p_vaddr);
        if (p.p_type == PT_LOAD) {
            found->low = std::min<std::uintptr_t>(found->low, info->dlpi_addr + p.p_vaddr);
            // `high` is one past the last byte: a segment at offset 0x3000 with size 0x500 in a
            // module at 0x10000 gives 0x13500.
            found->high = std::max<std::uintptr_t>(found->high, info->dlpi_addr + p.p_vaddr + p.p_memsz);
        }
    }
    return 1;
}

}  // namespace

// Locates the module by an address inside it, reads its dynamic section for the symbols, strings
// and relocation tables, then redirects each matching relocation's slot. The result counts slots,
// so a function reached through two of them counts twice.
int hook_module_imports(const host::LoadedModule& module, std::string& error) {
    Dl_info info{};
    if (dladdr(module.linkage(), &info) == 0 || info.dli_fbase == nullptr) {
        error = "the module's image cannot be found in memory";
        return -1;
    }
    Found found;
    found.base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    // When no object matches, `dynamic` stays null and the next check reports it.
    dl_iterate_phdr(find_object, &found);
    if (found.dynamic == nullptr) {
        error = "the module has no dynamic section";
        return -1;
    }
    // The loader has moved these to where the module lies; a module it
    // left alone gives them from its start.
    const auto at = [&](ElfW(Addr) address) {
        // With the base at 0x10000, 0x2a8 becomes 0x102a8, while 0x102a8 is returned unchanged.
        return address < found.base ? found.base + address : static_cast<std::uintptr_t>(address);
    };
    const ElfW(Sym)* symbols = nullptr;
    const char* strings = nullptr;
    // Entry 0 is the table for calls through the PLT, entry 1 the general one, which covers
    // functions reached directly through the GOT. The sizes are in bytes, and a table the module
    // lacks stays null and is skipped.
    const ElfW(Rela) * tables[2] = {};
    std::size_t sizes[2] = {};
    // The tags may come in any order, so the values are gathered here and used only after the
    // loop.
    for (const ElfW(Dyn)* d = found.dynamic; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
            case DT_SYMTAB:
                symbols = reinterpret_cast<const ElfW(Sym)*>(at(d->d_un.d_ptr));
                break;
            case DT_STRTAB:
                strings = reinterpret_cast<const char*>(at(d->d_un.d_ptr));
                break;
            case DT_JMPREL:
                tables[0] = reinterpret_cast<const ElfW(Rela)*>(at(d->d_un.d_ptr));
                break;
            case DT_PLTRELSZ:
                sizes[0] = d->d_un.d_val;
                break;
            case DT_RELA:
                tables[1] = reinterpret_cast<const ElfW(Rela)*>(at(d->d_un.d_ptr));
                break;
            case DT_RELASZ:
                sizes[1] = d->d_un.d_val;
                break;
            default:
                break;
        }
    }
    if (symbols == nullptr || strings == nullptr) {
        error = "the module has no symbol table";
        return -1;
    }
    const long page = sysconf(_SC_PAGESIZE);
    int hooked = 0;
    for (int t = 0; t < 2; ++t) {
        for (std::size_t k = 0; tables[t] != nullptr && k < sizes[t] / sizeof(ElfW(Rela)); ++k) {
            const ElfW(Rela)& r = tables[t][k];
            const auto type = ELF64_R_TYPE(r.r_info);
            // For these two types the slot holds the symbol's plain address, so it can be swapped
            // for a stub's. Other types may add an offset or have no symbol.
            if (type != R_X86_64_JUMP_SLOT && type != R_X86_64_GLOB_DAT) continue;
            const char* name = strings + symbols[ELF64_R_SYM(r.r_info)].st_name;
            const int index = watched_index(name);
            if (index < 0) continue;
            auto** slot = reinterpret_cast<void**>(found.base + r.r_offset);
            void* const target = stub(index);
            // Hooked earlier: the saved original must stay, or the stub would jump to itself.
            if (*slot == target) {
                ++hooked;
                continue;
            }
            // A slot not yet bound points back into the module, at its
            // lazy-binding stub: the function is then found by name.
            void* original = *slot;
            const auto value = reinterpret_cast<std::uintptr_t>(original);
            // The range is half-open, matching `high`. Saving a lazy-binding address instead would
            // let the loader bind the slot on the first call and so overwrite the stub's address.
            if (original == nullptr || (value >= found.low && value < found.high)) original = dlsym(RTLD_DEFAULT, name);
            // A function that cannot be found leaves the slot alone, since the stub would have
            // nowhere to go on to.
            if (original == nullptr) continue;
            // mprotect needs a page-aligned address: with 4096-byte pages, a slot at 0x5038 rounds
            // down to 0x5000. The page may have been made read-only once the loader finished
            // relocating.
            const auto page_of = reinterpret_cast<std::uintptr_t>(slot) & ~static_cast<std::uintptr_t>(page - 1);
            if (mprotect(reinterpret_cast<void*>(page_of), static_cast<std::size_t>(page), PROT_READ | PROT_WRITE) != 0)
                continue;
            // Stored before the slot is switched, so that the stub has its target from the first
            // call.
            wesk_hot_path_originals[index] = original;
            *slot = target;
            ++hooked;
        }
    }
    return hooked;
}

#else

// Builds without stubs always fail here, so a caller can tell "cannot watch" (-1) from "imports
// none" (0).
int hook_module_imports(const host::LoadedModule&, std::string& error) {
    error = "this build cannot reach a module's imports";
    return -1;
}

#endif

// Keeps the pointer, not a copy. Notes made under it refer to the same string, so it must outlive
// the next take_watched_calls even if watching has stopped by then.
void watch_routine(const char* routine) { watching = routine; }

// Turns the notes into strings of their own, in the order first seen, and empties the list. It
// does not stop the watching. The allocations made here are not noted, because they do not pass
// through the module's import slots.
std::vector<WatchedCall> take_watched_calls() {
    std::vector<WatchedCall> calls;
    for (std::size_t i = 0; i < noted_count; ++i) {
        const Watched& w = watched[noted[i].function];
        calls.push_back({noted[i].routine, w.name, kind_words[w.kind]});
    }
    noted_count = 0;
    return calls;
}

}  // namespace wesk::panel_tool
