// Calling a module's routine the way the host does, and checking that the
// routine left the stack, the registers it must keep and the x87 as the
// calling convention requires.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "frame/gauge_records.h"

namespace wesk::panel_tool {

// What a routine left behind that the caller relies on: the registers a
// __stdcall callee must keep, and the x87 tag word as it returned.
struct CallerState {
    std::uint32_t ebx, esi, edi, ebp;
    std::uint32_t x87_tags;  // two bits per register, 0b11 empty
};

// What the caller hands the routine in those registers: values no routine
// would happen to leave there, so that any change shows.
inline constexpr CallerState handed_state = {
    .ebx = 0xB0B0B0B1, .esi = 0x51515152, .edi = 0xD1D1D1D2, .ebp = 0xEBEBEBEC, .x87_tags = 0xFFFF};

#if defined(__i386__)
inline constexpr bool measures_stack = true;
extern "C" std::int32_t wesk_measured_call(const void* routine, const std::uint32_t* args, std::uint32_t count,
                                           std::uint32_t* eax, double* st0, CallerState* after);
#else
inline constexpr bool measures_stack = false;
#endif

// What in `after` breaks the convention, in words ("" when nothing does):
// EBX, ESI, EDI or EBP not as the caller left them, or the x87 register
// stack holding anything but the FLOAT64 result (alone in st(0)) when the
// routine returns one, and nothing when it does not.
std::string convention_broken(const CallerState& after, bool floating_result);

template <class R>
struct Called {
    R result;
    std::int32_t stack_delta;  // bytes the stack pointer moved across the call; 0 when correct
    std::string broken;        // convention_broken(), "" when correct
};

template <>
struct Called<void> {
    std::int32_t stack_delta;
    std::string broken;
};

// Calls `routine` with its arguments pushed by hand on i686, so that a
// routine that pops too much or too little shows as a non-zero delta, and
// one that changes a register it must keep or leaves the x87 register stack
// unbalanced shows in `broken`.
template <class R, class... A>
Called<R> checked_call(R(WESK_CALL* routine)(A...), A... args) {
#if defined(__i386__)
    static_assert((... && (sizeof(A) == 4)), "every argument is one 32-bit word");
    std::uint32_t words[sizeof...(A) + 1] = {};
    std::uint32_t i = 0;
    ((std::memcpy(&words[i++], &args, 4)), ...);
    std::uint32_t eax = 0;
    double st0 = 0;
    CallerState after = handed_state;
    constexpr bool floating = std::is_floating_point_v<R>;
    const auto delta = wesk_measured_call(reinterpret_cast<const void*>(routine), words, sizeof...(A), &eax,
                                          floating ? &st0 : nullptr, &after);
    std::string broken = convention_broken(after, floating);
    if constexpr (std::is_void_v<R>) {
        return {delta, std::move(broken)};
    } else if constexpr (floating) {
        return {st0, delta, std::move(broken)};
    } else {
        return {static_cast<R>(eax), delta, std::move(broken)};
    }
#else
    if constexpr (std::is_void_v<R>) {
        routine(args...);
        return {0, {}};
    } else {
        return {routine(args...), 0, {}};
    }
#endif
}

// The x87 control word, where there is one; elsewhere these do nothing.
std::uint16_t x87_control_word();
void set_x87_control_word(std::uint16_t word);
inline constexpr bool has_x87_control = measures_stack;

// Control words a host may leave behind: precision 24, 53 and 64 bits,
// round to nearest, exceptions masked.
inline constexpr std::uint16_t x87_precision_24 = 0x007F;
inline constexpr std::uint16_t x87_precision_53 = 0x027F;
inline constexpr std::uint16_t x87_precision_64 = 0x037F;

}  // namespace wesk::panel_tool
