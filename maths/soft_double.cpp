// Binary64 in integers. Inside, a finite value is (sign, exponent, significand m) with the
// exponent biased as in the format and m holding the leading 1 at bit 62: the double's 53 bits
// at bits 62 to 10, and 10 bits below them that take the rest of an exact result, the lowest
// one sticky (set when anything nonzero was shifted out below it). round_pack rounds that to
// the nearest double once, at the end of each operation.
//
//   63 62                          10 9        1 0
//   [0][1 . 52 bits of the fraction  ][ round   ][sticky]
#include "maths/soft_double.h"

namespace maths::soft {
namespace {

constexpr Bits kSign = Bits{1} << 63;
constexpr Bits kFraction = (Bits{1} << 52) - 1;
constexpr Bits kHidden = Bits{1} << 52;
constexpr int kInfExponent = 0x7FF;
constexpr int kBias = 1023;
constexpr Bits kInfinity = Bits{kInfExponent} << 52;
constexpr Bits kDefaultNaN = 0xFFF8000000000000;
constexpr Bits kQuiet = Bits{1} << 51;
constexpr int kExtraBits = 10;  // below the double's last bit, in the working significand
constexpr Bits kHalf = Bits{1} << (kExtraBits - 1);
constexpr Bits kExtraMask = (Bits{1} << kExtraBits) - 1;

int exponent_of(Bits a) { return static_cast<int>(a >> 52) & kInfExponent; }
bool is_nan(Bits a) { return (a & ~kSign) > kInfinity; }
bool is_zero(Bits a) { return (a & ~kSign) == 0; }

// The NaN an operation with a NaN operand returns.
Bits nan_result(Bits a, Bits b) { return (is_nan(a) ? a : b) | kQuiet; }

// Right by n with the bits shifted out kept as the sticky bit 0. (This and unpack are kept out
// of line: in the DOS build, where code and content share a segment, that is smaller.)
[[gnu::noinline]] Bits shift_right_sticky(Bits m, int n) {
  if (n <= 0) return m;
  if (n >= 63) return m != 0;
  return (m >> n) | ((m & ((Bits{1} << n) - 1)) != 0);
}

int leading_zeros(Bits m) { return __builtin_clzll(m); }

// 2^64 a + b = x * y, the full product.
void multiply_wide(Bits x, Bits y, Bits& high, Bits& low) {
  const Bits x0 = x & 0xFFFFFFFF, x1 = x >> 32, y0 = y & 0xFFFFFFFF, y1 = y >> 32;
  const Bits p00 = x0 * y0, p01 = x0 * y1, p10 = x1 * y0, p11 = x1 * y1;
  const Bits middle = (p00 >> 32) + (p01 & 0xFFFFFFFF) + (p10 & 0xFFFFFFFF);
  low = (middle << 32) | (p00 & 0xFFFFFFFF);
  high = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
}

// The nearest double to (-1)^sign * m * 2^(exponent - kBias - 62), ties to even. m has its
// leading 1 at bit 62 unless the exponent is 1 or less (a subnormal result, or one that
// rounds up to the smallest normal).
Bits round_pack(Bits sign, int exponent, Bits m) {
  if (exponent >= kInfExponent) return sign | kInfinity;
  if (exponent < 1) {
    // Subnormal: the scale of exponent 1 without the hidden bit.
    m = shift_right_sticky(m, 1 - exponent);
    exponent = 1;
  }
  const Bits extra = m & kExtraMask;
  m >>= kExtraBits;
  if (extra > kHalf || (extra == kHalf && (m & 1))) ++m;
  // The hidden bit adds itself to the exponent field: a carry out of the fraction (m = 2^53)
  // moves to the next binade, or to infinity, and a subnormal that rounds up to 2^52 becomes
  // the smallest normal.
  return sign | ((Bits(exponent - 1) << 52) + m);
}

// A finite nonzero operand: significand with the leading 1 at bit 52, and its exponent
// (below 1 for a subnormal, which is normalised here).
struct Unpacked {
  Bits m;
  int exponent;
};

[[gnu::noinline]] Unpacked unpack(Bits a) {
  const int e = exponent_of(a);
  if (e != 0) return {(a & kFraction) | kHidden, e};
  const int shift = leading_zeros(a & kFraction) - 11;
  return {(a & kFraction) << shift, 1 - shift};
}

// a + b, or a - b when subtract: the NaN rules take the operand as given.
Bits add_or_sub(Bits a, Bits b, bool subtract) {
  if (is_nan(a) || is_nan(b)) return nan_result(a, b);
  if (subtract) b ^= kSign;
  const bool a_inf = exponent_of(a) == kInfExponent, b_inf = exponent_of(b) == kInfExponent;
  if (a_inf || b_inf) {
    if (a_inf && b_inf && ((a ^ b) & kSign)) return kDefaultNaN;  // inf - inf
    return a_inf ? a : b;
  }
  if (is_zero(b)) return is_zero(a) ? (a & b) : a;  // -0 only from -0 + -0
  if (is_zero(a)) return b;
  // a the larger in magnitude.
  if ((a & ~kSign) < (b & ~kSign)) {
    const Bits t = a;
    a = b;
    b = t;
  }
  int ea = exponent_of(a), eb = exponent_of(b);
  Bits ma = (a & kFraction) | (ea ? kHidden : 0), mb = (b & kFraction) | (eb ? kHidden : 0);
  if (ea == 0) ea = 1;
  if (eb == 0) eb = 1;
  ma <<= kExtraBits;
  mb = shift_right_sticky(mb << kExtraBits, ea - eb);
  Bits m;
  if ((a ^ b) & kSign) {
    m = ma - mb;
    if (m == 0) return 0;  // x - x is +0 when rounding to nearest
  } else {
    m = ma + mb;
    if (m >> 63) {
      m = shift_right_sticky(m, 1);
      ++ea;
    }
  }
  // Back to the leading 1 at bit 62, but not below exponent 1: that is a subnormal.
  int shift = leading_zeros(m) - 1;
  if (shift > ea - 1) shift = ea - 1;
  if (shift > 0) {
    m <<= shift;
    ea -= shift;
  }
  return round_pack(a & kSign, ea, m);
}

}  // namespace

// floor((high * 2^64 + low) / d) and its remainder, for high < d and d with its top bit set:
// two 32-bit quotient digits, each estimated from the top half of d and made exact by the
// test against its low half (with a divisor of two digits that test leaves no error). Only
// 64-by-32-bit divisions, which a 386 does in two steps.
Bits divide_wide(Bits high, Bits low, Bits d, Bits& remainder) {
  const Bits d1 = d >> 32, d0 = d & 0xFFFFFFFF;
  const Bits parts[2] = {low >> 32, low & 0xFFFFFFFF};
  Bits quotient = 0, rest = high;
  for (const Bits part : parts) {
    // The window rest * 2^32 + part, rest < d: its digit is below 2^32, the estimate at most 2
    // above it.
    Bits q = rest / d1, r = rest - q * d1;
    while (q >> 32 || q * d0 > ((r << 32) | part)) {
      --q;
      r += d1;
      if (r >> 32) break;  // then q * d0 < 2^64 <= r * 2^32: the test holds
    }
    rest = ((rest << 32) | part) - q * d;  // below d, so exact modulo 2^64
    quotient = (quotient << 32) | q;
  }
  remainder = rest;
  return quotient;
}

Bits add(Bits a, Bits b) { return add_or_sub(a, b, false); }
Bits sub(Bits a, Bits b) { return add_or_sub(a, b, true); }

Bits mul(Bits a, Bits b) {
  if (is_nan(a) || is_nan(b)) return nan_result(a, b);
  const Bits sign = (a ^ b) & kSign;
  const bool a_inf = exponent_of(a) == kInfExponent, b_inf = exponent_of(b) == kInfExponent;
  if (a_inf || b_inf) {
    if (is_zero(a) || is_zero(b)) return kDefaultNaN;  // 0 * inf
    return sign | kInfinity;
  }
  if (is_zero(a) || is_zero(b)) return sign;
  const Unpacked x = unpack(a), y = unpack(b);
  // The 106-bit product from 32-bit halves: the high halves have 21 bits, so the two middle
  // products and their sum fit 64 bits.
  const std::uint32_t x0 = static_cast<std::uint32_t>(x.m),
                      x1 = static_cast<std::uint32_t>(x.m >> 32);
  const std::uint32_t y0 = static_cast<std::uint32_t>(y.m),
                      y1 = static_cast<std::uint32_t>(y.m >> 32);
  const Bits low = Bits{x0} * y0;
  const Bits middle = Bits{x1} * y0 + Bits{x0} * y1 + (low >> 32);
  const Bits high = Bits{x1} * y1 + (middle >> 32);  // the product's bits 64 and up
  const Bits low_bits = (middle << 32) | (low & 0xFFFFFFFF);
  // The leading 1 is at bit 104 or 105 of the product: bits 104 and up go to bit 62 and up.
  constexpr int kDrop = 104 - 62;
  Bits m =
      (high << (64 - kDrop)) | (low_bits >> kDrop) | ((low_bits & ((Bits{1} << kDrop) - 1)) != 0);
  int exponent = x.exponent + y.exponent - kBias;
  if (m >> 63) {
    m = shift_right_sticky(m, 1);
    ++exponent;
  }
  return round_pack(sign, exponent, m);
}

Bits div(Bits a, Bits b) {
  if (is_nan(a) || is_nan(b)) return nan_result(a, b);
  const Bits sign = (a ^ b) & kSign;
  const bool a_inf = exponent_of(a) == kInfExponent, b_inf = exponent_of(b) == kInfExponent;
  if (a_inf) return b_inf ? kDefaultNaN : sign | kInfinity;
  if (b_inf) return sign;
  if (is_zero(b)) return is_zero(a) ? kDefaultNaN : sign | kInfinity;
  if (is_zero(a)) return sign;
  Unpacked x = unpack(a);
  const Unpacked y = unpack(b);
  int exponent = x.exponent - y.exponent + kBias;
  if (x.m < y.m) {  // the quotient of the significands in [1, 2)
    x.m <<= 1;
    --exponent;
  }
  // floor(x.m 2^62 / y.m) as (x.m 2^73) / (y.m 2^11), the divisor with its top bit set; the
  // quotient has its leading 1 at bit 62, the remainder makes it sticky.
  Bits remainder;
  const Bits q = divide_wide(x.m << 9, 0, y.m << 11, remainder);
  return round_pack(sign, exponent, q | (remainder != 0));
}

Bits sqrt(Bits a) {
  if (is_nan(a)) return a | kQuiet;
  if (is_zero(a)) return a;  // sqrt(-0) is -0
  if (a & kSign) return kDefaultNaN;
  if (exponent_of(a) == kInfExponent) return a;
  Unpacked x = unpack(a);
  int e = x.exponent - kBias;
  if (e & 1) {  // an even power of two, so that it halves exactly
    x.m <<= 1;
    --e;
  }
  // s = floor(sqrt(R)) for R = m 2^54 (leading 1 at bit 106 or 107), a 54-bit root: the
  // integer root of R's top 32 bits as the start (16 bits right), two Newton steps
  // s <- (s + R / s) / 2 (each doubling the bits that are right, and staying above the root),
  // then the last unit found by squaring.
  std::uint32_t top = static_cast<std::uint32_t>(x.m >> 22), start = 0;
  for (std::uint32_t bit = std::uint32_t{1} << 15; bit != 0; bit >>= 1) {
    const std::uint32_t t = start | bit;
    if (t * t <= top) start = t;
  }
  const Bits r_high = x.m >> 10, r_low = x.m << 54;  // R
  Bits root = (Bits{start} + 1) << 38;               // above sqrt(R)
  for (int step = 0; step < 2; ++step) {
    const int z = leading_zeros(root);
    Bits unused;
    const Bits quotient =
        divide_wide((r_high << z) | (z ? r_low >> (64 - z) : 0), r_low << z, root << z, unused);
    root = (root + quotient) >> 1;
  }
  Bits square_high, square_low;
  multiply_wide(root, root, square_high, square_low);
  while (square_high > r_high || (square_high == r_high && square_low > r_low)) {
    --root;
    multiply_wide(root, root, square_high, square_low);
  }
  const bool exact = square_high == r_high && square_low == r_low;
  // The root's 54 bits to bits 62..9: its last bit is the rounding half, an inexact root sticky.
  return round_pack(0, e / 2 + kBias, (root << (62 - 53)) | !exact);
}

Bits nearest(bool negative, int exponent, Bits m) {
  return round_pack(negative ? kSign : 0, exponent + kBias, m);
}

Bits from_uint32(std::uint32_t v) {
  if (v == 0) return 0;
  const int top = 31 - __builtin_clz(v);
  return (Bits(top + kBias) << 52) | ((Bits{v} << (52 - top)) & kFraction);
}

Bits from_int32(std::int32_t v) {
  const std::uint32_t magnitude = v < 0 ? 0u - static_cast<std::uint32_t>(v) : v;
  return from_uint32(magnitude) | (v < 0 ? kSign : 0);
}

std::int32_t to_int32(Bits a) {
  constexpr std::uint32_t kIndefinite = 0x80000000;
  const int e = exponent_of(a) - kBias;
  if (e < 0) return 0;  // below 1 in magnitude, zeros and subnormals included
  if (e >= 31) {
    // NaNs, infinities and everything from 2^31 up; -2^31 itself is what it gives too.
    return static_cast<std::int32_t>(kIndefinite);
  }
  const std::uint32_t magnitude =
      static_cast<std::uint32_t>(((a & kFraction) | kHidden) >> (52 - e));
  return static_cast<std::int32_t>((a & kSign) ? 0u - magnitude : magnitude);
}

int compare(Bits a, Bits b) {
  if (is_nan(a) || is_nan(b)) return kUnordered;
  if (is_zero(a) && is_zero(b)) return 0;
  // Sign and magnitude to one ordered integer.
  const auto key = [](Bits x) {
    return (x & kSign) ? -static_cast<std::int64_t>(x & ~kSign) : static_cast<std::int64_t>(x);
  };
  const std::int64_t ka = key(a), kb = key(b);
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

}  // namespace maths::soft
