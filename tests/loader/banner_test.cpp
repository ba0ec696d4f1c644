// The pipe-code writer and the exit banner, written to the text screen of the emulated PC.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "advert/content.h"
#include "console/console.h"
#include "in_pc.h"
#include "loader/banner.h"
#include "pc/host.h"
#include "vga/vga.h"

namespace {

// Holds a copy of the 80 by 25 text screen, taken after the emulated program has ended, so the
// helpers below read the copy and not live memory. Rows and columns count from 0.
struct Screen {
  std::vector<std::uint8_t> cells;  // 4000 bytes: character, attribute
  int cursor_row = 0, cursor_column = 0;
  std::uint8_t attribute_after = 0;

  // Each cell takes two bytes with the character first, so row 1, column 1 is read from byte 2 *
  // (80 + 1) = 162.
  std::string row_text(int row, int columns = 80) const {
    std::string s;
    for (int c = 0; c < columns; ++c) s += static_cast<char>(cells[2 * (row * 80 + c)]);
    return s;
  }
  int attribute(int row, int column) const { return cells[2 * (row * 80 + column) + 1]; }
};

// A fresh text screen in attribute 07h, then pipe_write of the text.
Screen write_piped(const LengthText& text) {
  Screen screen;
  loader_test::run_in_pc([&] {
    vga_set_text_mode();
    console_attribute = 0x07;
    pipe_write(text);
    // The attribute is taken while the program is still running; the cells and the cursor are read
    // from the emulated memory after the run returns.
    screen.attribute_after = console_attribute;
  });
  const std::uint8_t* text_screen = pc::memory() + pc::kTextScreen;
  screen.cells.assign(text_screen, text_screen + 4000);
  // The position packs the row into the high byte and the column into the low byte: 0x0102 is row
  // 1, column 2.
  screen.cursor_row = pc::cursor_position() >> 8;
  screen.cursor_column = pc::cursor_position() & 0xFF;
  return screen;
}

// The loader's own banner, and its segments: each a colour code and the characters it colours.
const LengthText ExitBanner = content_text(DefaultLoaderContent.ExitBanner);
struct BannerSegment {
  int attribute;
  std::string shown;
};
// Splits the banner independently of pipe_write, so the screen test has something to compare with.
// The text must start with a code, since out.back() needs a segment to exist, and a pipe must be
// followed by two digits.
std::vector<BannerSegment> banner_segments() {
  std::vector<BannerSegment> out;
  const std::string_view text = ExitBanner.view();
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '|') {
      out.push_back({(text[i + 1] - '0') * 10 + (text[i + 2] - '0'), ""});
      i += 3;
    } else {
      out.back().shown += text[i++];
    }
  }
  return out;
}

TEST(ExitBanner, IsNineteenCodedSegments) {
  // 125 is 19 codes of 3 characters plus the 68 characters shown.
  ASSERT_EQ(ExitBanner.length, 125);
  const std::string_view text = ExitBanner.view();
  int shown = 0, codes = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '|') {
      const std::string_view code = text.substr(i + 1, 2);
      EXPECT_TRUE(code == "08" || code == "03" || code == "11" || code == "15") << code;
      ++codes;
      i += 3;
    } else {
      ++shown;
      ++i;
    }
  }
  EXPECT_EQ(codes, 19);
  EXPECT_EQ(shown, 68);
  // The fields have their stated lengths.
  const int lengths[19] = {1, 1, 2, 4, 2, 3, 1, 3, 1, 5, 2, 12, 2, 10, 2, 14, 1, 1, 1};
  const std::vector<BannerSegment> segments = banner_segments();
  // A fatal check, because the loop below indexes 19 segments.
  ASSERT_EQ(segments.size(), 19u);
  for (int k = 0; k < 19; ++k) EXPECT_EQ(segments[k].shown.size(), lengths[k]) << k + 1;
}

TEST(ExitBanner, ShowsOneLineOfSixtyEightCharacters) {
  const Screen s = write_piped(ExitBanner);
  // Expected cells, from the segments.
  int column = 0;
  for (const BannerSegment& seg : banner_segments()) {
    for (char c : seg.shown) {
      // The cast matters for characters above 127: where char is signed, 0xC4 would compare as -60
      // against the cell's 196.
      EXPECT_EQ(s.cells[2 * column], static_cast<std::uint8_t>(c)) << "column " << column + 1;
      EXPECT_EQ(s.attribute(0, column), seg.attribute) << "column " << column + 1;
      ++column;
    }
  }
  ASSERT_EQ(column, 68);
  // Columns 0, 4 and 8 are where the first, fourth and fifth segments start, given lengths 1, 1, 2
  // and 4 before the fifth.
  EXPECT_EQ(s.cells[0], 0xC4);
  EXPECT_EQ(s.cells[2 * 4], 't');
  EXPECT_EQ(s.cells[2 * 8], 0xFA);
  EXPECT_EQ(s.row_text(0).substr(68), std::string(12, ' '));
  EXPECT_EQ(s.row_text(1), std::string(80, ' '));
  EXPECT_EQ(s.cursor_row, 0);
  EXPECT_EQ(s.cursor_column, 68);
  // The attribute of the last code stays in force after the text, as nothing restores the 07h set
  // before it.
  EXPECT_EQ(s.attribute_after, 8);
}

TEST(PipeWrite, Codes) {
  struct Case {
    const char* name;
    std::string text;
    std::string row0;         // the first row's characters, up to the last one written
    std::vector<int> attrs0;  // their attributes
    std::string row1 = {};    // the second row, when the text breaks the line
    int cursor_row, cursor_column;
    int attribute_after;
  };
  // A code's value is ten times the first character's distance from '0' plus the second's,
  // unchecked: |0A gives 0 * 10 + 17 = 17 and |:0 gives 10 * 10 + 0 = 100. Codes cut short by the
  // end of the text come out as plain characters.
  const Case cases[] = {
      {"plain text keeps the attribute", "ab", "ab", {7, 7}, "", 0, 2, 7},
      {"a repeated code changes nothing", "|08a|08b", "ab", {8, 8}, "", 0, 2, 8},
      {"codes set the attribute byte itself", "|31a|03b|15c", "abc", {31, 3, 15}, "", 0, 3, 15},
      {"no test for digits", "|0Aa|:0b", "ab", {17, 100}, "", 0, 2, 100},
      {"|L breaks the line and eats the X", "a|LXb", "a", {7}, "b", 1, 1, 7},
      {"|l too", "a|lXb", "a", {7}, "b", 1, 1, 7},
      {"|L eats the pipe of a code after it", "|L|15", "", {}, "15", 1, 2, 7},
      {"|16 12 writes twelve spaces", "|31|1612x", "            x", std::vector<int>(13, 31), "", 0,
       13, 31},
      {"|16 05 writes five", "|1605x", "     x", std::vector<int>(6, 7), "", 0, 6, 7},
      {"|16 00 writes one", "|1600x", " x", {7, 7}, "", 0, 2, 7},
      {"|16 01 writes one", "|1601x", " x", {7, 7}, "", 0, 2, 7},
      {"|16 never selects attribute 16", "|03|1603x", "   x", {3, 3, 3, 3}, "", 0, 4, 3},
      {"a pipe at the end", "ab|", "ab|", {7, 7, 7}, "", 0, 3, 7},
      {"a code one digit short", "ab|1", "ab|1", {7, 7, 7, 7}, "", 0, 4, 7},
      {"|L cut off", "a|L", "a|L", {7, 7, 7}, "", 0, 3, 7},
      {"a spaces code without its count", "|16", "|16", {7, 7, 7}, "", 0, 3, 7},
      {"a spaces code one digit short", "|08|160", "|160", {8, 8, 8, 8}, "", 0, 4, 8},
      {"an empty text writes nothing", "", "", {}, "", 0, 0, 7},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Screen s = write_piped(LengthText::from(k.text));
    EXPECT_EQ(s.row_text(0, static_cast<int>(k.row0.size())), k.row0);
    for (std::size_t c = 0; c < k.attrs0.size(); ++c)
      EXPECT_EQ(s.attribute(0, c), k.attrs0[c]) << c;
    // The rest of the row must still be blank, which catches a writer that prints too many
    // characters.
    EXPECT_EQ(s.row_text(0).substr(k.row0.size()), std::string(80 - k.row0.size(), ' '));
    EXPECT_EQ(s.row_text(1, static_cast<int>(k.row1.size())), k.row1);
    EXPECT_EQ(s.cursor_row, k.cursor_row);
    EXPECT_EQ(s.cursor_column, k.cursor_column);
    EXPECT_EQ(s.attribute_after, k.attribute_after);
  }
}

TEST(PipeWrite, ReadsNothingPastTheText) {
  // Characters beyond the length that would complete the code must not be taken.
  LengthText t = LengthText::from("ab|1");
  // These complete the cut-off code to |16 with the count 09. A writer that ignored the length
  // would print nine spaces in place of the pipe and the 1.
  t.chars[4] = '6';
  t.chars[5] = '0';
  t.chars[6] = '9';
  const Screen s = write_piped(t);
  EXPECT_EQ(s.row_text(0, 5), "ab|1 ");
  EXPECT_EQ(s.attribute_after, 7);
}

}  // namespace
