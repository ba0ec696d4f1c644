// The maths library against the C library's long double functions (64-bit mantissas, 11 bits
// more than a double): on the loader's inputs and on dense samples of the ranges the loader
// uses, each result is the double nearest the exact value, to within 1/1024 of an ulp where the
// long double reference cannot tell two doubles apart any better.
#include "maths/maths.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>

namespace {

long double wide(double x) { return x; }

// How far a double lies from the reference, in ulps of the double.
double ulps_off(double got, long double reference) {
  const double ulp = std::nextafter(std::fabs(got), INFINITY) - std::fabs(got);
  return static_cast<double>(std::fabs(static_cast<long double>(got) - reference) / ulp);
}

constexpr double kNearest = 0.5 + 1.0 / 1024;

// A fixed sequence of doubles in [lo, hi), the same on every run.
struct Samples {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  double next(double lo, double hi) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return lo + (hi - lo) * static_cast<double>(state >> 11) * 0x1p-53;
  }
};

TEST(Maths, SineAndCosineOfEveryWholeDegreeAreTheNearestDoubles) {
  for (int d = 0; d <= 360; ++d) {
    double r = static_cast<double>(d) * std::numbers::pi;  // as the loader's angle table
    r = r / 180;
    EXPECT_LE(ulps_off(maths::sin(r), std::sin(wide(r))), kNearest) << d;
    EXPECT_LE(ulps_off(maths::cos(r), std::cos(wide(r))), kNearest) << d;
  }
  // Stored as computed: not 0 where the angle is only near a multiple of pi/2.
  EXPECT_NE(maths::sin(180 * std::numbers::pi / 180), 0.0);
  EXPECT_EQ(maths::sin(0.0), 0.0);
  EXPECT_EQ(maths::cos(0.0), 1.0);
}

TEST(Maths, SineAndCosineAreTheNearestDoublesOverSeveralTurns) {
  Samples s;
  for (int i = 0; i < 100000; ++i) {
    const double x = s.next(-20, 20);
    ASSERT_LE(ulps_off(maths::sin(x), std::sin(wide(x))), kNearest) << x;
    ASSERT_LE(ulps_off(maths::cos(x), std::cos(wide(x))), kNearest) << x;
  }
}

TEST(Maths, LogarithmAndExponentialAreTheNearestDoublesWhereTheHighlightUsesThem) {
  // The highlight is exp(20 log s) for a cosine s in (0, 1].
  Samples s;
  for (int i = 0; i < 100000; ++i) {
    const double c = s.next(0x1p-30, 1);
    ASSERT_LE(ulps_off(maths::log(c), std::log(wide(c))), kNearest) << c;
    const double y = s.next(-700, 0);
    ASSERT_LE(ulps_off(maths::exp(y), std::exp(wide(y))), kNearest) << y;
    const double z = s.next(-1, 1);
    ASSERT_LE(ulps_off(maths::exp(z), std::exp(wide(z))), kNearest) << z;
  }
  EXPECT_EQ(maths::log(1.0), 0.0);
  EXPECT_EQ(maths::exp(0.0), 1.0);
  EXPECT_EQ(maths::log(0.0), -INFINITY);
  EXPECT_EQ(maths::exp(-800.0), 0.0);
}

TEST(Maths, SineAndCosineNearMultiplesOfHalfPiAndFarOutAreTheNearestDoubles) {
  // The doubles nearest k pi/2 and their neighbours, where x - k pi/2 cancels to a few bits of
  // x, up to k = 2^20; then anywhere in the domain.
  const long double half_pi = std::numbers::pi_v<long double> / 2;
  for (long k = 1; k <= (1L << 20); k += 1 + k / 64) {
    const double nearest = static_cast<double>(k * half_pi);
    for (double x : {nearest, std::nextafter(nearest, 0.0), std::nextafter(nearest, 1e10)}) {
      ASSERT_LE(ulps_off(maths::sin(x), std::sin(wide(x))), kNearest) << x;
      ASSERT_LE(ulps_off(maths::cos(x), std::cos(wide(x))), kNearest) << x;
      ASSERT_LE(ulps_off(maths::sin(-x), std::sin(-wide(x))), kNearest) << -x;
    }
  }
  Samples s;
  for (int i = 0; i < 100000; ++i) {
    const double x = s.next(-2.1e9, 2.1e9);
    ASSERT_LE(ulps_off(maths::sin(x), std::sin(wide(x))), kNearest) << x;
    ASSERT_LE(ulps_off(maths::cos(x), std::cos(wide(x))), kNearest) << x;
  }
}

TEST(Maths, ExponentialAndLogarithmAreTheNearestDoublesOverTheirWholeRanges) {
  Samples s;
  for (int i = 0; i < 100000; ++i) {
    // Subnormal results included: e^x for x below -708.4.
    const double x = s.next(-745.1, 709.78);
    ASSERT_LE(ulps_off(maths::exp(x), std::exp(wide(x))), kNearest) << x;
    // Any positive double, subnormals included: a random exponent and significand.
    std::uint64_t bits = static_cast<std::uint64_t>(s.next(0, 0x1p63)) & 0x7FEFFFFFFFFFFFFFull;
    double y;
    std::memcpy(&y, &bits, sizeof y);
    if (y == 0) continue;
    ASSERT_LE(ulps_off(maths::log(y), std::log(wide(y))), kNearest) << y;
    // Near 1, where log x is small and every bit of it counts.
    const double z = 1 + s.next(-0x1p-20, 0x1p-20);
    ASSERT_LE(ulps_off(maths::log(z), std::log(wide(z))), kNearest) << z;
  }
}

TEST(Maths, SpecialValuesAreThoseOfTheCLibrary) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double tiny = std::numeric_limits<double>::denorm_min();
  const auto same = [](double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
  };
  const struct {
    double (*f)(double);
    double x, want;
  } cases[] = {
      {maths::sin, 0.0, 0.0},
      {maths::sin, -0.0, -0.0},
      {maths::sin, tiny, tiny},
      {maths::sin, -1e-300, -1e-300},
      {maths::sin, inf, nan},
      {maths::sin, -inf, nan},
      {maths::sin, nan, nan},
      {maths::sin, 0x1p31, nan},
      {maths::cos, 0.0, 1.0},
      {maths::cos, -0.0, 1.0},
      {maths::cos, 1e-300, 1.0},
      {maths::cos, inf, nan},
      {maths::cos, nan, nan},
      {maths::exp, 0.0, 1.0},
      {maths::exp, -0.0, 1.0},
      {maths::exp, 1e-300, 1.0},
      {maths::exp, -1e-300, 1.0},
      {maths::exp, inf, inf},
      {maths::exp, -inf, 0.0},
      {maths::exp, nan, nan},
      {maths::exp, 709.79, inf},
      {maths::exp, -746.0, 0.0},
      {maths::exp, 1.0, std::exp(1.0)},
      {maths::log, 1.0, 0.0},
      {maths::log, 0.0, -inf},
      {maths::log, -0.0, -inf},
      {maths::log, -1.0, nan},
      {maths::log, -inf, nan},
      {maths::log, inf, inf},
      {maths::log, nan, nan},
      {maths::log, 2.0, std::numbers::ln2},
  };
  for (const auto& c : cases) EXPECT_TRUE(same(c.f(c.x), c.want)) << c.x << " " << c.f(c.x);
  // The ends of the ranges: the largest finite exponential, the smallest subnormal one, the
  // logarithms of the largest and the smallest double.
  EXPECT_LE(ulps_off(maths::exp(709.78), std::exp(wide(709.78))), kNearest);
  EXPECT_EQ(maths::exp(-745.13), tiny);
  EXPECT_LE(ulps_off(maths::log(DBL_MAX), std::log(wide(DBL_MAX))), kNearest);
  EXPECT_LE(ulps_off(maths::log(tiny), std::log(wide(tiny))), kNearest);
}

TEST(Maths, RoundTakesHalvesAwayFromZero) {
  for (double x : {0.5, 1.5, 2.5, -0.5, -2.5, 0.49999999999999994, -0.49999999999999994, 3.0, -7.25,
                   4503599627370495.5, 0x1p60, 1e-300}) {
    EXPECT_EQ(maths::round(x), std::round(x)) << x;
  }
  EXPECT_TRUE(std::signbit(maths::round(-0.0)));
  EXPECT_TRUE(std::signbit(maths::round(-0.25)));
  Samples s;
  for (int i = 0; i < 100000; ++i) {
    const double x = s.next(-300, 300);
    ASSERT_EQ(maths::round(x), std::round(x)) << x;
  }
}

}  // namespace
