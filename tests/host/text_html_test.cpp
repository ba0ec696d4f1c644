// The text screen as the web page shows it: its text is what --text writes, the markup is
// escaped, and each run of an attribute carries the display's colours.
#include "host/text_html.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "assets/cp437.h"

namespace {

std::string text_of(const std::string& html) {
  std::string text = std::regex_replace(html, std::regex("<[^>]*>"), "");
  text = std::regex_replace(text, std::regex("&lt;"), "<");
  text = std::regex_replace(text, std::regex("&gt;"), ">");
  return std::regex_replace(text, std::regex("&amp;"), "&");
}

TEST(TextHtml, TextIsTheScreenAsTextWritesItAndColoursFollowTheAttributes) {
  std::uint8_t screen[4000];
  for (int i = 0; i < 2000; ++i) {
    screen[2 * i] = static_cast<std::uint8_t>(i * 7);  // every byte, markup characters too
    screen[2 * i + 1] = static_cast<std::uint8_t>(i / 3);
  }
  std::array<host::Rgb, 16> colors{};
  for (int i = 0; i < 16; ++i) colors[i] = {static_cast<std::uint8_t>(i), 0x20, 0xF0};
  const std::string html = host::text_screen_html(screen, colors);

  std::string expected;
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) expected += cp437_to_utf8(screen[2 * (row * 80 + col)]);
    expected += '\n';
  }
  EXPECT_EQ(text_of(html), expected);

  // Attribute 0x9C: bright red (colour 12) on blue (1), the blink bit left out.
  EXPECT_NE(html.find("<span style=\"color:#0c20f0;background:#0120f0\">"), std::string::npos);
  const std::regex span("<span");
  const auto spans =
      std::distance(std::sregex_iterator(html.begin(), html.end(), span), std::sregex_iterator());
  // 667 runs of three cells, and a span again at the 16 rows that start within a run.
  EXPECT_EQ(spans, 667 + 16);
}

}  // namespace
