// Exact double arithmetic on the x87, whatever state the host left it in.
//
// A host may leave the x87 precision control at 24 bits (a Direct3D host
// does by default), 53 or 64 bits, and any rounding mode. A routine that
// computes a display value holds an `ExactDoubleArithmetic` for the length
// of its arithmetic: it sets 53-bit precision, round to nearest and every
// exception masked, and gives the host its own control word back.
//
// Setting the control word does not order the compiler's floating-point
// code around it, so the arithmetic must pass its operands and results
// through `volatile` doubles while the guard is held (see conversions.h).
// Where the compiler evaluates doubles in SSE2 registers there is nothing
// to do, and the guard is empty.
#pragma once

#include <cstdint>

namespace wesk {

#if defined(__i386__) && defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ == 2

// Precision control 53 bits, round to nearest, all exceptions masked.
inline constexpr std::uint16_t x87_exact_double = 0x027F;

class ExactDoubleArithmetic {
public:
    ExactDoubleArithmetic() {
        asm volatile("fnstcw %0" : "=m"(host_control_) : : "memory");
        const std::uint16_t exact = x87_exact_double;
        asm volatile("fldcw %0" : : "m"(exact) : "memory");
    }
    ~ExactDoubleArithmetic() { asm volatile("fldcw %0" : : "m"(host_control_) : "memory"); }
    ExactDoubleArithmetic(const ExactDoubleArithmetic&) = delete;
    ExactDoubleArithmetic& operator=(const ExactDoubleArithmetic&) = delete;

private:
    std::uint16_t host_control_;
};

#else

class ExactDoubleArithmetic {
public:
    ExactDoubleArithmetic() {}  // user-provided: holding one is not an unused variable
    ExactDoubleArithmetic(const ExactDoubleArithmetic&) = delete;
    ExactDoubleArithmetic& operator=(const ExactDoubleArithmetic&) = delete;
};

#endif

}  // namespace wesk
