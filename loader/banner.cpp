// The pipe-code writer: '|' and two digits set the text attribute, "|L" breaks the line,
// "|16" and two digits writes spaces; every other character is written as it stands.
#include "loader/banner.h"

#include "console/console.h"

namespace {

constexpr std::uint8_t kPipe = '|';
constexpr std::uint8_t kSpacesCode = 16;

void write_rest(const LengthText& text, int from) {
  for (int i = from; i <= text.length; ++i) console_write(text.at(i));
}

}  // namespace

void pipe_write(const LengthText& source) {
  const LengthText text = source;  // the writer works on its own copy
  const int n = text.length;
  std::uint8_t last_set = 255;  // no two-digit code gives 255
  int i = 1;
  while (i <= n) {
    const std::uint8_t c = text.at(i);
    if (c != kPipe) {
      console_write(c);
      ++i;
      continue;
    }
    // A code cut off by the end of the text is written as text.
    if (i + 2 > n) {
      write_rest(text, i);
      return;
    }
    const std::uint8_t a = text.at(i + 1);
    const std::uint8_t b = text.at(i + 2);
    if (a == 'L' || a == 'l') {
      console_new_line();  // b is taken with the code and not shown
      i += 3;
      continue;
    }
    // No test for digits: any character counts as its code minus 48.
    const auto v = static_cast<std::uint8_t>((a - 48) * 10 + (b - 48));
    if (v == kSpacesCode) {
      if (i + 4 > n) {
        write_rest(text, i);
        return;
      }
      const auto w = static_cast<std::int16_t>((text.at(i + 3) - 48) * 10 + (text.at(i + 4) - 48));
      for (int k = 0; k < (w <= 1 ? 1 : w); ++k) console_write(' ');
      i += 5;
      continue;
    }
    if (v != last_set) {
      console_attribute = v;
      last_set = v;
    }
    i += 3;
  }
}
