// Double-double arithmetic: a value is an unevaluated sum hi + lo of two doubles with
// |lo| <= ulp(hi) / 2, about 106 bits. Its operations are the classic error-free ones (the
// sum's rounding error by Knuth's two-sum, the product's by Dekker's split), so they need
// nothing but correctly rounded double operations; no fused multiply-add, no extended range.
#include "maths/maths.h"

#include <cstdint>

namespace maths {
namespace {

// std::bit_cast by the compiler's builtin: the libc++ of some toolchains (Emscripten 3.1) lacks it.
template <typename To, typename From>
constexpr To bits_as(From from) {
  static_assert(sizeof(To) == sizeof(From));
  return __builtin_bit_cast(To, from);
}

struct DD {
  double hi, lo;
};

DD two_sum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

DD quick_two_sum(double a, double b) {  // |a| >= |b|
  const double s = a + b;
  return {s, b - (s - a)};
}

DD two_prod(double a, double b) {
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  const double p = a * b;
  const double ta = kSplitter * a, tb = kSplitter * b;
  const double ah = ta - (ta - a), al = a - ah;
  const double bh = tb - (tb - b), bl = b - bh;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

DD add(DD a, DD b) {
  DD s = two_sum(a.hi, b.hi);
  const DD t = two_sum(a.lo, b.lo);
  s.lo += t.hi;
  s = quick_two_sum(s.hi, s.lo);
  s.lo += t.lo;
  return quick_two_sum(s.hi, s.lo);
}

DD neg(DD a) { return {-a.hi, -a.lo}; }

DD mul(DD a, DD b) {
  DD p = two_prod(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return quick_two_sum(p.hi, p.lo);
}

DD div(DD a, DD b) {
  const double q1 = a.hi / b.hi;
  DD r = add(a, neg(mul({q1, 0}, b)));
  const double q2 = r.hi / b.hi;
  r = add(r, neg(mul({q2, 0}, b)));
  const double q3 = r.hi / b.hi;
  return add(quick_two_sum(q1, q2), {q3, 0});
}

// A constant as three doubles (about 160 bits), for reductions by its integer multiples.
struct Triple {
  double a, b, c;
};
constexpr Triple kHalfPi{0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54, -0x1.f1976b7ed8fbcp-110};
constexpr Triple kLn2{0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56, 0x1.7b57a079a1934p-111};
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kOneOverLn2 = 0x1.71547652b82fep+0;

// x - k * c, exact up to the last part's rounding: k * a and k * b as exact products.
DD reduce(double x, double k, const Triple& c) {
  DD r = add({x, 0}, neg(two_prod(k, c.a)));
  r = add(r, neg(two_prod(k, c.b)));
  return add(r, {-(k * c.c), 0});
}

DD k_times(double k, const Triple& c) { return add(two_prod(k, c.a), two_prod(k, c.b)); }

double nearest_integer(double x) {
  // floor(x + 0.5) for |x| < 2^51, by the classic 2^52 shift and a correction.
  constexpr double kShift = 0x1p52;
  const double y = x + 0.5;
  double f = y >= 0 ? (y + kShift) - kShift : -((-y + kShift) - kShift);
  if (f > y) f -= 1;
  return f;
}

// 2^n for -1022 <= n <= 1023.
double power_of_two(int n) { return bits_as<double>(static_cast<std::uint64_t>(n + 1023) << 52); }

// Coefficients 1/n!, and 1/(2n+1), as double-doubles, made once.
constexpr int kFactorials = 32;
constexpr int kOdd = 24;
struct Coefficients {
  DD inverse_factorial[kFactorials];
  DD inverse_odd[kOdd];
};
const Coefficients& coefficients() {
  static bool made = false;
  static Coefficients c;
  if (!made) {
    c.inverse_factorial[0] = {1, 0};
    for (int n = 1; n < kFactorials; ++n) {
      c.inverse_factorial[n] = div(c.inverse_factorial[n - 1], {static_cast<double>(n), 0});
    }
    for (int n = 0; n < kOdd; ++n) c.inverse_odd[n] = div({1, 0}, {2.0 * n + 1, 0});
    made = true;
  }
  return c;
}

// sin r and cos r for |r| <= pi/4 by their Taylor series, 16 and 15 terms (the first left out
// is below 2^-115).
DD sin_series(DD r) {
  const DD* f = coefficients().inverse_factorial;
  const DD r2 = mul(r, r);
  DD p = {0, 0};
  for (int n = 15; n >= 0; --n) {
    const DD c = f[2 * n + 1];
    p = add(mul(p, r2), n % 2 ? neg(c) : c);
  }
  return mul(p, r);
}

DD cos_series(DD r) {
  const DD* f = coefficients().inverse_factorial;
  const DD r2 = mul(r, r);
  DD p = {0, 0};
  for (int n = 14; n >= 0; --n) {
    const DD c = f[2 * n];
    p = add(mul(p, r2), n % 2 ? neg(c) : c);
  }
  return p;
}

// x = k * pi/2 + r with |r| <= pi/4; the quadrant k mod 4 picks the series and the sign.
// The three-part pi/2 keeps r exact to about 2^-150 for |x| below 2^20.
DD sin_of_quadrant(double x, bool cosine) {
  const double k = nearest_integer(x * kTwoOverPi);
  const DD r = reduce(x, k, kHalfPi);
  const int q = (static_cast<int>(k) + (cosine ? 1 : 0)) & 3;
  switch (q) {
    case 0:
      return sin_series(r);
    case 1:
      return cos_series(r);
    case 2:
      return neg(sin_series(r));
    default:
      return neg(cos_series(r));
  }
}

}  // namespace

double sin(double x) {
  if (!(x - x == 0)) return x - x;  // infinity or NaN: NaN
  return sin_of_quadrant(x, false).hi;
}

double cos(double x) {
  if (!(x - x == 0)) return x - x;
  return sin_of_quadrant(x, true).hi;
}

// x = k ln 2 + r with |r| <= ln 2 / 2; e^r by 28 terms of its series, then times 2^k.
double exp(double x) {
  if (x != x) return x;
  if (x > 709.8) return 0x1p1023 * 2;  // overflow: infinity
  if (x < -745.2) return 0;
  const double k = nearest_integer(x * kOneOverLn2);
  const DD r = reduce(x, k, kLn2);
  const DD* f = coefficients().inverse_factorial;
  DD p = {0, 0};
  for (int n = 27; n >= 0; --n) p = add(mul(p, r), f[n]);
  // Scaled in two steps, so that 2^k stays a normal double; exact while the result is normal.
  const int n = static_cast<int>(k);
  const int half = n / 2;
  return p.hi * power_of_two(half) * power_of_two(n - half);
}

// x = 2^e m with sqrt(1/2) <= m < sqrt 2; log m = 2 atanh f with f = (m - 1) / (m + 1),
// |f| <= 0.172, by 23 terms of the series of atanh.
double log(double x) {
  if (x != x || x < 0) return (x - x) / (x - x);  // NaN
  if (x == 0) return -(0x1p1023 * 2);             // minus infinity
  if (x - x != 0) return x;                       // infinity
  int e = 0;
  if (x < 0x1p-1022) {  // subnormal: make it normal first
    x *= 0x1p54;
    e = -54;
  }
  const std::uint64_t bits = bits_as<std::uint64_t>(x);
  e += static_cast<int>(bits >> 52) - 1023;
  double m = bits_as<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
  if (m > 1.4142135623730951) {
    m /= 2;  // exact
    ++e;
  }
  const DD f = div({m - 1, 0}, two_sum(m, 1));  // m - 1 is exact
  const DD f2 = mul(f, f);
  const DD* odd = coefficients().inverse_odd;
  DD p = {0, 0};
  for (int n = 22; n >= 0; --n) p = add(mul(p, f2), odd[n]);
  const DD log_m = mul(mul(p, f), {2, 0});
  return add(k_times(static_cast<double>(e), kLn2), log_m).hi;
}

double round(double x) {
  const double a = x < 0 ? -x : x;
  if (!(a < 0x1p52) || a == 0) return x;  // already an integer, infinity or NaN
  constexpr double kShift = 0x1p52;
  double f = (a + kShift) - kShift;  // a to the nearest integer, ties to even
  if (f > a) f -= 1;                 // floor(a)
  if (a - f >= 0.5) f += 1;          // a - f is exact
  return x < 0 ? -f : f;
}

}  // namespace maths
