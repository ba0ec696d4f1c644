// IEEE 754 binary64 arithmetic in integers, for a machine without a floating-point unit: the
// DOS build's runtime calls these for the loader's Real when no coprocessor is fitted. A double
// is passed as its 64 bits. Every result is the one the standard defines for rounding to
// nearest, ties to even (what SSE2 gives, and a 387 set to double precision outside the
// subnormal range), so a program gets the same bits with and without a coprocessor.
//
// NaNs as x86 makes them: an invalid operation gives the default NaN FFF8000000000000h; a NaN
// operand comes back quieted, the first one when both are NaNs.
#pragma once

#include <cstdint>

namespace maths::soft {

using Bits = std::uint64_t;

Bits add(Bits a, Bits b);
Bits sub(Bits a, Bits b);
Bits mul(Bits a, Bits b);
Bits div(Bits a, Bits b);
Bits sqrt(Bits a);

// Exact conversions from integers.
Bits from_int32(std::int32_t v);
Bits from_uint32(std::uint32_t v);
// Toward zero, as C converts; a NaN or a value outside the range gives 80000000h, the x86's
// "integer indefinite".
std::int32_t to_int32(Bits a);

// The double nearest (-1)^negative * m * 2^(exponent - 62), ties to even, where m has its leading
// 1 at bit 62 and bit 0 is sticky (set when any bit of the exact value below it is); with
// subnormal results and overflow to infinity as an operation has them. The maths library rounds
// its wider results with it.
Bits nearest(bool negative, int exponent, Bits m);

// floor((high * 2^64 + low) / d) and its remainder, for high < d and d with its top bit set;
// with 64-by-32-bit divisions only, which a 386 does in two steps.
Bits divide_wide(Bits high, Bits low, Bits d, Bits& remainder);

// -1, 0 or 1 as a is below, equal to or above b (the two zeros are equal); kUnordered when
// either is a NaN.
inline constexpr int kUnordered = 2;
int compare(Bits a, Bits b);

}  // namespace maths::soft
