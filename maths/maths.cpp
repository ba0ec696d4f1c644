// The functions in integer arithmetic, carried to about 93 bits and rounded once, at the end,
// by the software double's rounding. Two kinds of numbers do the work:
//
// - fixed point in 32-bit limbs: Q1.95 (a value in [0, 2) as U / 2^95) for the series, Q0.96
//   for a square below 1, and 256-bit Q32.224 for the argument reductions, where x - k c must
//   keep its bits when the two nearly cancel;
// - a "wide" number for results and reduced arguments whose size varies: a 96-bit significand
//   with its top bit set and an exponent, so that a small value keeps all its bits.
//
// The series are nested (Horner) forms whose partial values stay positive, so that only
// unsigned arithmetic is needed: every step adds at most an error of 2^-94 and the nesting
// damps it. (96 bits, not more: the loader computes some 3000 of these at start-up, which a
// 386 without a coprocessor does in software too.) A few helpers are kept out of line: in the
// DOS build, where the loader's code and its content share one segment, that is smaller.
#include "maths/maths.h"

#include <cstdint>

#include "maths/soft_double.h"

namespace maths {
namespace {

using Bits = std::uint64_t;

// std::bit_cast by the compiler's builtin: the libc++ of some toolchains (Emscripten 3.1) lacks it.
template <typename To, typename From>
constexpr To bits_as(From from) {
  static_assert(sizeof(To) == sizeof(From));
  return __builtin_bit_cast(To, from);
}

constexpr Bits kSign = Bits{1} << 63;
constexpr Bits kFraction = (Bits{1} << 52) - 1;
constexpr Bits kHidden = Bits{1} << 52;
constexpr Bits kInfinity = Bits{0x7FF} << 52;
constexpr Bits kOneBits = 0x3FF0000000000000;
constexpr int kBias = 1023;

// --- Unsigned numbers of N 32-bit limbs, the lowest first ---------------------------------

template <int N>
struct Limbs {
  std::uint32_t w[N];
};
using U96 = Limbs<3>;
using U256 = Limbs<8>;

constexpr U96 kOne{{0, 0, 0x80000000}};  // 1 in Q1.95

template <int N>
bool is_zero(const Limbs<N>& a) {
  for (int i = 0; i < N; ++i) {
    if (a.w[i] != 0) return false;
  }
  return true;
}

template <int N>
bool less(const Limbs<N>& a, const Limbs<N>& b) {
  for (int i = N - 1; i >= 0; --i) {
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i];
  }
  return false;
}

template <int N>
Limbs<N> plus(const Limbs<N>& a, const Limbs<N>& b) {
  Limbs<N> s;
  std::uint32_t carry = 0;
  for (int i = 0; i < N; ++i) {
    const Bits t = Bits{a.w[i]} + b.w[i] + carry;
    s.w[i] = static_cast<std::uint32_t>(t);
    carry = static_cast<std::uint32_t>(t >> 32);
  }
  return s;
}

// a - b for a >= b.
template <int N>
[[gnu::noinline]] Limbs<N> minus(const Limbs<N>& a, const Limbs<N>& b) {
  Limbs<N> d;
  std::uint32_t borrow = 0;
  for (int i = 0; i < N; ++i) {
    const Bits t = Bits{a.w[i]} - b.w[i] - borrow;
    d.w[i] = static_cast<std::uint32_t>(t);
    borrow = static_cast<std::uint32_t>(t >> 32) & 1;
  }
  return d;
}

// a * k, and the limb carried out of the top.
template <int N>
Limbs<N> times(const Limbs<N>& a, std::uint32_t k, std::uint32_t* carry_out = nullptr) {
  Limbs<N> p;
  std::uint32_t carry = 0;
  for (int i = 0; i < N; ++i) {
    const Bits t = Bits{a.w[i]} * k + carry;
    p.w[i] = static_cast<std::uint32_t>(t);
    carry = static_cast<std::uint32_t>(t >> 32);
  }
  if (carry_out) *carry_out = carry;
  return p;
}

// floor(a / d) for d below 2^16, in 16-bit steps so that each is a 32-bit division.
template <int N>
Limbs<N> over(const Limbs<N>& a, std::uint32_t d) {
  Limbs<N> q;
  std::uint32_t r = 0;
  for (int i = N - 1; i >= 0; --i) {
    const std::uint32_t high = (r << 16) | (a.w[i] >> 16);
    r = high % d;
    const std::uint32_t low = (r << 16) | (a.w[i] & 0xFFFF);
    r = low % d;
    q.w[i] = (high / d) << 16 | (low / d);
  }
  return q;
}

// The top 96 bits of the 192-bit product, a * b / 2^96, column by column. The lowest column
// (below 2^64) is left out: the result is less than 1 below the product's floor.
U96 mul_high(const U96& a, const U96& b) {
  Bits sum = 0;           // the column's sum and what came in from the column below,
  std::uint32_t top = 0;  // 96 bits in all
  const auto add = [&](int i, int j) {
    const Bits p = Bits{a.w[i]} * b.w[j];
    sum += p;
    top += sum < p;
  };
  const auto next_column = [&]() {
    const auto limb = static_cast<std::uint32_t>(sum);
    sum = (sum >> 32) | (Bits{top} << 32);
    top = 0;
    return limb;
  };
  add(0, 1), add(1, 0);
  next_column();
  add(0, 2), add(1, 1), add(2, 0);
  next_column();
  add(1, 2), add(2, 1);
  const std::uint32_t r0 = next_column();
  add(2, 2);
  const std::uint32_t r1 = next_column();
  return {{r0, r1, static_cast<std::uint32_t>(sum)}};
}

template <int N>
[[gnu::noinline]] int leading_zeros(const Limbs<N>& a) {
  for (int i = N - 1; i >= 0; --i) {
    if (a.w[i] != 0) return 32 * (N - 1 - i) + __builtin_clz(a.w[i]);
  }
  return 32 * N;
}

template <int N>
Limbs<N> shifted_left(const Limbs<N>& a, int n) {
  Limbs<N> s{};
  const int limbs = n / 32, bits = n % 32;
  for (int i = N - 1; i >= limbs; --i) {
    s.w[i] = a.w[i - limbs] << bits;
    if (bits != 0 && i - limbs - 1 >= 0) s.w[i] |= a.w[i - limbs - 1] >> (32 - bits);
  }
  return s;
}

template <int N>
Limbs<N> shifted_right(const Limbs<N>& a, int n) {
  Limbs<N> s{};
  const int limbs = n / 32, bits = n % 32;
  for (int i = 0; i + limbs < N; ++i) {
    s.w[i] = a.w[i + limbs] >> bits;
    if (bits != 0 && i + limbs + 1 < N) s.w[i] |= a.w[i + limbs + 1] << (32 - bits);
  }
  return s;
}

// The top 96 bits of a wider number, from bit `top` down.
template <int N>
U96 bits_below(const Limbs<N>& a, int top) {
  const Limbs<N> s = top >= 95 ? shifted_right(a, top - 95) : shifted_left(a, 95 - top);
  return {{s.w[0], s.w[1], s.w[2]}};
}

// A double's significand (53 bits) at bit `at` of a wider number.
template <int N>
Limbs<N> placed(Bits m, int at) {
  Limbs<N> a{};
  a.w[0] = static_cast<std::uint32_t>(m);
  a.w[1] = static_cast<std::uint32_t>(m >> 32);
  return shifted_left(a, at);
}

// --- Wide numbers ------------------------------------------------------------------------

// (-1)^negative * m / 2^95 * 2^exponent, m with its top bit set.
struct Wide {
  U96 m;
  int exponent;
  bool negative;
};

Wide normalized(const U96& m, int exponent, bool negative) {
  const int z = leading_zeros(m);
  return {shifted_left(m, z), exponent - z, negative};
}

// A finite nonzero double, exactly.
Wide wide(Bits b) {
  const int field = static_cast<int>(b >> 52) & 0x7FF;
  const Bits m = field != 0 ? (b & kFraction) | kHidden : b & kFraction;
  return normalized(placed<3>(m, 43), (field != 0 ? field : 1) - kBias, (b & kSign) != 0);
}

// Rounded once to the nearest double: the top 63 bits, and a sticky bit for the rest.
[[gnu::noinline]] double to_double(const Wide& x) {
  const Bits top = (Bits{x.m.w[2]} << 31) | (x.m.w[1] >> 1);
  const bool sticky = (x.m.w[1] & 1) != 0 || x.m.w[0] != 0;
  return bits_as<double>(soft::nearest(x.negative, x.exponent, top | sticky));
}

Wide product(const Wide& a, const U96& q1_95) {
  return normalized(mul_high(a.m, q1_95), a.exponent + 1, a.negative);
}

// The square of a wide number below 1 in magnitude, as Q0.96.
[[gnu::noinline]] U96 square_q0_96(const Wide& r) {
  // m^2 / 2^96 is the square of m / 2^95 in Q2.94; a shift brings in 2^(2 exponent).
  return shifted_right(mul_high(r.m, r.m), -2 - 2 * r.exponent);
}

// a + b for a and b of any sizes, both nonzero. When the signs differ the bits that cancel
// are lost at the bottom: the callers add numbers at least about 2 apart in size, so that
// no more than one cancels.
Wide sum(Wide a, Wide b) {
  if (a.exponent < b.exponent || (a.exponent == b.exponent && less(a.m, b.m))) {
    const Wide t = a;
    a = b;
    b = t;
  }
  const U96 mb = shifted_right(b.m, a.exponent - b.exponent);
  if (a.negative == b.negative) {
    const U96 s = plus(shifted_right(a.m, 1), shifted_right(mb, 1));
    return normalized(s, a.exponent + 1, a.negative);
  }
  return normalized(minus(a.m, mb), a.exponent, a.negative);
}

// --- Constants ---------------------------------------------------------------------------

// pi/2 and ln 2 in Q32.224 (truncated), for the reductions.
constexpr U256 kHalfPi{{0x04177d4c, 0x14cf98e8, 0x52049c11, 0x01b839a2, 0x898cc517, 0x42d18469,
                        0x921fb544, 0x00000001}};
constexpr U256 kLn2{{0x8a0d175b, 0x7298b62d, 0x40f34326, 0x03f2f6af, 0xc9e3b398, 0xd1cf79ab,
                     0xb17217f7, 0x00000000}};
// ln 2 as a wide number: Q0.96 bits, exponent -1.
constexpr U96 kLn2Significand{{0xc9e3b398, 0xd1cf79ab, 0xb17217f7}};
// 2/pi in Q0.64 and 1/ln 2 in Q1.63, to find the multiple to take away.
constexpr Bits kTwoOverPi = 0xa2f9836e4e441529;
constexpr Bits kOneOverLn2 = 0xb8aa3b295c17f0bb;

// The high 64 bits of a 128-bit product.
Bits mul_64_high(Bits a, Bits b) {
  const Bits a0 = static_cast<std::uint32_t>(a), a1 = a >> 32;
  const Bits b0 = static_cast<std::uint32_t>(b), b1 = b >> 32;
  const Bits low = a0 * b0, m1 = a1 * b0, m2 = a0 * b1;
  const Bits middle = (low >> 32) + static_cast<std::uint32_t>(m1) + static_cast<std::uint32_t>(m2);
  return a1 * b1 + (m1 >> 32) + (m2 >> 32) + (middle >> 32);
}

// |x| in Q32.224 (|x| below 2^31 and at least 2^-172: its 53 bits fit).
U256 fixed(Bits magnitude) {
  const int e = static_cast<int>(magnitude >> 52) - kBias;
  return placed<8>((magnitude & kFraction) | kHidden, 224 - 52 + e);
}

// The nearest integer to |x| * c for c in Q(64 - point).point, |x| below 2^31 and the
// product below 2^31.
std::uint32_t nearest_multiple(Bits magnitude, Bits c, int point) {
  const int e = static_cast<int>(magnitude >> 52) - kBias;
  const Bits m = (magnitude & kFraction) | kHidden;
  // |x| in Q32.32, then the product's bits from 2^-32 - point up.
  const Bits x32 = e >= 20 ? m << (e - 20) : (e > -33 ? m >> (20 - e) : 0);
  const Bits high = mul_64_high(x32, c);  // |x| c in Q(32 + point - 64)
  const int fraction = 32 + point - 64;
  return static_cast<std::uint32_t>((high + (Bits{1} << (fraction - 1))) >> fraction);
}

// x - k c in Q32.224 as a wide number and its sign relative to x's.
Wide reduced(const U256& x, const U256& c, std::uint32_t k) {
  const U256 kc = times(c, k);
  const bool below = less(x, kc);
  const U256 r = below ? minus(kc, x) : minus(x, kc);
  const int top = 255 - leading_zeros(r);
  return {bits_below(r, top), top - 224, below};
}

// --- The series and the tables made from them --------------------------------------------

// The nested forms c[N] -+ t (c[N - 1] -+ t (...)): each partial value stays positive and
// below 2, as every term is smaller than the one before it by more than the factor t.
// sin r / r = 1 - t/3! + t^2/5! - ... for t = r^2 <= (pi/4)^2; the first term left out,
// t^13/27!, is below 2^-102.
U96 sine_factor(const U96& t, const U96* f) {
  U96 p = f[25];
  for (int n = 11; n >= 0; --n) p = minus(f[2 * n + 1], mul_high(t, p));
  return p;
}

// cos r = 1 - t/2! + t^2/4! - ...; the first term left out, t^14/28!, is below 2^-107.
U96 cosine_series(const U96& t, const U96* f) {
  U96 p = f[26];
  for (int n = 12; n >= 0; --n) p = minus(f[2 * n], mul_high(t, p));
  return p;
}

// e^r = 1 + r + r^2/2! + ... + r^N/N!, r = (-1)^negative * a in Q0.96.
U96 exp_series(const U96& a, bool negative, int last, const U96* f) {
  U96 p = f[last];
  for (int n = last - 1; n >= 0; --n) {
    const U96 q = mul_high(a, p);
    p = negative ? minus(f[n], q) : plus(f[n], q);
  }
  return p;
}

// atanh f / f = 1 + t/3 + t^2/5 + ... + t^N/(2N + 1) for t = f^2.
U96 atanh_factor(const U96& t, int last, const U96* odd) {
  U96 p = odd[last];
  for (int n = last - 1; n >= 0; --n) p = plus(odd[n], mul_high(t, p));
  return p;
}

// 2 atanh(n / d) for 0 < n < d / 2, both below 2^56: f = n / d as a wide number by long
// division, then its series to the term t^last.
Wide two_atanh(Bits n, Bits d, bool negative, int last, const U96* odd) {
  // n scaled into [d, 2d), then 96 quotient bits by two divisions of 128 by 64 bits, the
  // divisor shifted to put its top bit at bit 63.
  int shift = __builtin_clzll(n) - __builtin_clzll(d);
  n <<= shift;
  if (n < d) {
    n <<= 1;
    ++shift;
  }
  const int z = __builtin_clzll(d);
  Bits rest;
  const Bits q1 = soft::divide_wide(n << (z - 1), 0, d << z, rest);
  const Bits q0 = soft::divide_wide(rest, 0, d << z, rest);
  const Wide f{{{static_cast<std::uint32_t>(q0 >> 32), static_cast<std::uint32_t>(q1),
                 static_cast<std::uint32_t>(q1 >> 32)}},
               -shift,
               negative};
  Wide y = product(f, atanh_factor(square_q0_96(f), last, odd));
  ++y.exponent;
  return y;
}

// The full series cover their whole ranges: e^r for |r| <= 0.375, where the first term left
// out, r^22/22!, is below 2^-101; atanh f for t <= 0.0295, where t^19/39 is below 2^-101.
constexpr int kExpLast = 21;
constexpr int kAtanhLast = 18;
// After a step from the tables below, what is left is at most 1/64: e^s then needs terms to
// s^11/11! (s^12/12! is below 2^-100), and atanh f for |f| <= 0.0113 to t^7/15 (t^8/17 is
// below 2^-107).
constexpr int kExpShortLast = 11;
constexpr int kAtanhShortLast = 7;
// e^(j/32) for |j| <= 12 (the reduced argument is below 11.1/32) and log(1 + j/32) for j from
// -9 to 13 (the significand, from sqrt(1/2) to sqrt 2, is within 1/64 of one of them).
constexpr int kExpSteps = 12;
constexpr int kLogLow = -9, kLogHigh = 13;

// 1/n! and 1/(2n + 1) in Q1.95, each from the one before by a division, so that none is more
// than 2 below its exact value; then the tables, from the full series. Made once.
struct Tables {
  U96 inverse_factorial[27];
  U96 inverse_odd[kAtanhLast + 1];
  U96 exp_step[2 * kExpSteps + 1];        // e^(j/32) at j + kExpSteps, Q1.95
  Wide log_step[kLogHigh - kLogLow + 1];  // log(1 + j/32) at j - kLogLow (j = 0: unused)
};
const Tables& tables() {
  static bool made = false;
  static Tables t;
  if (!made) {
    t.inverse_factorial[0] = kOne;
    for (int n = 1; n < 27; ++n) {
      t.inverse_factorial[n] = over(t.inverse_factorial[n - 1], static_cast<std::uint32_t>(n));
    }
    for (int n = 0; n <= kAtanhLast; ++n) {
      t.inverse_odd[n] = over(kOne, static_cast<std::uint32_t>(2 * n + 1));
    }
    for (int j = -kExpSteps; j <= kExpSteps; ++j) {
      const U96 a{{0, 0, static_cast<std::uint32_t>(j < 0 ? -j : j) << 27}};  // |j|/32, Q0.96
      t.exp_step[j + kExpSteps] = exp_series(a, j < 0, kExpLast, t.inverse_factorial);
    }
    // log(1 + j/32) = 2 atanh(j / (64 + j)).
    for (int j = kLogLow; j <= kLogHigh; ++j) {
      if (j == 0) continue;
      t.log_step[j - kLogLow] =
          two_atanh(static_cast<Bits>(j < 0 ? -j : j), static_cast<Bits>(64 + j), j < 0, kAtanhLast,
                    t.inverse_odd);
    }
    made = true;
  }
  return t;
}

// --- The functions ------------------------------------------------------------------------

bool finite(Bits b) { return (b & kInfinity) != kInfinity; }

// x - x, as the hardware makes it: the NaN of an infinity or a NaN.
double not_a_number(Bits b) { return bits_as<double>(soft::sub(b, b)); }

double sin_or_cos(double x, bool cosine) {
  const Bits b = bits_as<Bits>(x);
  if (!finite(b)) return not_a_number(b);
  const Bits magnitude = b & ~kSign;
  constexpr Bits kQuarterPi = 0x3FE921FB54442D18;  // the double just below pi/4
  constexpr Bits kReducible = 0x41E0000000000000;  // 2^31
  if (magnitude >= kReducible) return bits_as<double>(soft::div(0, 0));  // outside the domain
  // |x| = k pi/2 + r with |r| <= pi/4; the quadrant k mod 4 picks the series and the sign.
  Wide r{};
  std::uint32_t k = 0;
  if (magnitude == 0) {
    if (cosine) return 1.0;
    return x;
  }
  if (magnitude < kQuarterPi) {
    r = wide(magnitude);
  } else {
    k = nearest_multiple(magnitude, kTwoOverPi, 64);
    r = reduced(fixed(magnitude), kHalfPi, k);
  }
  const U96 t = square_q0_96(r);
  const std::uint32_t quadrant = (k + (cosine ? 1 : 0)) & 3;
  const U96* f = tables().inverse_factorial;
  Wide y = quadrant & 1 ? normalized(cosine_series(t, f), 0, false) : product(r, sine_factor(t, f));
  // sin(-x) = -sin x; cos(-x) = cos x.
  y.negative = (y.negative != (quadrant >= 2)) != (!cosine && (b & kSign) != 0);
  return to_double(y);
}

}  // namespace

double sin(double x) { return sin_or_cos(x, false); }
double cos(double x) { return sin_or_cos(x, true); }

// x = k ln 2 + r with |r| <= ln 2 / 2, r = j/32 + s with |s| <= 1/64: e^x = 2^k e^(j/32) e^s,
// the middle factor from the table, the last by its series.
double exp(double x) {
  const Bits b = bits_as<Bits>(x);
  if ((b & ~kSign) > kInfinity) return x;  // NaN
  const Bits magnitude = b & ~kSign;
  const bool negative = (b & kSign) != 0;
  constexpr Bits kOverflow = 0x40862E6666666666;   // 709.8: beyond it, infinity
  constexpr Bits kUnderflow = 0x408749999999999A;  // -745.2: beyond it, 0
  constexpr Bits kNearOne = 0x39B0000000000000;    // 2^-100: e^x rounds to 1 below it
  if (!negative && magnitude > kOverflow) return bits_as<double>(kInfinity);
  if (negative && magnitude > kUnderflow) return 0;
  if (magnitude < kNearOne) return 1.0;
  const std::uint32_t k = nearest_multiple(magnitude, kOneOverLn2, 63);
  const Wide r = reduced(fixed(magnitude), kLn2, k);
  // |r| as Q0.96 (it is below 1/2); e^x = 2^k e^r, and e^-x = 2^-k e^-r.
  const U96 a = shifted_right(r.m, -1 - r.exponent);
  const bool down = r.negative != negative;
  // j/32 nearest |r| (bit 91 of a is 1/32), and what is left.
  const std::uint32_t j = (a.w[2] + (std::uint32_t{1} << 26)) >> 27;
  const U96 step{{0, 0, j << 27}};
  const bool below = less(a, step);
  const U96 s = below ? minus(step, a) : minus(a, step);
  const Tables& t = tables();
  const U96& e_step = t.exp_step[kExpSteps + (down ? -static_cast<int>(j) : static_cast<int>(j))];
  const U96 e_rest = exp_series(s, down != below, kExpShortLast, t.inverse_factorial);
  // The product of two Q1.95 numbers in Q2.94.
  Wide y = normalized(mul_high(e_step, e_rest), 1, false);
  y.exponent += negative ? -static_cast<int>(k) : static_cast<int>(k);
  return to_double(y);
}

// x = 2^e m with sqrt(1/2) <= m < sqrt 2, and m = c (1 + g) for c = 1 + j/32 the nearest
// such: log x = e ln 2 + log c + 2 atanh f, f = (m - c) / (m + c), |f| <= 0.0113.
double log(double x) {
  const Bits b = bits_as<Bits>(x);
  if ((b & ~kSign) > kInfinity || ((b & kSign) && (b & ~kSign) != 0)) {
    const Bits zero_or_nan = soft::sub(b, b);
    return bits_as<double>(soft::div(zero_or_nan, zero_or_nan));  // NaN, as (x - x) / (x - x)
  }
  if ((b & ~kSign) == 0) return bits_as<double>(kSign | kInfinity);  // minus infinity
  if (b == kInfinity) return x;
  const Wide w = wide(b);
  // The significand as a 53-bit integer M, m = M / 2^52, or M / 2^53 above sqrt 2.
  const Bits significand = (Bits{w.m.w[2]} << 21) | (w.m.w[1] >> 11);
  constexpr Bits kRootTwo = 0x16A09E667F3BCD;  // the double nearest sqrt 2, as such an integer
  int e = w.exponent;
  int unit_bits = 52;
  if (significand > kRootTwo) {
    ++unit_bits;
    ++e;
  }
  // j nearest 32 (m - 1), and m - c and m + c in units of 2^-unit_bits, exactly.
  const std::int64_t d = static_cast<std::int64_t>(significand) - (std::int64_t{1} << unit_bits);
  const int j = static_cast<int>((d + (std::int64_t{1} << (unit_bits - 6))) >> (unit_bits - 5));
  const std::int64_t numerator =
      d - static_cast<std::int64_t>(j) * (std::int64_t{1} << (unit_bits - 5));
  const Bits denominator = significand + (Bits{1} << unit_bits) +
                           static_cast<Bits>(static_cast<std::int64_t>(j) << (unit_bits - 5));
  const Tables& t = tables();
  bool zero = true;  // so far, log m = 0
  Wide log_m{};
  if (numerator != 0) {
    log_m = two_atanh(static_cast<Bits>(numerator < 0 ? -numerator : numerator), denominator,
                      numerator < 0, kAtanhShortLast, t.inverse_odd);
    zero = false;
  }
  if (j != 0) {
    const Wide& log_c = t.log_step[j - kLogLow];
    log_m = zero ? log_c : sum(log_c, log_m);
    zero = false;
  }
  if (e == 0) return zero ? 0.0 : to_double(log_m);
  // e ln 2, |e| <= 1075: the 107-bit product rounded down to 96 bits.
  const std::uint32_t count = static_cast<std::uint32_t>(e < 0 ? -e : e);
  std::uint32_t carry = 0;
  const U96 low = times(kLn2Significand, count, &carry);
  const Limbs<4> whole{{low.w[0], low.w[1], low.w[2], carry}};
  const int top = 127 - leading_zeros(whole);
  const Wide e_ln2{bits_below(whole, top), top - 96, e < 0};
  return to_double(zero ? e_ln2 : sum(e_ln2, log_m));
}

double round(double x) {
  const Bits b = bits_as<Bits>(x);
  const int e = static_cast<int>((b >> 52) & 0x7FF) - kBias;
  if (e >= 52) return x;                          // an integer already, infinity or NaN
  if (e < -1) return bits_as<double>(b & kSign);  // below 1/2: zero of x's sign
  if (e == -1) return bits_as<double>((b & kSign) | kOneBits);  // [1/2, 1): 1
  // Half the integer unit added to the magnitude, then the fraction cleared: a carry moves
  // into the exponent as it should.
  const Bits unit = Bits{1} << (52 - e);
  const Bits magnitude = ((b & ~kSign) + (unit >> 1)) & ~(unit - 1);
  return bits_as<double>((b & kSign) | magnitude);
}

}  // namespace maths
