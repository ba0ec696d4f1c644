// The text strip: the line and font tables, the scroll, and the glyphs drawn into the page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "advert/content.h"
#include "assets/strip_font.h"
#include "in_pc.h"
#include "loader/loader.h"
#include "loader/strip.h"
#include "pc/host.h"
#include "vga/vga.h"

namespace {

constexpr int kStripLines = 17;  // the loader's own

// Lines count from 1. Byte 0 of a record is the line's length and its codes follow from byte 1, so
// character i of a line is at index i.
const std::uint8_t* line_record(int line) {
  return DefaultLoaderContent.TextLines + kStripLineBytes * (line - 1);
}

// Turns a glyph into nine groups of four digits, the form used in the table of letters. The code
// must be one the font holds, as the offset is not checked: 'b' starts one glyph's bytes after
// 'a'.
std::string glyph_rows(int code) {
  std::string out;
  const std::uint8_t* g = StripFont.data() + kStripGlyphBytes * (code - kStripFirstCode);
  for (int r = 0; r < kStripGlyphHeight; ++r) {
    if (r) out += ' ';
    for (int k = 0; k < kStripGlyphWidth; ++k) out += g[r * kStripGlyphWidth + k] ? '1' : '0';
  }
  return out;
}

TEST(StripTables, LinesHaveTheirLengthsRolesAndCodes) {
  const int lengths[kStripLines] = {3,  12, 11, 14, 14, 16, 16, 11, 14,
                                    14, 9,  12, 22, 46, 39, 56, 21};
  int total = 0;
  for (int line = 1; line <= kStripLines; ++line) {
    const std::uint8_t* rec = line_record(line);
    // Fatal on a mismatch, because the length decides which bytes below are taken as codes and
    // which as zero padding.
    ASSERT_EQ(rec[0], lengths[line - 1]) << "line " << line;
    total += rec[0];
    for (int i = 1; i <= kStripLineChars; ++i) {
      if (i <= rec[0]) {
        EXPECT_GE(rec[i], 97) << "line " << line << " char " << i;
        EXPECT_LE(rec[i], 136) << "line " << line << " char " << i;
      } else {
        EXPECT_EQ(rec[i], 0) << "line " << line << " padding " << i;
      }
    }
  }
  // The scroll test further down builds its total number of frames on this sum.
  EXPECT_EQ(total, 330);
  // Line 1 is the board's name, the figure's letters.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(line_record(1) + 1), 3), "tuh");
  // Line 2 holds signs only; line 10 one sign fourteen times.
  for (int i = 1; i <= 12; ++i) EXPECT_GE(line_record(2)[i], 123) << i;
  for (int i = 1; i <= 14; ++i) EXPECT_EQ(line_record(10)[i], line_record(10)[1]) << i;
  EXPECT_GE(line_record(10)[1], 123);
}

TEST(StripTables, LetterBitmaps) {
  // One string per letter, rows from top to bottom. The last two rows hold the tails of g, j, p, q
  // and y and are blank in the other letters.
  const char* letters[26] = {
      "0000 0000 0110 1001 1001 1011 0101 0000 0000",
      "1000 1000 1110 1001 1001 1001 0110 0000 0000",
      "0000 0000 0110 1001 1000 1001 0110 0000 0000",
      "0001 0001 0111 1001 1001 1001 0110 0000 0000",
      "0000 0000 0111 1000 1110 1000 0111 0000 0000",
      "0000 0110 1001 1100 1000 1000 1000 0000 0000",
      "0000 0000 0110 1001 1001 1011 0101 0001 0110",
      "1000 1000 1110 1001 1001 1001 1001 0000 0000",
      "0000 0000 0100 0100 0100 0100 0100 0000 0000",
      "0000 0000 0010 0000 0010 0010 0010 1010 0100",
      "1000 1000 1001 1010 1100 1010 1001 0000 0000",
      "0100 0100 0100 0100 0100 0100 0100 0000 0000",
      "0000 0000 1001 1111 1001 1001 1001 0000 0000",
      "0000 0000 1011 1101 1001 1001 1001 0000 0000",
      "0000 0000 0110 1001 1001 1001 0110 0000 0000",
      "0000 0000 0110 1001 1001 1001 1110 1000 1000",
      "0000 0000 0110 1001 1001 1001 0111 0001 0001",
      "0000 0000 0110 1001 1000 1000 1000 0000 0000",
      "0000 0000 0111 1000 1111 0001 1110 0000 0000",
      "0100 0100 1110 0100 0100 0100 0100 0000 0000",
      "0000 0000 1001 1001 1001 1001 0110 0000 0000",
      "0000 0000 1001 1001 1001 1010 0100 0000 0000",
      "0000 0000 1001 1001 1001 1111 1001 0000 0000",
      "0000 0000 1001 0110 0110 0110 1001 0000 0000",
      "0000 0000 1001 1001 1001 1001 0111 0001 0110",
      "0000 0000 0111 0001 0010 0100 0111 0000 0000",
  };
  for (int i = 0; i < 26; ++i) EXPECT_EQ(glyph_rows(97 + i), letters[i]) << char('a' + i);
}

TEST(StripTables, SignsAreDistinctAndEveryOneUsedIsInTheFont) {
  // Only the word gap is blank; the other 13 signs are all different.
  std::vector<std::string> seen;
  for (int code = 123; code <= 136; ++code) {
    const std::string rows = glyph_rows(code);
    const bool blank = rows.find('1') == std::string::npos;
    EXPECT_EQ(blank, code == strip_sign_code(' ')) << code;
    for (const std::string& s : seen) EXPECT_NE(rows, s) << code;
    seen.push_back(rows);
  }
  // Font bytes are flags, not colours; the drawing supplies the colour. The tests that add up
  // bytes to count a glyph's pixels depend on this.
  for (std::uint8_t b : StripFont) EXPECT_LE(b, 1);
}

TEST(StripScroll, StartsOffScreenAndMovesAPixelAFrame) {
  StripScroll s = kStripStart;
  EXPECT_EQ(strip_visible_text(s).view(), "tuh");
  // x runs 320 .. 1 for the first character of line 1, then 5 .. 1 for each further one.
  std::vector<int> xs;
  for (int frame = 0; frame < 320 + 10; ++frame) {
    xs.push_back(s.x);
    advance_strip_scroll(s);
  }
  for (int f = 0; f < 320; ++f) EXPECT_EQ(xs[f], 320 - f) << f;
  // When x has reached 1, the second character stands 5 columns further on, at 6. The next step
  // drops the first character and goes on from x = 5, so the text moves smoothly by one column.
  for (int f = 320; f < 330; ++f) EXPECT_EQ(xs[f], 5 - (f - 320) % 5) << f;
}

TEST(StripScroll, LinesLastTheirFramesAndWrapToLineOne) {
  StripScroll s = kStripStart;
  int frames = 0;
  for (int line = 1; line <= kStripLines; ++line) {
    const int n = line_record(line)[0];
    int lasted = 0;
    while (s.line == line) {
      // The visible text runs from the first character not yet dropped to the end of the line, so
      // it shrinks as the line scrolls out.
      ASSERT_EQ(strip_visible_text(s).length, n - s.first + 1);
      advance_strip_scroll(s);
      ++lasted;
      ++frames;
    }
    EXPECT_EQ(lasted, 319 + 5 * (n - 1) + (line == 1 ? 1 : 0)) << "line " << line;
    EXPECT_EQ(s.first, 1);
    EXPECT_EQ(s.x, 319);
  }
  EXPECT_EQ(s.line, 1);  // after line 17, line 1 again at x = 319
  EXPECT_EQ(strip_visible_text(s).view(), "tuh");
  // 5423 + 1565 + 1 = 6989 frames for one pass through all the lines.
  EXPECT_EQ(frames, 17 * 319 + 5 * (330 - 17) + 1);
}

// Draws text at x into a cleared work page and returns the strip rows' pixels, row by row.
std::vector<std::uint8_t> drawn_strip(const LengthText& text, std::int16_t x) {
  std::vector<std::uint8_t> rows;
  bool outside_clean = true;
  loader_test::run_in_pc([&] {
    // draw_strip_text takes no page and draws into loader.WorkPage, so the page has to be set
    // here. It must be done inside the run, after the globals have been reset and while the
    // emulated heap exists.
    loader.WorkPage = ScreenBuffer{pc::heap_alloc(kPageBytes)};
    vga_clear_page(loader.WorkPage);
    draw_strip_text(text, x);
    for (int y = 0; y < 200; ++y) {
      for (int c = 0; c < 320; ++c) {
        const std::uint8_t v = pc::peek8(loader.WorkPage.addr + y * 320 + c);
        // Rows 191 .. 199 are returned, 9 * 320 bytes, so row 0 of the result is row 191 of the
        // page.
        if (y >= 191) {
          rows.push_back(v);
        } else if (v != 0) {
          outside_clean = false;
        }
      }
    }
  });
  EXPECT_TRUE(outside_clean) << "the strip wrote above row 191";
  return rows;
}

// The glyph of code at columns left+1 .. left+4 of the strip rows, in colour.
void expect_glyph(const std::vector<std::uint8_t>& rows, int code, int left, int colour) {
  const std::uint8_t* g = StripFont.data() + kStripGlyphBytes * (code - kStripFirstCode);
  for (int r = 0; r < 9; ++r) {
    for (int k = 0; k < 4; ++k) {
      // Unset glyph pixels must be 0 as well, so this also detects another glyph drawn over the
      // cell.
      EXPECT_EQ(rows[r * 320 + left + 1 + k], g[r * 4 + k] ? colour : 0)
          << "code " << code << " row " << 191 + r << " column " << left + 1 + k;
    }
  }
}

int lit(const std::vector<std::uint8_t>& rows) {
  int n = 0;
  for (std::uint8_t v : rows) n += v != 0;
  return n;
}

TEST(StripDrawing, FirstGlyphAppearsInTheEighthFrameInColourTwo) {
  // A glyph's place is p = x + 5 and it is drawn up to p = 318. The frames with x = 320 .. 314
  // therefore show nothing, and x = 313 gives the first glyph, in colour 160 - (318 - 160) = 2.
  StripScroll s = kStripStart;
  for (int frame = 0; frame < 7; ++frame) {
    EXPECT_EQ(lit(drawn_strip(strip_visible_text(s), s.x)), 0) << "frame " << frame;
    advance_strip_scroll(s);
  }
  ASSERT_EQ(s.x, 313);
  const std::vector<std::uint8_t> rows = drawn_strip(strip_visible_text(s), s.x);
  expect_glyph(rows, 't', 313, 2);
  int in_glyph = 0;
  for (int r = 0; r < 9; ++r)
    for (int c = 314; c <= 317; ++c) in_glyph += rows[r * 320 + c] != 0;
  // The count inside the glyph's four columns equals the count over the whole strip, so no pixel
  // lies elsewhere.
  EXPECT_EQ(lit(rows), in_glyph);  // nothing else: the 'u' after it is still clipped
}

TEST(StripDrawing, ColourPeaksAtTheCentreAndClipsOnTheRightByWholeGlyphs) {
  const LengthText ab = LengthText::from("ab");
  // p = 160: columns 156..159 in colour 160; the next glyph's p = 165 gives 155.
  auto rows = drawn_strip(ab, 155);
  expect_glyph(rows, 'a', 155, 160);
  // The colour falls by one for each column that p is away from 160, on either side.
  expect_glyph(rows, 'b', 160, 155);
  // p = 6, the leftmost place: colour 6.
  rows = drawn_strip(ab, 1);
  expect_glyph(rows, 'a', 1, 6);
  // Second glyph at p = 318 is drawn; one column further right neither is the second.
  rows = drawn_strip(ab, 308);
  expect_glyph(rows, 'b', 313, 2);
  // Now 'a' has p = 314 and colour 6, while 'b' would have p = 319 and is left out as a whole,
  // although its columns 315 .. 318 are still on the page.
  rows = drawn_strip(ab, 309);
  expect_glyph(rows, 'a', 309, 6);
  for (int r = 0; r < 9; ++r)
    for (int c = 315; c < 320; ++c) EXPECT_EQ(rows[r * 320 + c], 0) << r << "," << c;
}

TEST(StripDrawing, CodesWithoutAGlyphLeaveAnEmptyCell) {
  // 'h' keeps its place after four codes outside 97..136.
  LengthText text;
  // 96 and 137 are the codes just outside the font's range, 0 and 255 the ends of a byte.
  for (std::uint8_t c : {0, 96, 137, 255}) text.chars[text.length++] = c;
  text.chars[text.length++] = 'h';
  const std::vector<std::uint8_t> rows = drawn_strip(text, 100);
  // Each skipped code still takes 5 columns: 100 + 4 * 5 = 120. That makes p = 125, and so colour
  // 125.
  expect_glyph(rows, 'h', 120, 160 - (160 - 125));
  int h_pixels = 0;
  for (int i = 0; i < kStripGlyphBytes; ++i)
    h_pixels += StripFont[kStripGlyphBytes * ('h' - 97) + i];
  EXPECT_EQ(lit(rows), h_pixels);  // the pixels of 'h' alone
  // An empty text must draw nothing.
  EXPECT_EQ(lit(drawn_strip(LengthText{}, 100)), 0);
}

TEST(StripDrawing, SixEmptyFramesBetweenLines) {
  // Follow the scroll through every line change and count the frames with nothing drawn.
  std::vector<int> empty_runs;
  // The whole scroll runs inside one program, since booting the emulated PC for each of several
  // thousand frames is not needed when the page is cleared every time.
  loader_test::run_in_pc([&] {
    loader.WorkPage = ScreenBuffer{pc::heap_alloc(kPageBytes)};
    StripScroll s = kStripStart;
    int run = 0;
    bool seen_text = false;
    while (empty_runs.size() < kStripLines) {
      // Without this, glyphs of earlier frames would remain and no frame would count as empty.
      vga_clear_page(loader.WorkPage);
      draw_strip_text(strip_visible_text(s), s.x);
      bool any = false;
      for (int a = 191 * 320; a < 64000 && !any; ++a) any = pc::peek8(loader.WorkPage.addr + a);
      if (any) {
        // The empty frames before the very first glyph are not a gap between lines: there are
        // seven of them, as the scroll starts at 320, so they are left out through seen_text.
        if (seen_text && run > 0) empty_runs.push_back(run);
        seen_text = true;
        run = 0;
      } else {
        ++run;
      }
      advance_strip_scroll(s);
    }
  });
  for (std::size_t k = 0; k < empty_runs.size(); ++k) {
    EXPECT_EQ(empty_runs[k], 6) << "before line " << (k + 1) % kStripLines + 1;
  }
}

}  // namespace
