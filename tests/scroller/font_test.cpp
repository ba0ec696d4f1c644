// The embedded FontBlock and FontPalette as fontbuild makes them, and the glyph loader over the
// embedded block and over small blocks built here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "assets/font_data.h"
#include "pc/pc.h"
#include "scroller/font.h"
#include "tests/scroller/scroller_support.h"

namespace {

using scroller_test::run_in_pc;

// Codes in the order the records lie in the block, which is also ascending. The first test
// compares the whole string, so reordering records fails as surely as losing one. The space is not
// among them: the loader supplies that glyph itself.
const std::string kCodes = "!'*,-./0123456789:ABCDEFGHIJKLMNOPQRSTUVWXYZ[]";

// The shade order of the glyph colours: 1 lightest, 14, then 31 darkest.
int shade_rank(std::uint8_t index) { return index == 31 ? 14 : index - 1; }

// The expected size follows from the layout: a 20-byte header, then 46 records of 3 + 15 * 35 =
// 528 bytes, so 20 + 46 * 528 = 24308.
TEST(FontBlock, FortySixRecordsOf15x35WithTheListedCodesFillTheBlockExactly) {
  ASSERT_EQ(kFontBlockBytes, 24308);
  std::uint32_t p = 20;
  std::string codes;
  while (p < kFontBlockBytes) {
    // Stops the test before a cut-off record header could be read past the block.
    ASSERT_LE(p + 3, kFontBlockBytes);
    codes += static_cast<char>(FontData.block[p]);
    EXPECT_EQ(FontData.block[p + 1], 15) << FontData.block[p];
    EXPECT_EQ(FontData.block[p + 2], 35) << FontData.block[p];
    // The step uses the record's own sizes, so one wrong width or height puts every later header
    // out of place.
    p += 3 + FontData.block[p + 1] * FontData.block[p + 2];
  }
  EXPECT_EQ(p, kFontBlockBytes);  // the last record ends on the block's last byte
  EXPECT_EQ(codes, kCodes);
}

TEST(FontBlock, GlyphsAreShadedLettersThatFillTheCellAndAreLitFromTheLeft) {
  for (const auto& [code, record] : scroller_test::embedded_glyphs()) {
    SCOPED_TRACE(std::string(1, static_cast<char>(code)));
    // A plain reference for the lambda: clang 14 cannot capture a structured binding.
    const scroller_test::GlyphRecord& g = record;
    auto at = [&](int x, int y) { return g.pixels[y * 15 + x]; };
    int ink = 0, lit_edge = 0, lit_sum = 0, dark_edge = 0, dark_sum = 0, top = 0, bottom = 0;
    for (int y = 0; y < 35; ++y) {
      for (int x = 0; x < 15; ++x) {
        const std::uint8_t v = at(x, y);
        // Also keeps shade_rank meaningful: it maps 1 to 14 onto 0 to 13 and 31 onto 14, and has
        // no sensible answer for other values.
        ASSERT_TRUE(v == 0 || (v >= 1 && v <= 14) || v == 31) << int(v);
        if (!v) continue;
        ++ink;
        top += y == 0;
        bottom += y == 34;
        // Cells with background to their left face the light; to their right, away from it.
        if (x == 0 || !at(x - 1, y)) ++lit_edge, lit_sum += shade_rank(v);
        // The test for x == 14 must come first, because at(15, y) would read the next row's first
        // pixel, or past the glyph on the last row. A stroke one pixel wide counts as both a lit
        // and a dark edge.
        if (x == 14 || !at(x + 1, y)) ++dark_edge, dark_sum += shade_rank(v);
      }
    }
    ASSERT_GE(ink, 20);
    // The comparison below multiplies by this count, which keeps its direction only for a positive
    // number.
    ASSERT_GT(lit_edge, 0);
    // This is lit_sum / lit_edge + 2 < dark_sum / dark_edge multiplied out to stay in integers.
    // With 10 edges each and sums of 30 and 60, the averages are 3 and 6, and 300 + 200 < 600
    // holds.
    EXPECT_LT(lit_sum * dark_edge + 2 * lit_edge * dark_edge, dark_sum * lit_edge)
        << "left edges at least two shades lighter than right edges on average";
    // Punctuation is exempt, since marks such as the comma or the dash need not span the cell.
    if (std::isalnum(code)) {
      EXPECT_GT(top, 0) << "capitals and digits reach the top row";
      EXPECT_GT(bottom, 0) << "and the bottom row";
    }
  }
}

TEST(FontPalette, GivenEntriesAndTheRestWithinDacLevels) {
  const std::uint8_t* p = FontData.palette.rgb;
  // Each row is a palette index followed by its red, green and blue levels.
  const int given[][4] = {{0, 0, 0, 0},     {1, 60, 60, 60},  {2, 56, 56, 60},  {3, 52, 56, 60},
                          {4, 52, 52, 60},  {5, 48, 52, 60},  {6, 48, 48, 60},  {7, 44, 48, 60},
                          {8, 40, 44, 56},  {9, 36, 40, 52},  {10, 32, 36, 48}, {11, 28, 32, 44},
                          {12, 24, 28, 40}, {13, 20, 24, 36}, {14, 16, 20, 32}, {15, 63, 63, 63},
                          {31, 12, 16, 28}, {32, 63, 51, 51}, {100, 39, 63, 3}, {226, 27, 27, 51},
                          {255, 63, 0, 0}};
  for (const auto& e : given) {
    SCOPED_TRACE(e[0]);
    EXPECT_EQ(p[3 * e[0]], e[1]);
    EXPECT_EQ(p[3 * e[0] + 1], e[2]);
    EXPECT_EQ(p[3 * e[0] + 2], e[3]);
  }
  // A ramp of greys in steps of 2, from 33 at entry 16 to 61 at entry 30.
  for (int i = 16; i <= 30; ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(p[3 * i + c], 33 + 2 * (i - 16)) << i;
  }
  for (int i = 242; i <= 247; ++i) {
    EXPECT_TRUE(p[3 * i] == p[3 * i + 1] && p[3 * i] == p[3 * i + 2]) << "grey at " << i;
    if (i > 242) {
      EXPECT_GT(p[3 * i], p[3 * (i - 1)]) << "rising at " << i;
    }
  }
  // The DAC takes 6 bits a colour, so 63 is the highest level in any of the 256 * 3 bytes.
  EXPECT_TRUE(std::all_of(p, p + 768, [](std::uint8_t v) { return v <= 63; }));
}

// The 46 stored records plus the blank space made by the loader give 47. The table and the pixels
// are read after run_in_pc returns, so both have to outlast the run.
TEST(GlyphFont, EmbeddedBlockGivesFortySevenGlyphsAndABlankSpace) {
  std::uint32_t before = 0, after = 0;
  run_in_pc([&] {
    before = pc::heap_free_bytes();
    load_glyph_font();
    after = pc::heap_free_bytes();
  });
  const auto glyphs = scroller_test::embedded_glyphs();
  int present = 0;
  for (int code = 32; code <= 93; ++code) {
    const GlyphEntry& e = *glyph_entry(static_cast<std::uint8_t>(code));
    SCOPED_TRACE(code);
    // Codes inside the table's range but without a record, such as the double quote, must stay
    // absent.
    const bool expected = code == ' ' || glyphs.count(static_cast<std::uint8_t>(code));
    ASSERT_EQ(e.present, expected ? 1 : 0);
    if (!expected) continue;
    ++present;
    ASSERT_EQ(e.width, 15);
    ASSERT_EQ(e.height, 35);
    const std::uint8_t* pixels = pc::memory() + e.pixels;
    const std::vector<std::uint8_t> held(pixels, pixels + 525);
    if (code == ' ') {
      EXPECT_EQ(held, std::vector<std::uint8_t>(525, 0));
    } else {
      EXPECT_EQ(held, glyphs.at(static_cast<std::uint8_t>(code)).pixels);
    }
  }
  EXPECT_EQ(present, 47);
  EXPECT_EQ(before - after, 47u * 528);  // 525 bytes a glyph, in 8-byte heap units
}

// Both halves matter: the heap must return to its starting level, and no entry may still claim a
// glyph whose pixels were released.
TEST(GlyphFont, FreeEmptiesTheTableAndReturnsTheHeap) {
  std::uint32_t before = 0, after = 0;
  run_in_pc([&] {
    before = pc::heap_free_bytes();
    load_glyph_font();
    free_glyph_font();
    after = pc::heap_free_bytes();
  });
  EXPECT_EQ(after, before);
  for (int code = 32; code <= 93; ++code) {
    EXPECT_EQ(glyph_entry(static_cast<std::uint8_t>(code))->present, 0) << code;
  }
}

// Blocks built here: a header of 20 bytes, then records.
struct Rec {
  // Every pixel of a record has the same fill value, so one number is enough to check a loaded
  // glyph.
  int code, width, height, fill;
};
std::vector<std::uint8_t> block_of(const std::vector<Rec>& records) {
  std::vector<std::uint8_t> b(20, 0xEE);
  for (const Rec& r : records) {
    b.push_back(static_cast<std::uint8_t>(r.code));
    b.push_back(static_cast<std::uint8_t>(r.width));
    b.push_back(static_cast<std::uint8_t>(r.height));
    b.insert(b.end(), static_cast<std::size_t>(r.width * r.height),
             static_cast<std::uint8_t>(r.fill));
  }
  return b;
}

struct Expect {
  int code, width, height, fill;  // fill -1: absent
};

struct BlockCase {
  const char* name;
  std::vector<std::uint8_t> block;
  std::vector<Expect> entries;  // every code not named is absent
  // Each glyph is rounded up to 8-byte units on its own before adding, so 4x5 and 3x2 take 24 + 8,
  // not 32 for a joint 26 bytes.
  std::uint32_t heap_bytes;     // taken by the load
};

std::vector<BlockCase> block_cases() {
  std::vector<BlockCase> cases;
  cases.push_back({"own space glyph is kept",
                   block_of({{'A', 4, 5, 9}, {' ', 3, 2, 7}}),
                   {{'A', 4, 5, 9}, {' ', 3, 2, 7}},
                   24 + 8});
  // The blank has pixels of its own: 20 bytes round up to 24, taken twice.
  cases.push_back({"no space: a blank of A's size",
                   block_of({{'A', 4, 5, 9}}),
                   {{'A', 4, 5, 9}, {' ', 4, 5, 0}},
                   48});
  // Skipped records must still be stepped over by their full size, or the bracket at the end would
  // not be found. The three glyphs kept, blank included, take 8 bytes each.
  cases.push_back(
      {"codes outside 32..93 are skipped",
       block_of({{31, 2, 2, 1}, {'A', 1, 1, 2}, {94, 2, 2, 3}, {200, 1, 1, 4}, {']', 1, 2, 5}}),
       {{'A', 1, 1, 2}, {']', 1, 2, 5}, {' ', 1, 1, 0}},
       24});
  {
    auto b = block_of({{'A', 2, 2, 6}, {'B', 4, 4, 8}});
    // B now has 15 of its 16 pixels. The whole record is dropped, while A before it stays loaded.
    b.resize(b.size() - 1);  // the last record's pixels run past the end
    cases.push_back({"pixels past the end", b, {{'A', 2, 2, 6}, {' ', 2, 2, 0}}, 16});
  }
  {
    auto b = block_of({{'A', 2, 2, 6}});
    b.push_back('B');
    b.push_back(3);  // a record header cut off
    cases.push_back({"header past the end", b, {{'A', 2, 2, 6}, {' ', 2, 2, 0}}, 16});
  }
  // The blank takes its size from A, so without A it is present but 0x0.
  cases.push_back({"neither space nor A: an empty blank, no heap",
                   block_of({{'Z', 2, 3, 1}}),
                   {{'Z', 2, 3, 1}, {' ', 0, 0, 0}},
                   8});
  cases.push_back(
      {"shorter than its header", std::vector<std::uint8_t>(7, 'A'), {{' ', 0, 0, 0}}, 0});
  return cases;
}

TEST(GlyphFont, OtherBlocks) {
  for (const BlockCase& c : block_cases()) {
    SCOPED_TRACE(c.name);
    std::uint32_t taken = 0, returned = 0;
    const int code = run_in_pc([&] {
      const std::uint32_t start = pc::heap_free_bytes();
      load_glyph_block(c.block.data(), static_cast<std::uint32_t>(c.block.size()));
      taken = start - pc::heap_free_bytes();
      // Freeing clears the present flags, so the loaded table is saved first and put back for the
      // checks after the run. Those checks also read the pixels through the old addresses, which
      // works only while freed heap bytes keep their contents.
      std::vector<GlyphEntry> loaded(glyph_table.entries, std::end(glyph_table.entries));
      free_glyph_font();
      // start - taken is the free space after the load, so this is what freeing gave back: with
      // 1000 at the start and 48 taken, 1000 - 952 = 48.
      returned = pc::heap_free_bytes() - (start - taken);
      std::copy(loaded.begin(), loaded.end(), glyph_table.entries);  // for the checks below
    });
    ASSERT_EQ(code, 0);  // loading and freeing never stops the program
    EXPECT_EQ(taken, c.heap_bytes);
    EXPECT_EQ(returned, taken);
    for (int code_point = 32; code_point <= 93; ++code_point) {
      const GlyphEntry& e = *glyph_entry(static_cast<std::uint8_t>(code_point));
      const auto it = std::find_if(c.entries.begin(), c.entries.end(),
                                   [&](const Expect& x) { return x.code == code_point; });
      SCOPED_TRACE(code_point);
      if (it == c.entries.end()) {
        EXPECT_EQ(e.present, 0);
        continue;
      }
      ASSERT_EQ(e.present, 1);
      EXPECT_EQ(e.width, it->width);
      EXPECT_EQ(e.height, it->height);
      const std::uint8_t* pixels = pc::memory() + e.pixels;
      // For the 0x0 blank this is an empty vector, which equals the empty expected one.
      const std::vector<std::uint8_t> held(pixels, pixels + e.width * e.height);
      EXPECT_EQ(held,
                std::vector<std::uint8_t>(e.width * e.height, static_cast<std::uint8_t>(it->fill)));
    }
  }
}

// The table runs from code 32 to 93 and is indexed by code - 32, giving 62 entries with 61 as the
// last index. Callers must expect a null pointer just outside it.
TEST(GlyphFont, CodesOutsideTheTableHaveNoEntry) {
  EXPECT_EQ(glyph_entry(31), nullptr);
  EXPECT_EQ(glyph_entry(94), nullptr);
  EXPECT_EQ(glyph_entry(32), &glyph_table.entries[0]);
  EXPECT_EQ(glyph_entry(93), &glyph_table.entries[61]);
}

}  // namespace
