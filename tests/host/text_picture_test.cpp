// The text screen as the video draws it: 9x16 cells in the attribute's colours, the PC's font.
#include <gtest/gtest.h>

#ifdef WITH_VIDEO_CAPTURE

#include <vector>

#include "host/text_ansi.h"
#include "host/video/text_picture.h"

namespace {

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

}  // namespace

#endif
