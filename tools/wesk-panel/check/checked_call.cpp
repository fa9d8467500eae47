#include "tools/wesk-panel/check/checked_call.h"

#include <vector>

namespace wesk::panel_tool {

#if defined(__i386__)

// int32_t wesk_measured_call(routine, args, count, eax, st0, state), cdecl.
// Pushes `count` words from `args` (the first argument last, so it ends on
// top), hands the routine EBX, ESI, EDI and EBP as `state` holds them,
// calls it, and returns how far the stack pointer then stands from where it
// stood before the pushes. A __stdcall routine pops its own arguments, so
// the answer is 0 when it popped exactly `count` words. `state` gets back
// the four registers as the routine left them and the x87 tag word before
// anything is popped; a FLOAT64 result is then taken from st(0) when `st0`
// is not null, and whatever else the routine left on the x87 register
// stack is thrown away, so that the caller's own arithmetic goes on.
// The routine may change EBP, so the frame is kept where it can be found
// again; module routines are called from one thread only.
asm(R"(
    .data
    .p2align 2
wesk_measured_frame: .long 0
wesk_measured_stack: .long 0
wesk_measured_ebp:   .long 0
wesk_measured_env:   .space 28
    .text
    .globl _wesk_measured_call
    .globl wesk_measured_call
_wesk_measured_call:
wesk_measured_call:
    pushl %ebp
    movl  %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl  %ebp, wesk_measured_frame
    movl  %esp, wesk_measured_stack
    movl  12(%ebp), %esi
    movl  16(%ebp), %ecx
1:  testl %ecx, %ecx
    jz    2f
    decl  %ecx
    pushl (%esi,%ecx,4)
    jmp   1b
2:  movl  8(%ebp), %eax
    movl  28(%ebp), %ecx
    movl  (%ecx), %ebx
    movl  4(%ecx), %esi
    movl  8(%ecx), %edi
    movl  12(%ecx), %ebp
    call  *%eax
    movl  %ebp, wesk_measured_ebp
    movl  wesk_measured_frame, %ebp
    movl  28(%ebp), %ecx
    movl  %ebx, (%ecx)
    movl  %esi, 4(%ecx)
    movl  %edi, 8(%ecx)
    movl  wesk_measured_ebp, %edx
    movl  %edx, 12(%ecx)
    movl  %esp, %edi
    subl  wesk_measured_stack, %edi
    movl  wesk_measured_stack, %esp
    fnstenv wesk_measured_env
    fldenv  wesk_measured_env
    movzwl wesk_measured_env+8, %edx
    movl  %edx, 16(%ecx)
    movl  20(%ebp), %ecx
    movl  %eax, (%ecx)
    movl  24(%ebp), %ecx
    testl %ecx, %ecx
    jz    3f
    fstpl (%ecx)
3:  fnstenv wesk_measured_env
    movw  $0xFFFF, wesk_measured_env+8
    fldenv  wesk_measured_env
    movl  %edi, %eax
    popl  %edi
    popl  %esi
    popl  %ebx
    popl  %ebp
    ret
)");

std::uint16_t x87_control_word() {
    std::uint16_t word;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}

void set_x87_control_word(std::uint16_t word) { asm volatile("fldcw %0" : : "m"(word)); }

#else

std::uint16_t x87_control_word() { return 0; }
void set_x87_control_word(std::uint16_t) {}

#endif

std::string convention_broken(const CallerState& after, bool floating_result) {
    std::vector<const char*> changed;
    if (after.ebx != handed_state.ebx) changed.push_back("EBX");
    if (after.esi != handed_state.esi) changed.push_back("ESI");
    if (after.edi != handed_state.edi) changed.push_back("EDI");
    if (after.ebp != handed_state.ebp) changed.push_back("EBP");
    std::string text;
    if (!changed.empty()) {
        text = "changes ";
        for (std::size_t i = 0; i < changed.size(); ++i) {
            if (i > 0) text += i + 1 == changed.size() ? " and " : ", ";
            text += changed[i];
        }
        text += ", which a __stdcall routine gives back as it found them";
    }
    int held = 0;
    for (int r = 0; r < 8; ++r) held += ((after.x87_tags >> (2 * r)) & 3) != 3 ? 1 : 0;
    const int wanted = floating_result ? 1 : 0;
    if (held != wanted) {
        if (!text.empty()) text += "; ";
        text += "leaves " + std::to_string(held) + (held == 1 ? " value" : " values") + " on the x87 register stack (" +
                (floating_result ? "a FLOAT64 result is the one value there, in st(0)" : "it must leave it empty") +
                ")";
    }
    return text;
}

}  // namespace wesk::panel_tool
