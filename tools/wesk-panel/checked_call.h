// Calling a module's routine the way the host does, and checking that the
// routine left the stack and the x87 control word as the calling
// convention requires.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "frame/gauge_records.h"

namespace wesk::panel_tool {

#if defined(__i386__)
inline constexpr bool measures_stack = true;
extern "C" std::int32_t wesk_measured_call(const void* routine, const std::uint32_t* args, std::uint32_t count,
                                           std::uint32_t* eax, double* st0);
#else
inline constexpr bool measures_stack = false;
#endif

template <class R>
struct Called {
    R result;
    std::int32_t stack_delta;  // bytes the stack pointer moved across the call; 0 when correct
};

template <>
struct Called<void> {
    std::int32_t stack_delta;
};

// Calls `routine` with its arguments pushed by hand on i686, so that a
// routine that pops too much or too little shows as a non-zero delta.
template <class R, class... A>
Called<R> checked_call(R(WESK_CALL* routine)(A...), A... args) {
#if defined(__i386__)
    static_assert((... && (sizeof(A) == 4)), "every argument is one 32-bit word");
    std::uint32_t words[sizeof...(A) + 1] = {};
    std::uint32_t i = 0;
    ((std::memcpy(&words[i++], &args, 4)), ...);
    std::uint32_t eax = 0;
    double st0 = 0;
    constexpr bool floating = std::is_floating_point_v<R>;
    const auto delta = wesk_measured_call(reinterpret_cast<const void*>(routine), words, sizeof...(A), &eax,
                                          floating ? &st0 : nullptr);
    if constexpr (std::is_void_v<R>) {
        return {delta};
    } else if constexpr (floating) {
        return {st0, delta};
    } else {
        return {static_cast<R>(eax), delta};
    }
#else
    if constexpr (std::is_void_v<R>) {
        routine(args...);
        return {0};
    } else {
        return {routine(args...), 0};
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
