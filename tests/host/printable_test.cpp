// Names and texts in messages: what a terminal would act on or reorder comes out as an escape,
// everything else as it is; and counts with their nouns.
#include "host/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Printable, EscapesWhatATerminalWouldActOnAndKeepsTheRest) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"tune.rad", "tune.rad"},
      {"caf\xc3\xa9 \xe2\x94\x80\xe2\x94\x80 \xf0\x9f\x8e\xb5",
       "caf\xc3\xa9 \xe2\x94\x80\xe2\x94\x80 \xf0\x9f\x8e\xb5"},
      {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
      {"\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m"},
      {std::string("nul\0here", 8), "nul\\x00here"},
      {"del\x7f", "del\\x7F"},
      {"C:\\tunes", "C:\\\\tunes"},
      {"\xc2\x9b"
       "31m",
       "\\u009B31m"},  // C1's CSI
      {"abc\xe2\x80\xae"
       "dar.exe",
       "abc\\u202Edar.exe"},  // right-to-left override
      {"\xe2\x81\xa6x\xe2\x81\xa9 \xe2\x80\xa8", "\\u2066x\\u2069 \\u2028"},
      {"\xff\xfe", "\\xFF\\xFE"},                    // not UTF-8
      {"\xc0\xaf", "\\xC0\\xAF"},                    // an overlong '/'
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"cut \xe2\x94", "cut \\xE2\\x94"},            // a sequence cut short
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(host::printable(c.text), c.shown) << c.shown;
}

TEST(Printable, CountsTakeTheirNounInTheSingularOnlyForOne) {
  EXPECT_EQ(host::counted(0, "byte"), "0 bytes");
  EXPECT_EQ(host::counted(1, "byte"), "1 byte");
  EXPECT_EQ(host::counted(2, "command"), "2 commands");
}

}  // namespace
