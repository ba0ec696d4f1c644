// The text screen as the video draws it: 9x16 cells in the attribute's colours, the PC's font.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "assets/cp437.h"
#include "host/text_ansi.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/test_dir.h"
#ifdef WITH_VIDEO_CAPTURE
#include "host/video/text_picture.h"
#endif

namespace {

class TextFontBuild : public test::InFreshDir<> {
 protected:
  // A version 1 font of 256 glyphs of 8x16, glyph g's rows all g, with a Unicode table that
  // gives glyph g the character code page 437 puts at 255 - g, leaving out `missing`.
  std::string reversed_font(int missing) {
    std::string font = {0x36, 0x04, 0x02, 16};
    for (int g = 0; g < 256; ++g) font.append(16, static_cast<char>(g));
    for (int g = 0; g < 256; ++g) {
      const std::string_view utf8 = cp437_to_utf8(static_cast<std::uint8_t>(255 - g));
      std::uint32_t c = static_cast<std::uint8_t>(utf8[0]);
      if (utf8.size() > 1) c &= 0x3F >> (utf8.size() - 1);
      for (std::size_t i = 1; i < utf8.size(); ++i) c = c << 6 | (utf8[i] & 0x3F);
      if (255 - g != missing) font += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
      font += "\xFF\xFF";
    }
    const std::string file = path("font.psf");
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (f != nullptr) {
      std::fwrite(font.data(), 1, font.size(), f);
      std::fclose(f);
    }
    return file;
  }
  test::ShellResult build(const std::string& font) {
    return test::shell(std::string(TEST_BINARY_DIR) + "/tools/textfontbuild " + font + " " +
                       path("font.cpp"));
  }
};

// The builder places each character by the font's Unicode table, and refuses a font that
// lacks one of the 256 or is no console font at all, writing nothing.
TEST_F(TextFontBuild, PlacesTheCharactersByTheFontsTableAndRefusesAFontThatLacksOne) {
  ASSERT_EQ(build(reversed_font(-1)).code, 0);
  const std::string cpp = test::slurp(path("font.cpp"));
  auto row = [&](int code) {
    std::size_t at = cpp.find("= {") + 2;
    for (int i = 0; i <= code; ++i) at = cpp.find("{", at + 1);
    return cpp.substr(at, cpp.find('}', at) - at + 1);
  };
  auto filled = [](int g) {
    std::string r = "{";
    for (int i = 0; i < 16; ++i) r += (i ? ", " : "") + std::to_string(g);
    return r + "}";
  };
  EXPECT_EQ(row('A'), filled(255 - 'A'));
  EXPECT_EQ(row(0xC4), filled(255 - 0xC4));
  EXPECT_EQ(row(0x01), filled(255 - 0x01));
  EXPECT_EQ(row(0xFF), filled(0));

  std::remove(path("font.cpp").c_str());
  const test::ShellResult lacking = build(reversed_font(0x41));
  EXPECT_EQ(lacking.code, 1);
  EXPECT_NE(lacking.output.find("has no glyph for the characters 41h"), std::string::npos)
      << lacking.output;
  const test::ShellResult not_a_font = build(std::string(TEST_SOURCE_DIR) + "/README.md");
  EXPECT_EQ(not_a_font.code, 1);
  EXPECT_NE(not_a_font.output.find("not a PC Screen Font"), std::string::npos) << not_a_font.output;
  EXPECT_FALSE(std::filesystem::exists(path("font.cpp")));
}

#ifdef WITH_VIDEO_CAPTURE

using host::kTextFont;

TEST(TextFont, HoldsThePcsCharactersInCodePage437Order) {
  auto rows_set = [](int c) {
    int n = 0;
    for (int y = 0; y < 16; ++y) n += kTextFont[c][y] != 0;
    return n;
  };
  EXPECT_EQ(rows_set(0x00), 0);  // blank
  EXPECT_EQ(rows_set(0x20), 0);
  EXPECT_EQ(rows_set(0xFF), 0);  // the non-breaking space
  for (int y = 0; y < 16; ++y) {
    EXPECT_EQ(kTextFont[0xDB][y], 0xFF) << y;                 // the full block
    EXPECT_EQ(kTextFont[0xDD][y], 0xF0) << y;                 // the left half
    EXPECT_EQ(kTextFont[0xB3][y], 0x18) << y;                 // the upright line
    EXPECT_EQ(kTextFont[0xB1][y], y % 2 ? 0xAA : 0x55) << y;  // the medium shade
  }
  EXPECT_GT(rows_set('A'), 6);
  EXPECT_NE(std::vector<int>(kTextFont['A'], kTextFont['A'] + 16),
            std::vector<int>(kTextFont['B'], kTextFont['B'] + 16));
  EXPECT_GT(rows_set(0x01), 6);  // the smiling face: the control codes are pictures too
}

TEST(TextPicture, DrawsEachCellInItsAttributesColoursNineDotsWide) {
  std::vector<std::uint8_t> screen(4000, 0);
  auto put = [&](int row, int column, std::uint8_t character, std::uint8_t attribute) {
    screen[2 * (row * 80 + column)] = character;
    screen[2 * (row * 80 + column) + 1] = attribute;
  };
  put(0, 0, 0xDB, 0x1E);    // yellow on blue: the full block
  put(0, 1, 0xC4, 0x07);    // a line-drawing character: its ninth column joins the next
  put(0, 2, 0xB3, 0x07);    // not one of C0h-DFh: its ninth column is the background
  put(1, 0, ' ', 0xCF);     // blink bit set: the background is red, not bright red
  put(24, 79, 0xDB, 0x0F);  // the last cell
  std::vector<std::uint8_t> picture(host::kTextPictureWidth * host::kTextPictureHeight, 0xEE);
  host::draw_text_picture(screen.data(), picture.data());
  auto at = [&](int x, int y) { return picture[y * host::kTextPictureWidth + x]; };

  for (std::uint8_t p : picture) ASSERT_NE(p, 0xEE);  // every dot drawn
  EXPECT_EQ(at(0, 0), 0x3E);                          // yellow, DAC entry 3Eh, in all eight columns
  EXPECT_EQ(at(7, 15), 0x3E);
  EXPECT_EQ(at(8, 0), 0x3E);      // the ninth too: DBh is one of C0h-DFh, so blocks join
  EXPECT_EQ(at(9 + 8, 7), 0x07);  // C4h's line through the ninth column
  EXPECT_EQ(at(9 + 8, 6), 0x00);
  EXPECT_EQ(at(18 + 3, 5), 0x07);  // B3h's line, and its ninth column black
  EXPECT_EQ(at(18 + 8, 5), 0x00);
  EXPECT_EQ(at(4, 16 + 8), 0x04);  // red (4), not the bright red that bit 7 would make
  EXPECT_EQ(at(711, 399), 0x3F);   // white, to the picture's last dot
  EXPECT_EQ(at(719, 399), 0x3F);
  EXPECT_EQ(at(710, 399), 0x00);  // the cell before it: blank on black
  EXPECT_EQ(at(9 * 5, 16 * 5), 0x00);
}

#endif

}  // namespace
