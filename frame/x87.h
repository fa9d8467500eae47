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

// a * b and a / b rounded once to double, while an ExactDoubleArithmetic is
// held. At 53-bit precision the x87 rounds a product to double's 53 bits but
// keeps its own wider exponent, so a result in double's subnormal range
// would be rounded twice: once there and again when stored. Scaling one
// operand by 2^-15360 first moves double's subnormal range onto the x87's
// own, where the one rounding falls on double's grid; scaling back is exact.
inline constexpr long double subnormal_bias = 0x1p-15360L;
inline constexpr long double subnormal_unbias = 0x1p15360L;

inline double exact_multiply(double a, double b) {
    volatile long double t = static_cast<long double>(a) * subnormal_bias;
    t = t * b;
    volatile double d = static_cast<double>(t * subnormal_unbias);
    return d;
}

inline double exact_divide(double a, double b) {
    volatile long double t = static_cast<long double>(a) * subnormal_bias;
    t = t / b;
    volatile double d = static_cast<double>(t * subnormal_unbias);
    return d;
}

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

// Doubles are evaluated in SSE2 registers here: a product or quotient is
// rounded once to double already. Going through long double would round it
// twice, first to the x87's 64 bits and then to double's 53.
inline double exact_multiply(double a, double b) { return a * b; }

inline double exact_divide(double a, double b) { return a / b; }

class ExactDoubleArithmetic {
public:
    ExactDoubleArithmetic() {}  // user-provided: holding one is not an unused variable
    ExactDoubleArithmetic(const ExactDoubleArithmetic&) = delete;
    ExactDoubleArithmetic& operator=(const ExactDoubleArithmetic&) = delete;
};

#endif

}  // namespace wesk
