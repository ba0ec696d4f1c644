// The console's decimal numbers, which the DOS programs' texts are made of.
#include "console/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(Decimal, DigitsRightAlignedInTheWidthAndNeverMoreThanTwenty) {
  struct Case {
    std::uint64_t n;
    int width;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, "0"},
      {7, 3, "  7"},
      {1000, 2, "1000"},
      {4294967296ull, 0, "4294967296"},
      {18446744073709551615ull, 0, "18446744073709551615"},
      {42, 25, "                  42"},  // the width stops at kDecimalChars
  };
  for (const Case& c : cases) {
    char out[kDecimalChars + 1] = {};
    const int length = decimal_text(c.n, out, c.width);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(length)), c.text) << c.n;
    EXPECT_EQ(out[kDecimalChars], 0) << "wrote past kDecimalChars";
  }
}

}  // namespace
