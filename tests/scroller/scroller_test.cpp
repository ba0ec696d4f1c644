// The scroller run whole on the emulated PC, in-process: the sweep, the frames of the scroll as
// the display showed them, the exit text and the palette it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "advert/content.h"
#include "assets/font_data.h"
#include "pc/host.h"
#include "pc/pc.h"
#include "scroller/band.h"
#include "scroller/font.h"
#include "scroller/scroller.h"
#include "tests/scroller/scroller_support.h"
#include "tests/support/pc_test_host.h"

namespace {

constexpr std::uint8_t kBlue[3] = {0, 0, 63};
const int kSweepRows[12] = {25, 30, 35, 40, 45, 50, 130, 135, 140, 145, 150, 155};
bool grows_from_right(int row) { return row == 30 || row == 45 || row == 135 || row == 150; }

struct Colour {
  int r, g, b;
  bool operator==(const Colour&) const = default;
};
Colour line_colour_for(int k) {
  return {((5 * k + 5) & 0xFF) % 64, ((5 * k + 15) & 0xFF) % 64, ((5 * k + 25) & 0xFF) % 64};
}

// Records what the display showed. For the frames of the scroll it checks the band's rows as
// they come, so a long run keeps no pixels.
class ScrollerHost : public pc::Host {
 public:
  double key_at_seconds = -1;  // 0: typed ahead of the start; < 0: never
  int keep_frames_until = 0;   // keep the pixels of refreshes up to this number
  std::function<void(const pc::Frame&)> check;

  struct Seen {
    pc::Time time;
    std::uint8_t mode;
    Colour colour100;
    int message_index;  // the scroller's, while the frame's retrace begins
  };
  std::vector<Seen> seen;
  struct Kept {
    pc::Time time;
    Colour colour100;
    std::vector<std::uint8_t> px;
  };
  std::map<std::uint64_t, Kept> kept;  // by refresh number

  void on_tick(pc::Time now) override {
    if (!key_sent_ && key_at_seconds >= 0 && pc::time_to_seconds(now) >= key_at_seconds) {
      pc::push_key(0x39, ' ');
      key_sent_ = true;
    }
  }
  void on_frame(const pc::Frame& f) override {
    seen.push_back(
        {f.time, f.mode, {f.dac[300], f.dac[301], f.dac[302]}, band.scroll.message_index});
    if (f.pixels && static_cast<int>(f.number) <= keep_frames_until)
      kept[f.number] = {f.time, seen.back().colour100, {f.pixels, f.pixels + 64000}};
    if (check) check(f);
  }

 private:
  bool key_sent_ = false;
};

int run_scroller(pc::Host& host, const pc::Config& config = {}) {
  return pc::run(pc::Program{"scroller", scroller_reset_globals, scroller_main}, host, config);
}

bool key_in_buffer() {
  const std::uint8_t* bda = pc::memory() + pc::kBiosData;
  return bda[0x1A] != bda[0x1C] || bda[0x1B] != bda[0x1D];
}

bool band_rows_blank(const std::uint8_t* px) {
  for (int i = 70 * 320; i < 130 * 320; ++i)
    if (px[i]) return false;
  return true;
}

// A key before or during the sweep: the sweep still runs to its end, then one frame, then exit.
TEST(Scroller, KeyBeforeOrDuringTheSweepGivesTheWholeSweepAndExactlyOneFrame) {
  const auto glyphs = scroller_test::embedded_glyphs();
  const std::vector<std::uint8_t>& k =
      glyphs.at(DefaultScrollerContent.ScrollMessage[1]).pixels;  // the first character
  for (double key_at : {0.0, 0.3, 1.2}) {
    SCOPED_TRACE(key_at);
    ScrollerHost host;
    host.key_at_seconds = key_at;
    host.keep_frames_until = 200;
    ASSERT_EQ(run_scroller(host), 0);
    EXPECT_TRUE(key_in_buffer());
    // One pass of the loop: three columns fed, 2 to 4 of character 1.
    EXPECT_EQ(band.scroll.message_index, 1);
    EXPECT_EQ(band.scroll.column, 4);
    for (int r = 0; r < 35; ++r) {
      for (int j = 0; j < 3; ++j) {
        ASSERT_EQ(band.ScrollBand[r * 320 + 317 + j], k[r * 15 + 1 + j]) << r << "," << j;
      }
    }
    for (int i = 0; i < kBandBytes; ++i) {
      const int x = i % 320, r = i / 320;
      if (!(r < 35 && x >= 317)) {
        ASSERT_EQ(band.ScrollBand[i], 0) << i;
      }
    }
    // The first refresh that shows the band comes after the whole sweep: 320 steps of 4 ms
    // from the switch to mode 13h, less the one refresh it may take to show that mode.
    ASSERT_FALSE(host.kept.empty());
    const pc::Time mode13h_start = host.kept.begin()->second.time;
    const std::vector<std::uint8_t>* first_band = nullptr;
    for (const auto& [number, frame] : host.kept) {
      if (!band_rows_blank(frame.px.data())) {
        first_band = &frame.px;
        EXPECT_GE(pc::time_to_seconds(frame.time - mode13h_start), 1.28 - 1 / 70.0);
        break;
      }
    }
    ASSERT_NE(first_band, nullptr);
    for (int y = 0; y < 200; ++y) {
      const bool line =
          std::find(std::begin(kSweepRows), std::end(kSweepRows), y) != std::end(kSweepRows);
      for (int x = 0; x < 320; ++x) {
        const std::uint8_t v = (*first_band)[y * 320 + x];
        if (line) {
          ASSERT_EQ(v, kLineColour) << x << "," << y;
        }
        if (!line && (y < 70 || y >= 130)) {
          ASSERT_EQ(v, 0) << x << "," << y;
        }
      }
    }
  }
}

TEST(Scroller, SweepLinesGrowFromTheirEdgesOnePixelAStepInBlue) {
  ScrollerHost host;
  host.key_at_seconds = 0.5;
  host.keep_frames_until = 120;
  ASSERT_EQ(run_scroller(host), 0);
  int checked = 0;
  for (const auto& [number, frame] : host.kept) {
    const std::vector<std::uint8_t>& px = frame.px;
    if (!band_rows_blank(px.data())) break;  // the scroll has begun
    int lengths[12];
    for (int i = 0; i < 12; ++i) {
      const int y = kSweepRows[i];
      int n = 0;
      for (int x = 0; x < 320; ++x) n += px[y * 320 + x] == kLineColour;
      lengths[i] = n;
      for (int j = 0; j < n; ++j) {  // one run from the line's own edge
        const int x = grows_from_right(y) ? 319 - j : j;
        ASSERT_EQ(px[y * 320 + x], kLineColour) << "frame " << number << " row " << y;
      }
    }
    // The beam reads the rows in turn while the sweep goes on: a row lower down may show a
    // step or two more, never fewer, and never more than a refresh's worth of steps.
    for (int i = 0; i + 1 < 12; ++i) {
      EXPECT_LE(lengths[i], lengths[i + 1]);
      EXPECT_LE(lengths[i + 1] - lengths[0], 4);
    }
    if (lengths[0] > 0 && lengths[0] < 300) {
      ++checked;
      EXPECT_EQ(frame.colour100, (Colour{kBlue[0], kBlue[1], kBlue[2]}));
    }
  }
  EXPECT_GT(checked, 50);  // 1.28 s of sweep at 70 refreshes a second
}

// A run long enough to pass the whole message once and start it again.
TEST(Scroller, EveryFrameOfALongRunShowsTheMessageInBandCellsWithTheLineColourOfItsIndex) {
  // Glyph bitmaps by code, for reading the band back as text.
  std::map<std::vector<std::uint8_t>, char> by_pixels;
  for (const auto& [code, g] : scroller_test::embedded_glyphs()) {
    by_pixels[g.pixels] = static_cast<char>(code);
  }
  by_pixels[std::vector<std::uint8_t>(525, 0)] = ' ';
  std::string message(build_scroll_message().view());
  ASSERT_EQ(message.size(), 254u);
  const std::string twice = message + message;

  ScrollerHost host;
  host.key_at_seconds = 21.5;
  int scroll_frames = 0, full_frames = 0, spaces_seen = 0;
  host.check = [&](const pc::Frame& f) {
    if (!f.pixels || band_rows_blank(f.pixels)) return;
    ++scroll_frames;
    // Band rows 35 to 59 stay background.
    for (int i = 105 * 320; i < 130 * 320; ++i) ASSERT_EQ(f.pixels[i], 0) << "frame " << f.number;
    // Colours 200 to 226 are black from the first scroll frame's retrace on.
    if (scroll_frames > 1) {
      for (int i = 200 * 3; i < 227 * 3; ++i) ASSERT_EQ(f.dac[i], 0) << i / 3;
    }
    if (scroll_frames < 110) return;  // until the band has filled from the right
    ++full_frames;
    // Separator columns: all 35 rows 226, every 16th column, and no 226 anywhere else.
    int phase = -1;
    for (int x = 0; x < 320; ++x) {
      if (f.pixels[70 * 320 + x] == kSeparatorColour) {
        phase = x % 16;
        break;
      }
    }
    ASSERT_GE(phase, 0);
    for (int x = 0; x < 320; ++x) {
      for (int y = 70; y < 105; ++y) {
        ASSERT_EQ(f.pixels[y * 320 + x] == kSeparatorColour, x % 16 == phase)
            << "frame " << f.number << " at " << x << "," << y;
      }
    }
    // Every whole cell between separators is one glyph of the font, and together they spell a
    // piece of the message.
    std::string shown;
    for (int x0 = phase + 1; x0 + 15 <= 320; x0 += 16) {
      std::vector<std::uint8_t> cell;
      for (int y = 70; y < 105; ++y)
        cell.insert(cell.end(), f.pixels + y * 320 + x0, f.pixels + y * 320 + x0 + 15);
      const auto it = by_pixels.find(cell);
      ASSERT_NE(it, by_pixels.end()) << "frame " << f.number << " cell at " << x0;
      shown += it->second;
    }
    spaces_seen += static_cast<int>(std::count(shown.begin(), shown.end(), ' '));
    ASSERT_NE(twice.find(shown), std::string::npos) << shown;
  };
  ASSERT_EQ(run_scroller(host), 0);
  EXPECT_GT(full_frames, 1300);
  EXPECT_GT(spaces_seen, 0);

  // The line colour follows the message index of the frame before, and the index runs through
  // 1 to 254 and back to 1.
  // The last 63 refreshes of mode 13h belong to the fade-out.
  std::size_t last = 0;
  for (std::size_t i = 0; i < host.seen.size(); ++i)
    if (host.seen[i].mode == 0x13) last = i;
  bool saw_k1 = false, saw_k12 = false, saw_wrap = false;
  for (std::size_t i = 1; i + 63 <= last; ++i) {
    const auto& prev = host.seen[i - 1];
    const auto& now = host.seen[i];
    // Start-up and sweep; and the first pass, whose retrace wait may let one refresh go by.
    if (i < 2 || host.seen[i - 2].message_index == 0) continue;
    ASSERT_EQ(now.colour100, line_colour_for(prev.message_index)) << i;
    saw_k1 = saw_k1 || (prev.message_index == 1 && now.colour100 == Colour{10, 20, 30});
    saw_k12 = saw_k12 || (prev.message_index == 12 && now.colour100 == Colour{1, 11, 21});
    saw_wrap = saw_wrap || (i >= 2 && host.seen[i - 2].message_index == 254 &&
                            prev.message_index == 1 && now.colour100 == Colour{10, 20, 30});
  }
  EXPECT_TRUE(saw_k1);
  EXPECT_TRUE(saw_k12);
  EXPECT_TRUE(saw_wrap);
}

// The closing lines in the attribute found under the cursor at start, blink bit cleared.
TEST(Scroller, ClosingLinesInTheStartAttribute) {
  const std::uint8_t attributes[][2] = {{0x07, 0x07}, {0x1E, 0x1E}, {0x9F, 0x1F}, {0xF0, 0x70}};
  for (const auto& [start, shown] : attributes) {
    SCOPED_TRACE(int(start));
    ScrollerHost host;
    host.key_at_seconds = 2;
    pc::Config config;
    config.start_attribute = start;
    ASSERT_EQ(run_scroller(host, config), 0);
    EXPECT_EQ(pc::video_mode(), 0x03);
    const std::uint8_t* screen = pc::memory() + pc::kTextScreen;
    for (int row = 0; row < 25; ++row) {
      const std::string line = row < 8 ? scroller_test::closing_lines()[row] : std::string{};
      std::string text;
      for (int col = 0; col < 80; ++col) {
        text += static_cast<char>(screen[2 * (row * 80 + col)]);
        ASSERT_EQ(screen[2 * (row * 80 + col) + 1], shown) << row << "," << col;
      }
      EXPECT_EQ(text, std::string(line) + std::string(80 - line.size(), ' ')) << row;
    }
    EXPECT_EQ(pc::cursor_position(), 8 << 8);  // after the last line break
  }
}

// The text palette captured first is the target of the fade-in at exit: entries that the BIOS's
// text palette holds lower rise to it, and none is lowered.
std::uint8_t start_dac[768];
void scroller_on_a_changed_text_palette() {
  pc::out8(0x3C8, 1);
  for (std::uint8_t v : {63, 63, 63}) pc::out8(0x3C9, v);  // default (0, 0, 42)
  pc::out8(0x3C8, 2);
  for (std::uint8_t v : {0, 0, 0}) pc::out8(0x3C9, v);  // default (0, 42, 0)
  pc::read_dac(start_dac);
  scroller_main();
}

TEST(Scroller, FadeInRisesTowardsTheCapturedPaletteAndLastsSixtyFourRefreshes) {
  ScrollerHost host;
  host.key_at_seconds = 2;
  const int code =
      pc::run(pc::Program{"scroller", scroller_reset_globals, scroller_on_a_changed_text_palette},
              host, {});
  ASSERT_EQ(code, 0);
  std::uint8_t end[768];
  pc::read_dac(end);
  EXPECT_EQ(std::vector<int>(end + 3, end + 9), (std::vector<int>{63, 63, 63, 0, 42, 0}));
  for (int i = 9; i < 768; ++i) ASSERT_EQ(end[i], start_dac[i]) << i;
  int text_refreshes = 0;  // after the last refresh of mode 13h
  for (const auto& s : host.seen) text_refreshes = s.mode == 0x03 ? text_refreshes + 1 : 0;
  EXPECT_GE(text_refreshes, 64);
}

TEST(Scroller, HeapTooSmallForTheGlyphsStopsWith203InMode13h) {
  ScrollerHost host;
  host.key_at_seconds = 1;
  pc::Config small;
  small.heap_bytes = 12000;  // room for some glyphs, not for all 47
  EXPECT_EQ(run_scroller(host, small), 203);
  EXPECT_EQ(pc::video_mode(), 0x13);
  EXPECT_EQ(pc::memory()[pc::kTextScreen], ' ');  // nothing printed
}

// The blocks that a DOS start-up checks before the scroller starts are those it takes: it runs
// in a heap of just their size, and stops in one of 8 bytes less.
TEST(Scroller, TakesFromTheHeapTheBlocksItNames) {
  const std::uint32_t named = test::heap_bytes_of(scroller_heap_blocks);
  EXPECT_EQ(named, 47u * 528);  // 525 bytes a glyph, in 8-byte heap units
  for (const auto& [heap, code] : {std::pair{named, 0}, std::pair{named - 8, 203}}) {
    ScrollerHost host;
    host.key_at_seconds = 1;
    pc::Config config;
    config.heap_bytes = heap;
    EXPECT_EQ(run_scroller(host, config), code) << heap;
  }
}

TEST(Scroller, TwoRunsShowTheSameFramesByteForByte) {
  auto digest = [] {
    ScrollerHost host;
    host.key_at_seconds = 3;
    std::uint64_t h = 1469598103934665603ull;
    host.check = [&](const pc::Frame& f) {
      auto mix = [&](const std::uint8_t* p, int n) {
        for (int i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
      };
      if (f.pixels) mix(f.pixels, 64000);
      if (f.text) mix(f.text, 4000);
      mix(f.dac, 768);
    };
    EXPECT_EQ(run_scroller(host), 0);
    return std::pair{h, host.seen.size()};
  };
  const auto first = digest();
  EXPECT_EQ(digest(), first);
  EXPECT_GT(first.second, 3u * 70);
}

}  // namespace
