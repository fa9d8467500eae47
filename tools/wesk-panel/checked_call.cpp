#include "tools/wesk-panel/checked_call.h"

namespace wesk::panel_tool {

#if defined(__i386__)

// int32_t wesk_measured_call(routine, args, count, eax, st0), cdecl.
// Pushes `count` words from `args` (the first argument last, so it ends on
// top), calls the routine, and returns how far the stack pointer then
// stands from where it stood before the pushes. A __stdcall routine pops
// its own arguments, so the answer is 0 when it popped exactly `count`
// words. A FLOAT64 result is taken from st(0) when `st0` is not null.
asm(R"(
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
    movl  %esp, %ebx
    movl  12(%ebp), %esi
    movl  16(%ebp), %ecx
1:  testl %ecx, %ecx
    jz    2f
    decl  %ecx
    pushl (%esi,%ecx,4)
    jmp   1b
2:  call  *8(%ebp)
    movl  %esp, %edi
    subl  %ebx, %edi
    movl  %ebx, %esp
    movl  20(%ebp), %ecx
    movl  %eax, (%ecx)
    movl  24(%ebp), %ecx
    testl %ecx, %ecx
    jz    3f
    fstpl (%ecx)
3:  movl  %edi, %eax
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

}  // namespace wesk::panel_tool
