// The scroll band over a small glyph table built here: the shift, the column walk through the
// message, the feeds and the copy to the screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "scroller/band.h"
#include "scroller/font.h"
#include "scroller/scroller.h"
#include "tests/scroller/scroller_support.h"

namespace {

using scroller_test::run_in_pc;

constexpr pc::Addr kGlyphArea = 0x20000;  // where the fake glyphs' pixels lie in PC memory
constexpr std::uint8_t kUntouched = 0xEE;

// A glyph whose pixel at (r, c) is base + 10r + c, so every byte tells where it came from.
void fake_glyph(char code, std::uint8_t width, std::uint8_t height, std::uint8_t base) {
  static pc::Addr next = kGlyphArea;
  GlyphEntry& e = *glyph_entry(static_cast<std::uint8_t>(code));
  e = GlyphEntry{next, width, height, 1};
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      pc::poke8(next + r * width + c, static_cast<std::uint8_t>(base + 10 * r + c));
  next += width * height;
}

TEST(Band, ShiftIsOneBlockMoveOfTheWholeBand) {
  std::vector<std::uint8_t> before(kBandBytes);
  for (std::size_t i = 0; i < before.size(); ++i) before[i] = static_cast<std::uint8_t>(i * 7 + 1);
  band_reset_globals();
  std::memcpy(band.ScrollBand, before.data(), kBandBytes);
  band_shift();
  for (std::size_t i = 0; i + 3 < kBandBytes; ++i)
    ASSERT_EQ(band.ScrollBand[i], before[i + 3]) << i;
  for (std::size_t i = kBandBytes - 3; i < kBandBytes; ++i) EXPECT_EQ(band.ScrollBand[i], 0);
  // Row 1's first three pixels are now the end of row 0.
  EXPECT_EQ(band.ScrollBand[317], before[320]);
  EXPECT_EQ(band.ScrollBand[319], before[322]);
}

// One step of the walk: what band_advance left and what band_feed_column wrote.
struct Step {
  int index, column;
  std::vector<int> written;  // band column x, rows 0 to 5; -1 untouched
};

TEST(Band, ColumnWalkThroughTheMessageAndWhatEachFeedWrites) {
  // 'A' 3 wide and 4 high, 'B' 2x2, the space has no glyph.
  std::vector<Step> steps;
  run_in_pc([&] {
    fake_glyph('A', 3, 4, 100);
    fake_glyph('B', 2, 2, 50);
    scroller.ScrollMessage = LengthText::from("AB A");
    std::memset(band.ScrollBand, kUntouched, kBandBytes);
    band.scroll = {1, 1};
    for (std::uint16_t x = 0; x < 14; ++x) {
      band_advance();
      const std::uint8_t code = scroller.ScrollMessage.at(band.scroll.message_index);
      band_feed_column(code, band.scroll.column, x);
      Step s{band.scroll.message_index, band.scroll.column, {}};
      for (int r = 0; r < 6; ++r) {
        const std::uint8_t v = band.ScrollBand[r * kBandColumns + x];
        s.written.push_back(v == kUntouched ? -1 : v);
      }
      steps.push_back(s);
    }
  });
  const int S = kSeparatorColour, u = -1;
  const std::vector<Step> expected = {
      {1, 2, {101, 111, 121, 131, u, u}},  // the first column fed is column 2 of character 1
      {1, 3, {102, 112, 122, 132, u, u}},
      {1, 4, {S, S, S, S, u, u}},  // separator: width + 1
      {2, 1, {50, 60, u, u, u, u}},
      {2, 2, {51, 61, u, u, u, u}},
      {2, 3, {S, S, u, u, u, u}},
      {3, 1, {u, u, u, u, u, u}},  // no glyph: one column step, nothing written
      {4, 1, {100, 110, 120, 130, u, u}},
      {4, 2, {101, 111, 121, 131, u, u}},
      {4, 3, {102, 112, 122, 132, u, u}},
      {4, 4, {S, S, S, S, u, u}},
      {1, 1, {100, 110, 120, 130, u, u}},  // after the last character, the first again
      {1, 2, {101, 111, 121, 131, u, u}},
      {1, 3, {102, 112, 122, 132, u, u}},
  };
  ASSERT_EQ(steps.size(), expected.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    EXPECT_EQ(steps[i].index, expected[i].index);
    EXPECT_EQ(steps[i].column, expected[i].column);
    EXPECT_EQ(steps[i].written, expected[i].written);
  }
}

TEST(Band, FeedWritesOnlyItsColumnAndNeverPastTheBand) {
  std::vector<std::uint8_t> after;
  ScrollState scroll_after{};
  run_in_pc([&] {
    fake_glyph('T', 1, 70, 0);  // taller than the band
    std::memset(band.ScrollBand, kUntouched, kBandBytes);
    band.scroll = {9, 7};
    band_feed_column('T', 1, 319);
    band_feed_column('T', 2, 318);  // its separator
    after.assign(band.ScrollBand, band.ScrollBand + kBandBytes);
    scroll_after = band.scroll;
  });
  for (int r = 0; r < kBandRows; ++r) {
    for (int x = 0; x < kBandColumns; ++x) {
      const std::uint8_t v = after[r * kBandColumns + x];
      if (x == 319) {
        ASSERT_EQ(v, static_cast<std::uint8_t>(10 * r)) << r;
      } else if (x == 318) {
        ASSERT_EQ(v, kSeparatorColour) << r;
      } else {
        ASSERT_EQ(v, kUntouched) << r << "," << x;
      }
    }
  }
  EXPECT_EQ(scroll_after.column, 9);
  EXPECT_EQ(scroll_after.message_index, 7);
}

TEST(Band, ShowWritesScreenRows70To129AndNothingElse) {
  std::vector<std::uint8_t> page;
  run_in_pc([&] {
    pc::fill(pc::kVgaPage, 0x55, 65536);
    for (int i = 0; i < kBandBytes; ++i) band.ScrollBand[i] = static_cast<std::uint8_t>(i % 251);
    band_show();
    page.assign(pc::memory() + pc::kVgaPage, pc::memory() + pc::kVgaPage + 65536);
  });
  for (std::size_t i = 0; i < page.size(); ++i) {
    const bool in_band = i >= 70 * 320 && i < 130 * 320;
    ASSERT_EQ(page[i], in_band ? (i - 70 * 320) % 251 : 0x55) << i;
  }
}

}  // namespace
