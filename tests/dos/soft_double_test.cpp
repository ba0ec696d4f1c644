// The software double against the host's (SSE2, which rounds every operation to double as the
// standard says): bit for bit, on a table of hard cases and on millions of random operands
// spread over every exponent, near ties, across the subnormal range and near overflow.
#include "maths/soft_double.h"

#include <emmintrin.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

using maths::soft::Bits;

Bits bits(double x) {
  Bits b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

double value(Bits b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

bool is_nan(Bits b) { return std::isnan(value(b)); }

// The host's operations, on operands the compiler cannot fold.
enum class Op { add, sub, mul, div, sqrt };
const char* name(Op op) {
  static const char* const kNames[] = {"add", "sub", "mul", "div", "sqrt"};
  return kNames[static_cast<int>(op)];
}

Bits host(Op op, Bits a, Bits b) {
  volatile double x = value(a), y = value(b);
  switch (op) {
    case Op::add:
      return bits(x + y);
    case Op::sub:
      return bits(x - y);
    case Op::mul:
      return bits(x * y);
    case Op::div:
      return bits(x / y);
    case Op::sqrt:
      return bits(std::sqrt(x));
  }
  return 0;
}

Bits soft(Op op, Bits a, Bits b) {
  switch (op) {
    case Op::add:
      return maths::soft::add(a, b);
    case Op::sub:
      return maths::soft::sub(a, b);
    case Op::mul:
      return maths::soft::mul(a, b);
    case Op::div:
      return maths::soft::div(a, b);
    case Op::sqrt:
      return maths::soft::sqrt(a);
  }
  return 0;
}

// Equal bits; of two NaN operands either may come back (the compiler may swap the operands of
// a commutative operation), so there only a NaN is asked for.
::testing::AssertionResult same(Op op, Bits a, Bits b) {
  const Bits want = host(op, a, b), got = soft(op, a, b);
  if (want == got || (is_nan(a) && is_nan(b) && is_nan(got))) {
    return ::testing::AssertionSuccess();
  }
  char text[200];
  std::snprintf(text, sizeof text, "%s(%016llX, %016llX): %016llX, the host %016llX (%a %a)",
                name(op), static_cast<unsigned long long>(a), static_cast<unsigned long long>(b),
                static_cast<unsigned long long>(got), static_cast<unsigned long long>(want),
                value(a), value(b));
  return ::testing::AssertionFailure() << text;
}

constexpr Op kBinary[] = {Op::add, Op::sub, Op::mul, Op::div};

const double kMinSub = std::numeric_limits<double>::denorm_min();
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SoftDouble, HardCasesGiveTheHostsBits) {
  const double e = DBL_EPSILON;  // 2^-52
  const struct {
    double a, b;
  } cases[] = {
      // Ties, to even both ways, and just off them.
      {1, e / 2},
      {1 + e, e / 2},
      {1, -e / 4},
      {1, e / 2 + e * e},
      {1, -e / 2},
      {0x1p53, 1},
      {0x1p53 + 2, 1},
      {0x1p53, 1.5},
      {-0x1p53, -1},
      {1.5, 0x1p-53 * 3},
      // Cancellation: exact, to zero, to a subnormal.
      {1, -1},
      {-1, 1},
      {1 + e, -1},
      {1, -(1 - e / 2)},
      {DBL_MIN, -DBL_MIN * (1 + e)},
      {DBL_MIN * (1 + e), -DBL_MIN},
      {0x1p-1020, -0x1.fffffffffffffp-1021},
      // Subnormal results and operands, and the way up to the smallest normal.
      {kMinSub, 0.5},
      {kMinSub * 3, 0.5},
      {kMinSub, kMinSub},
      {DBL_MIN, 0.5},
      {DBL_MIN - kMinSub, kMinSub},
      {DBL_MIN, 1 - e / 2},
      {DBL_MIN, 1 - e},
      {0x1p-1074, 0x1p52},
      {kMinSub * 5, 0x1p-3},
      {DBL_MIN * 1.5, 0x1p-52},
      {0x1.8p-1000, 0x1p-74},
      {kMinSub, 0x1p-1},
      {kMinSub * 7, 3},
      {0x1.fffffffffffffp-1022, 0x1.0000000000001p0},
      {kMinSub, 1e300},
      // The largest values and overflow, the rounding that reaches infinity or stops short.
      {DBL_MAX, DBL_MAX},
      {DBL_MAX, 0x1p970},
      {DBL_MAX, 0x1p969},
      {DBL_MAX, 2},
      {DBL_MAX, 0.5},
      {DBL_MAX, -DBL_MAX},
      {0x1p1023, 2},
      {0x1p1023, 1 - e / 2},
      {DBL_MAX, 1 + e},
      {1e308, 10},
      {DBL_MAX, DBL_MIN},
      {DBL_MIN, DBL_MAX},
      {1, DBL_MAX},
      {1, kMinSub},
      // Zeros, infinities, NaNs.
      {0.0, -0.0},
      {-0.0, -0.0},
      {-0.0, 0.0},
      {0.0, 0.0},
      {0.0, 5},
      {-0.0, 5},
      {5, -0.0},
      {kInf, kInf},
      {kInf, -kInf},
      {-kInf, 3},
      {3, kInf},
      {kInf, 0.0},
      {0.0, -kInf},
      {kNaN, 1},
      {1, kNaN},
      {-kNaN, kInf},
      {value(0x7FF0000000000001), 1},
      {1, value(0xFFF4000000000000)},
      // Everyday values: exact and inexact quotients, products that need every bit.
      {1, 3},
      {2, 3},
      {10, 0.1},
      {0.1, 0.2},
      {7, 7},
      {1, 10},
      {1 + e, 1 - e},
      {3, 1 + e},
      {0x1.fffffffffffffp0, 0x1.fffffffffffffp0},
      {0x1.0000000000001p0, 0x1.fffffffffffffp-1},
      {12345.678, -0.000987},
      {-3.7253524, 2.34126354},
      {128, -105.0000001}};
  for (const auto& c : cases) {
    for (const Op op : kBinary) {
      EXPECT_TRUE(same(op, bits(c.a), bits(c.b)));
      EXPECT_TRUE(same(op, bits(c.b), bits(c.a)));
    }
  }
}

TEST(SoftDouble, SquareRootsOfExactSquaresAndOthersGiveTheHostsBits) {
  // Exact squares: integers, fractions, the widest significands whose squares are exact, a
  // subnormal square.
  for (double r : {0.0, 1.0, 2.0, 3.0, 9.0, 12345.0, 67108863.0, 94906265.0, 0.5, 0.75, 1.25e-3,
                   0x1.fffffffp0, 0x1.0000001p-500, 0x1p-537, 0x1p511, 3 * 0x1p-520}) {
    EXPECT_TRUE(same(Op::sqrt, bits(r * r), 0)) << r;
    EXPECT_EQ(value(maths::soft::sqrt(bits(r * r))), r) << r;
  }
  for (double x : {2.0, 0.5, 3.0, 1e-310, kMinSub, DBL_MIN, DBL_MAX, 1 - DBL_EPSILON / 2,
                   1 + DBL_EPSILON, 0x1.fffffffffffffp1, -0.0, -1.0, -kMinSub, kInf, -kInf, kNaN,
                   value(0x7FF0000000000001), 14400.0 + 14400.0 + 12100.0}) {
    EXPECT_TRUE(same(Op::sqrt, bits(x), 0)) << x;
  }
}

// A fixed sequence of 64-bit numbers, the same on every run.
struct Random {
  std::uint64_t state = 0x243F6A8885A308D3ull;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  // A double with a random significand and sign and an exponent field in [lo, hi].
  Bits in_exponents(int lo, int hi) {
    const Bits r = next();
    const Bits e = static_cast<Bits>(lo + static_cast<int>((r >> 52) % (hi - lo + 1)));
    return (r & 0x800FFFFFFFFFFFFFull) | (e << 52);
  }
};

TEST(SoftDouble, MillionsOfRandomOperandsGiveTheHostsBits) {
  Random r;
  constexpr int kRounds = 250000;
  int checked = 0;
  for (int i = 0; i < kRounds; ++i) {
    // Any bits at all (NaNs and infinities among them); exponents close together (where sums
    // cancel and ties come up); the whole normal range; the subnormal range and its edge;
    // near overflow; significands with few bits set, whose results are often exact or ties.
    const Bits pairs[][2] = {
        {r.next(), r.next()},
        {r.in_exponents(1000, 1046), r.in_exponents(1000, 1046)},
        {r.in_exponents(1, 2046), r.in_exponents(1, 2046)},
        {r.in_exponents(0, 60), r.in_exponents(960, 1100)},
        {r.in_exponents(0, 2), r.in_exponents(0, 2)},
        {r.in_exponents(1990, 2046), r.in_exponents(980, 1070)},
        {r.next() & 0xFFFFF00000000000ull, r.next() & 0xFFF000000000FFFFull},
    };
    for (const auto& p : pairs) {
      for (const Op op : kBinary) {
        ASSERT_TRUE(same(op, p[0], p[1]));
        ++checked;
      }
      ASSERT_TRUE(same(Op::sqrt, p[0] & ~(Bits{1} << 63), 0));
      ASSERT_TRUE(same(Op::sqrt, p[1], 0));
      checked += 2;
    }
  }
  EXPECT_EQ(checked, kRounds * 7 * 6);
}

TEST(SoftDouble, ConversionsAreExactAndTruncateAsTheHost) {
  for (std::int32_t v : {0, 1, -1, 2, 3, 7, 255, -256, 65535, 1 << 30, 0x7FFFFFFF, -0x7FFFFFFF,
                         static_cast<std::int32_t>(0x80000000), 16777217, -16777217, 123456789}) {
    EXPECT_EQ(maths::soft::from_int32(v), bits(static_cast<double>(v))) << v;
    EXPECT_EQ(maths::soft::from_uint32(static_cast<std::uint32_t>(v)),
              bits(static_cast<double>(static_cast<std::uint32_t>(v))))
        << v;
  }
  // cvttsd2si is what the host's (int) conversion is; it also defines the out-of-range values.
  const auto truncated = [](double x) { return _mm_cvttsd_si32(_mm_set_sd(x)); };
  for (double x : {0.0,
                   -0.0,
                   0.5,
                   -0.5,
                   0.9999999999999999,
                   -0.9999999999999999,
                   1.0,
                   -1.0,
                   1.5,
                   -2.5,
                   123.999,
                   2147483647.0,
                   2147483647.5,
                   2147483648.0,
                   -2147483648.0,
                   -2147483648.5,
                   -2147483649.0,
                   1e10,
                   -1e10,
                   kMinSub,
                   -kMinSub,
                   kInf,
                   -kInf,
                   kNaN,
                   DBL_MAX,
                   4503599627370497.0}) {
    EXPECT_EQ(maths::soft::to_int32(bits(x)), truncated(x)) << x;
  }
  Random r;
  for (int i = 0; i < 200000; ++i) {
    const Bits b = r.in_exponents(1000, 1056);
    ASSERT_EQ(maths::soft::to_int32(b), truncated(value(b))) << value(b);
    const std::int32_t v = static_cast<std::int32_t>(r.next());
    ASSERT_EQ(maths::soft::from_int32(v), bits(static_cast<double>(v))) << v;
  }
}

TEST(SoftDouble, ComparisonsOrderAsTheHost) {
  const double values[] = {-kInf,       -DBL_MAX, -1e10, -1.5, -1.0,
                           -DBL_MIN,    -kMinSub, -0.0,  0.0,  kMinSub,
                           kMinSub * 2, DBL_MIN,  0.5,   1.0,  1 + DBL_EPSILON,
                           3.0,         DBL_MAX,  kInf,  kNaN, -kNaN};
  for (double a : values) {
    for (double b : values) {
      const int want = std::isnan(a) || std::isnan(b) ? maths::soft::kUnordered
                       : a < b                        ? -1
                       : a > b                        ? 1
                                                      : 0;
      EXPECT_EQ(maths::soft::compare(bits(a), bits(b)), want) << a << " " << b;
    }
  }
  Random r;
  for (int i = 0; i < 200000; ++i) {
    const Bits a = r.next(), b = i % 2 ? r.next() : a ^ (r.next() & 0x1F);
    const double x = value(a), y = value(b);
    const int want = std::isnan(x) || std::isnan(y) ? maths::soft::kUnordered
                     : x < y                        ? -1
                     : x > y                        ? 1
                                                    : 0;
    ASSERT_EQ(maths::soft::compare(a, b), want) << x << " " << y;
  }
}

}  // namespace
