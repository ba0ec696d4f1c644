// The advert file: the board's own gives the programs of today, a test advert's content is what
// the programs show and play, and every fault is one line with nothing written.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "advert/advert_file.h"
#include "advert/content.h"
#include "assets/figure_font.h"
#include "assets/strip_font.h"
#include "assets/tune.h"
#include "loader/figure.h"
#include "loader/loader.h"
#include "loader/strip.h"
#include "pc/host.h"
#include "pc/pc.h"
#include "scroller/band.h"
#include "scroller/font.h"
#include "scroller/scroller.h"
#include "tests/rad/module_builder.h"
#include "tests/support/files.h"
#include "tests/support/pc_test_host.h"
#include "tests/support/shell.h"
#include "tests/support/test_dir.h"
#include "tools/advert/page.h"
#include "vga/vga.h"

namespace fs = std::filesystem;

namespace {

const std::string kBin = std::string(TEST_BINARY_DIR) + "/bin/";
// The tests' build of the tool, which reads the test settings (host/test_setting.h).
const std::string kTestBin = std::string(TEST_BINARY_DIR) + "/tests/bin/";

// A fresh folder of the test's own.
class Dir {
 public:
  // The folder name comes from the prefix, the process id and the running test's name, so a Dir
  // can only be made inside a test. Two with the same prefix in one test would share a folder, and
  // the second would empty it.
  explicit Dir(const std::string& prefix) : path_(test::fresh_test_dir(prefix)) {}
  // Runs on a failed ASSERT too, since that returns from the test body, so the folder doesn't
  // outlast the test.
  ~Dir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Replaces a file that exists and writes the bytes unchanged. The stream closes on return, so a
// command started next reads the whole file. The parent folder must exist already.
void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

advert::Advert board_own() { return advert::default_advert(); }

// Puts an advert into the content records for one test, and the board's own back after it.
class WithAdvert {
 public:
  // The block is a member so that it lives as long as the advert is in use. The destructor's body
  // runs before members are destroyed, so the records are back on the board's own content before
  // these bytes go.
  explicit WithAdvert(const advert::Advert& a) { advert::use_advert(a, block_); }
  ~WithAdvert() {
    loader_content = DefaultLoaderContent;
    scroller_content = DefaultScrollerContent;
  }

 private:
  std::vector<std::uint8_t> block_;
};

// The given file name is what error messages begin with, and the fault tests look for it. Keys
// that the text leaves out keep their values from BASE.
advert::ReadResult read(const std::string& text, const advert::Advert& base = board_own()) {
  return advert::read_advert_text(text, "t.advert.toml", base);
}

std::string strip_codes(const std::string& readable) {
  std::string codes;
  for (char c : readable) codes += static_cast<char>(c >= 'a' && c <= 'z' ? c : strip_sign_code(c));
  return codes;
}

// --- The board's own -------------------------------------------------------------------------

TEST(BoardsOwnAdvert, IsTheContentTheProgramsCarry) {
  // Read as advertbuild reads it, over nothing: the file names no tune, which is then the
  // loader's own, the tune field's default.
  const advert::ReadResult r = advert::read_advert_file(
      std::string(TEST_SOURCE_DIR) + "/assets/tuh.advert.toml", advert::Advert{});
  ASSERT_TRUE(r.ok()) << r.error;
  const std::uint8_t both = kContentLoaderPart | kContentScrollerPart;
  EXPECT_EQ(advert::content_block(r.advert, both), advert::content_block(board_own(), both));
  EXPECT_EQ(DefaultLoaderContent.point_count, 29);
  EXPECT_EQ(DefaultLoaderContent.line_count, 17);
  EXPECT_EQ(DefaultLoaderContent.ExitBanner[0], 125);
  EXPECT_EQ(DefaultLoaderContent.tune_bytes, 4271);
  EXPECT_EQ(DefaultScrollerContent.ScrollMessage[0], 254);
  EXPECT_EQ(DefaultScrollerContent.closing_line_count, 8);
  // An advert that names nothing is the board's own.
  EXPECT_EQ(advert::content_block(read("").advert, both), advert::content_block(board_own(), both));
}

TEST(ContentBlock, DecodesWhatWasWrittenAndRefusesDamage) {
  const std::uint8_t both = kContentLoaderPart | kContentScrollerPart;
  const std::vector<std::uint8_t> block = advert::content_block(board_own(), both);
  // Both records start zeroed, so the values checked after decoding can only have come from the
  // block.
  LoaderContent l{};
  ScrollerContent s{};
  ASSERT_TRUE(content_decode(block.data(), static_cast<std::uint32_t>(block.size()), &l, &s));
  EXPECT_EQ(l.point_count, 29);
  EXPECT_EQ(std::string(content_text(s.ScrollMessage).view()),
            std::string(content_text(DefaultScrollerContent.ScrollMessage).view()));
  // Cut short, one byte changed, a part missing, or trailing garbage inside the stated length.
  const auto n = static_cast<std::uint32_t>(block.size());
  // The bytes are all still in memory here; just the length passed in is one short, so the decoder
  // has to hold it against what the block itself says.
  EXPECT_FALSE(content_decode(block.data(), n - 1, &l, &s));
  std::vector<std::uint8_t> changed = block;
  // Flips a single bit and leaves the size alone, so length checks can't catch this one.
  changed[100] ^= 1;
  EXPECT_FALSE(content_decode(changed.data(), n, &l, &s));
  // A null pointer means that the caller doesn't want that part. The scroller's part alone decodes
  // for a caller that wants just that, and fails for one that asks for the loader's.
  const std::vector<std::uint8_t> scroller_only =
      advert::content_block(board_own(), kContentScrollerPart);
  EXPECT_TRUE(content_decode(scroller_only.data(), static_cast<std::uint32_t>(scroller_only.size()),
                             nullptr, &s));
  EXPECT_FALSE(content_decode(scroller_only.data(),
                              static_cast<std::uint32_t>(scroller_only.size()), &l, nullptr));
  // Six bytes, the block's opening mark and two more: too short to hold any content, so the
  // decoder has to give up before reading on.
  EXPECT_FALSE(content_decode(reinterpret_cast<const std::uint8_t*>("ADVT\1\3"), 6, &l, &s));
}

// --- The figure -------------------------------------------------------------------------------

TEST(FigureFont, EveryGlyphNumbersItsDotsOnce) {
  const std::string all = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (char c : all) {
    const FigureGlyph* g = figure_glyph(c);
    ASSERT_NE(g, nullptr) << c;
    // Gathers the drawing order of the lit cells; a negative order marks a dark cell. With as many
    // different numbers as lit cells, none below 0 and the largest one less than the count, the
    // numbers must be exactly 0 to lit - 1. A glyph of 13 dots therefore uses 0 to 12 without a
    // gap or a repeat.
    std::set<int> places;
    int lit = 0;
    for (int r = 0; r < 5; ++r) {
      ASSERT_EQ(g->rows[r].size(), 3u) << c;
      for (int k = 0; k < 3; ++k) {
        const int p = figure_cell_order(*g, r, k);
        if (p < 0) continue;
        ++lit;
        places.insert(p);
      }
    }
    EXPECT_GT(lit, 3) << c;
    EXPECT_EQ(static_cast<int>(places.size()), lit) << c;
    EXPECT_EQ(*places.rbegin(), lit - 1) << c;
  }
  EXPECT_EQ(figure_glyph('a'), nullptr);
  EXPECT_EQ(figure_glyph(' '), nullptr);
}

TEST(FigureFont, LayoutCentresTheLettersAndKeepsTheLoadersRadius) {
  // A letter is 3 columns wide with one empty column between letters. TUH takes 11 columns, 5 each
  // side of the centre, and reaches x = 50 at spacing 10. Four letters take 15 columns, 7 each
  // side, and would reach 70 at that spacing; at 7 they reach 49. The rows run from -2 to 2
  // spacings in both cases.
  const struct {
    const char* letters;
    int spacing;
  } cases[] = {{"I", 10}, {"OK", 10}, {"TUH", 10}, {"8888", 7}, {"W0RM", 7}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.letters);
    EXPECT_EQ(figure_spacing(static_cast<int>(std::string(k.letters).size())), k.spacing);
    ObjectPoint p[kMaxFigurePoints];
    const int n = figure_layout(k.letters, p);
    int min_x = 1000, max_x = -1000, min_y = 1000, max_y = -1000;
    for (int i = 0; i < n; ++i) {
      // Compares squares, so no root is needed. The outer corners give 50*50 + 20*20 = 2900 for
      // TUH and 49*49 + 14*14 = 2597 for 8888.
      EXPECT_LE(p[i].x * p[i].x + p[i].y * p[i].y, kFigureRadiusSquared);
      EXPECT_EQ(p[i].x % k.spacing, 0);
      EXPECT_EQ(p[i].y % k.spacing, 0);
      min_x = std::min<int>(min_x, p[i].x), max_x = std::max<int>(max_x, p[i].x);
      min_y = std::min<int>(min_y, p[i].y), max_y = std::max<int>(max_y, p[i].y);
    }
    EXPECT_EQ(min_x, -max_x);  // every letter of these fills its outer columns
    EXPECT_EQ(max_y, 2 * k.spacing);
    EXPECT_EQ(min_y, -2 * k.spacing);
  }
  ObjectPoint p[kMaxFigurePoints];
  ASSERT_EQ(figure_layout("8888", p), 52);  // 13 dots each
  EXPECT_EQ(p[0].x, -49);                   // seven columns of 7 left of the centre
  ASSERT_EQ(figure_layout("I", p), 9);
  // The middle one of three columns lies on x = 0, so a single letter starts one spacing to the
  // left, in the top row at y = 20.
  EXPECT_EQ(p[0].x, -10);
  EXPECT_EQ(p[0].y, 20);
}

// The balls of the figure drawn after the first turn, rotate_object(0, 180, 180), which maps
// (x, y) to (x, -y, nearly 0): each where its point projects, and nothing elsewhere.
void expect_balls_where_the_letters_put_them(const std::string& letters) {
  SCOPED_TRACE(letters);
  const advert::ReadResult r = read("letters = \"" + letters + "\"");
  ASSERT_TRUE(r.ok()) << r.error;
  WithAdvert with(r.advert);
  std::vector<std::uint8_t> page;
  test::RecordingHost host;
  pc::Config config;
  static std::vector<std::uint8_t>* out;
  out = &page;
  test::run(
      [] {
        build_start_tables();
        const ScreenBuffer work{pc::heap_alloc(kPageBytes)};
        vga_clear_page(work);
        rotate_object(0, 180, 180);
        draw_balls(work);
        out->assign(pc::memory() + work.addr, pc::memory() + work.addr + kPageBytes);
      },
      host, config, loader_reset_globals);
  ASSERT_EQ(page.size(), static_cast<std::size_t>(kPageBytes));
  const advert::Content content(r.advert);
  ASSERT_EQ(loader_content.point_count, content.loader.point_count);
  // Every ball is sprite 6 (depth 0): its block's top-left at (x - 6, y - 6), centre 5 pixels
  // right of and below the projected point.
  std::vector<std::pair<int, int>> centres;
  for (int i = 0; i < content.loader.point_count; ++i) {
    const ObjectPoint& p = content.loader.ObjectPoints[i];
    const int sx = rounded((128.0 * p.x) / -105.0) + 160;
    const int sy = rounded((128.0 * -p.y) / -105.0) + 100;
    centres.emplace_back(sx + 5, sy + 5);
    EXPECT_NE(page[(sy + 5) * 320 + sx + 5], 0) << "the ball of point " << p.x << "," << p.y;
  }
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (page[y * 320 + x] == 0) continue;
      bool near = false;
      for (const auto& [cx, cy] : centres)
        near = near || (std::abs(x - cx) <= 6 && std::abs(y - cy) <= 6);
      ASSERT_TRUE(near) << "a ball pixel at " << x << "," << y << " far from every point";
    }
  }
}

// One letter and four letters use the two different spacings, 10 and 7, and TUH is the board's own
// figure.
TEST(AdvertFigure, OneLetterAndFourLettersAreDrawnWhereTheirDotsAre) {
  expect_balls_where_the_letters_put_them("I");
  expect_balls_where_the_letters_put_them("Q7XZ");
  expect_balls_where_the_letters_put_them("TUH");
}

// --- The strip ----------------------------------------------------------------------------------

advert::Advert with_strip(int lines) {
  std::string toml = "strip = [";
  for (int k = 1; k <= lines; ++k)
    toml += "\"line " + std::to_string(k) + (k < lines ? "\", " : "\"");
  const advert::ReadResult r = read(toml + "]");
  // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
  // value.
  EXPECT_TRUE(r.ok()) << r.error;
  return r.advert;
}

TEST(AdvertStrip, OneAndSixtyFourLinesComeInOrderAndRoundAgain) {
  for (int lines : {1, 64}) {
    SCOPED_TRACE(lines);
    WithAdvert with(with_strip(lines));
    ASSERT_EQ(loader_content.line_count, lines);
    StripScroll s = kStripStart;
    std::vector<int> order{s.line};
    // Two entries more than there are lines, so the round trip shows: 64 lines give 1 to 64, then
    // 1 and 2.
    while (order.size() < static_cast<std::size_t>(lines) + 2) {
      const int before = s.line;
      advance_strip_scroll(s);
      // A change of line number marks the next line. With a single line the number stays 1, so its
      // start is recognised by the scroll being back at its first character at x = 319, the right
      // edge of the screen.
      if (s.line != before || (lines == 1 && s.first == 1 && s.x == 319)) order.push_back(s.line);
    }
    for (std::size_t i = 0; i < order.size(); ++i)
      EXPECT_EQ(order[i], static_cast<int>(i % lines) + 1);
    // Each line's record holds its text in the strip font's codes.
    for (int k : {1, lines}) {
      // The lines lie in records of a fixed size, so line k starts at (k - 1) * kStripLineBytes.
      // Byte 0 holds the length and the codes follow it.
      const std::uint8_t* rec = loader_content.TextLines + kStripLineBytes * (k - 1);
      const std::string text = strip_codes("line " + std::to_string(k));
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec + 1), rec[0]), text);
    }
  }
}

// The strip's glyphs of the 64th line, read back from the page it is drawn on.
TEST(AdvertStrip, TheLastOfSixtyFourLinesIsDrawnInTheStripFont) {
  WithAdvert with(with_strip(64));
  // Static for the same reason as the page pointer above: the program is a plain function pointer
  // without captures. It outlives the test body, hence the clear() before use.
  static std::string shown;
  shown.clear();
  test::RecordingHost host;
  test::run(
      [] {
        // draw_strip_text isn't told where to draw; it uses loader.WorkPage. The page therefore
        // has to be allocated and cleared before the call.
        loader.WorkPage = ScreenBuffer{pc::heap_alloc(kPageBytes)};
        vga_clear_page(loader.WorkPage);
        StripScroll s{64, 1, 10};
        draw_strip_text(strip_visible_text(s), s.x);
        const std::uint8_t* page = pc::memory() + loader.WorkPage.addr;
        for (int i = 0; i < loader_content.TextLines[63 * kStripLineBytes]; ++i) {
          // Characters stand 5 pixels apart, and a glyph starts one pixel into its cell, on row
          // 191. The glyph of the third character, i = 2, therefore starts at x = 10 + 10 + 1 =
          // 21. The cell becomes a string of 0s and 1s, row by row, whatever colour was used.
          std::string cell;
          for (int r = 0; r < kStripGlyphHeight; ++r)
            for (int k = 0; k < kStripGlyphWidth; ++k)
              cell += page[(191 + r) * 320 + 10 + 5 * i + 1 + k] ? '1' : '0';
          char found = '?';
          // Finds the character by comparing the cell with every glyph of the font, so the test
          // reads what is visible and not what was meant to be drawn. A cell that matches none
          // stays '?'.
          for (int c = kStripFirstCode; c <= kStripLastCode; ++c) {
            std::string g;
            for (int b = 0; b < kStripGlyphBytes; ++b)
              g += StripFont[kStripGlyphBytes * (c - kStripFirstCode) + b] ? '1' : '0';
            if (g == cell) found = static_cast<char>(c);
          }
          shown += found;
        }
      },
      host, {}, loader_reset_globals);
  EXPECT_EQ(shown, strip_codes("line 64"));
}

// --- The scroller -------------------------------------------------------------------------------

TEST(AdvertMessage, TheLongestMessageScrollsThroughAndComesRoundToItsFirstCharacter) {
  std::string message;
  while (message.size() < 255) message += "CALL THE TEST BOARD 555-0100, ";
  // The phrase is 30 characters long, so the loop stops at 270 and this cuts it to 255, the most
  // that a one-byte length can state.
  message.resize(255);
  message.back() = 'X';  // the last character is not a blank, so it shows
  const advert::ReadResult r = read("message = \"" + message + "\"\nclosing = [\"BYE\"]");
  ASSERT_TRUE(r.ok()) << r.error;
  WithAdvert with(r.advert);
  ASSERT_EQ(scroller_content.ScrollMessage[0], 255);

  class Host : public pc::Host {
   public:
    std::set<int> indices;
    std::vector<int> order;
    void on_tick(pc::Time now) override {
      const int k = band.scroll.message_index;
      // Keeps an index only when it differs from the one before, as it stays the same for many
      // ticks. The order then reads as a list of steps, and the entry after 255 is where the
      // message went next.
      if (order.empty() || order.back() != k) order.push_back(k);
      indices.insert(k);
      // The run has to last long enough for the whole message to pass and start again before the
      // key ends the program. The flag keeps the key from being pushed again on later ticks.
      if (pc::time_to_seconds(now) >= 22.5 && !pressed) {
        pc::push_key(0x39, ' ');
        pressed = true;
      }
    }
    bool pressed = false;
  } host;
  ASSERT_EQ(pc::run(pc::Program{"scroller", scroller_reset_globals, scroller_main}, host, {}), 0);
  // Every index from 1 to 255 was seen, then 1 again (never 0 or beyond).
  for (int k = 1; k <= 255; ++k) EXPECT_TRUE(host.indices.count(k)) << k;
  EXPECT_FALSE(host.indices.count(256));
  auto at_255 = std::find(host.order.begin(), host.order.end(), 255);
  ASSERT_NE(at_255, host.order.end());
  // Makes sure that there is a step after 255 before it is read; without one the message never
  // came round within the run.
  ASSERT_NE(at_255 + 1, host.order.end());
  EXPECT_EQ(*(at_255 + 1), 1);
  // The closing line in text mode.
  EXPECT_EQ(pc::memory()[pc::kTextScreen], 'B');
  // A cell of the text screen takes two bytes, the character and its attribute, so the third
  // letter of BYE is at offset 4.
  EXPECT_EQ(pc::memory()[pc::kTextScreen + 4], 'E');
}

// --- The tune ------------------------------------------------------------------------------------

std::vector<std::uint8_t> fast_tune() {
  using namespace radtest;
  Module m{.flags = 0x03,  // 50 Hz, speed 3
           .instruments = {{1, kOrgan}},
           .orders = {0},
           .patterns = {{0, {{0, {ev(0, A4, 1)}}, {8, {ev(0, C5, 1)}}, {16, {ev(0, OFF)}}}}}};
  return m.build().bytes;
}

TEST(AdvertTune, AFiftyHertzTuneRunsTheTimerAtFiftyAndPlaysItsNotes) {
  Dir dir("advert_tune");
  const std::vector<std::uint8_t> tune = fast_tune();
  write_file(dir.path() / "fast.rad", std::string(tune.begin(), tune.end()));
  const advert::ReadResult r = advert::read_advert_text(
      "tune = \"fast.rad\"", (dir.path() / "t.toml").string(), board_own());
  ASSERT_TRUE(r.ok()) << r.error;
  const advert::Content content(r.advert);
  EXPECT_EQ(std::vector<std::uint8_t>(content.loader.TuneModule,
                                      content.loader.TuneModule + content.loader.tune_bytes),
            tune);
  WithAdvert with(r.advert);
  test::RecordingHost host;
  std::uint64_t irq_at_2 = 0, irq_at_3 = 0;
  std::uint16_t divisor = 0;
  host.tick = [&](pc::Time now) {
    const double t = pc::time_to_seconds(now);
    if (irq_at_2 == 0 && t >= 2) irq_at_2 = pc::irq0_count(), divisor = pc::pit_divisor();
    if (irq_at_3 == 0 && t >= 3) irq_at_3 = pc::irq0_count();
    if (t >= 3.2 && t < 3.201) pc::push_key(0x39, ' ');
  };
  ASSERT_EQ(pc::run(pc::Program{"loader", loader_reset_globals, loader_main}, host, {}), 0);
  EXPECT_EQ(divisor, 23861);
  EXPECT_NEAR(static_cast<double>(irq_at_3 - irq_at_2), 50, 1);
  // The organ's registers reach the chip, and the notes key on: A-4, then C-5.
  bool organ = false;
  std::vector<std::uint8_t> key_ons;
  for (const auto& w : host.writes) {
    organ = organ || (w.reg == 0x23 && w.value == radtest::kOrgan[0]);
    if (w.reg == 0xB0 && (w.value & 0x20)) key_ons.push_back(w.value);
  }
  EXPECT_TRUE(organ);
  ASSERT_GE(key_ons.size(), 2u);
  EXPECT_NE(key_ons[0], key_ons[1]);
}

// --- The colours ------------------------------------------------------------------------------

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Rgb& c) {
  return o << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}
Rgb rgb(const DacColour& c) { return {c.red, c.green, c.blue}; }
Rgb rgb_at(const std::uint8_t* dac, int index) {
  return {dac[3 * index], dac[3 * index + 1], dac[3 * index + 2]};
}
// Step `step` of `steps` of a ramp from black up to `lit`, as the docs state it.
Rgb ramp(const Rgb& lit, int step, int steps) {
  return {lit.r * step / steps, lit.g * step / steps, lit.b * step / steps};
}

// The test advert's colours, as docs/advert.md reads them: "#20A0FF", "#FFC000", "#00FF40" and
// "#FFA050".
constexpr Rgb kTestBalls{8, 40, 63}, kTestStrip{63, 47, 0}, kTestLines{0, 63, 16},
    kTestMessage{63, 40, 20};
const std::string kTestAdvertFile = std::string(TEST_SOURCE_DIR) + "/tests/dos/test.advert.toml";

// The loader's palette as it sets it up: the balls' ramp to their colour, greys, and the strip's
// own ramp where its colour is not the balls'.
void expect_loader_palette(const std::uint8_t* dac, const Rgb& balls, const Rgb& strip) {
  for (int i = 0; i <= 160; ++i) ASSERT_EQ(rgb_at(dac, i), ramp(balls, i, 160)) << i;
  const bool own = !(strip == balls);
  for (int i = 211; i <= 254; ++i) {
    const int g = 25 - (i - 161) / 4;
    ASSERT_EQ(rgb_at(dac, i), own && i <= 251 ? ramp(strip, i - 211, 40) : (Rgb{g, g, g})) << i;
  }
  EXPECT_EQ(rgb_at(dac, 255), (Rgb{43, 3, 0}));
}

// A colour key's levels as the programs' records hold them.
Rgb colour_of(const advert::Advert& a, const std::string& key) {
  const advert::Content c(a);
  if (key == "ball_colour") return rgb(c.loader.BallColour);
  if (key == "strip_colour") return rgb(c.loader.StripColour);
  if (key == "line_colour") return rgb(c.scroller.LineColour);
  return rgb(c.scroller.MessageColour);
}

TEST(AdvertColours, AreTheDacsNearestLevelsAndAColourShownReadsBackAsItself) {
  const struct {
    const char* text;
    Rgb levels;
  } cases[] = {
      {"#000000", {0, 0, 0}},
      {"#FFFFFF", {63, 63, 63}},
      {"#a20000", {40, 0, 0}},
      {"#0000fF", {0, 0, 63}},
      {"#F3F3F3", {60, 60, 60}},
      // 2 * 63 / 255 is 0.49, 3 * 63 / 255 0.74; 127 gives 31.4, 128 31.6.
      {"#020304", {0, 1, 1}},
      {"#7F8081", {31, 32, 32}},
  };
  for (const auto& k : cases) {
    for (const char* key : {"ball_colour", "strip_colour", "line_colour", "message_colour"}) {
      SCOPED_TRACE(std::string(key) + " " + k.text);
      const advert::ReadResult r = read(std::string(key) + " = \"" + k.text + "\"");
      ASSERT_TRUE(r.ok()) << r.error;
      EXPECT_EQ(colour_of(r.advert, key), k.levels);
    }
  }
  // Every level as the programs show it (L * 4 + L div 16) reads back as that level.
  for (int level = 0; level <= 63; ++level) {
    char text[16];
    const int shown = level << 2 | level >> 4;
    std::snprintf(text, sizeof text, "#%02X%02X%02X", shown, shown, shown);
    const advert::ReadResult r = read(std::string("ball_colour = \"") + text + "\"");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(rgb(advert::Content(r.advert).loader.BallColour), (Rgb{level, level, level})) << text;
  }
  // The board's own are its defaults: the balls' and the strip's red, the sweep's blue and the
  // font's lightest shade.
  EXPECT_EQ(rgb(DefaultLoaderContent.BallColour), (Rgb{40, 0, 0}));
  EXPECT_EQ(rgb(DefaultLoaderContent.StripColour), (Rgb{40, 0, 0}));
  EXPECT_EQ(rgb(DefaultScrollerContent.LineColour), (Rgb{0, 0, 63}));
  EXPECT_EQ(rgb(DefaultScrollerContent.MessageColour), (Rgb{60, 60, 60}));
  const advert::Advert test_advert = advert::read_advert_file(kTestAdvertFile, board_own()).advert;
  EXPECT_EQ(colour_of(test_advert, "ball_colour"), kTestBalls);
  EXPECT_EQ(colour_of(test_advert, "strip_colour"), kTestStrip);
  EXPECT_EQ(colour_of(test_advert, "line_colour"), kTestLines);
  EXPECT_EQ(colour_of(test_advert, "message_colour"), kTestMessage);
}

TEST(AdvertColours, ABlockWithALevelAbove63IsRefused) {
  const std::uint8_t both = kContentLoaderPart | kContentScrollerPart;
  std::vector<std::uint8_t> block = advert::content_block(board_own(), both);
  // The message's colour is the block's last three bytes; the checksum follows each change.
  for (const int blue : {63, 64, 255}) {
    block.back() = static_cast<std::uint8_t>(blue);
    std::uint16_t sum = 0;
    for (std::size_t i = kContentHeaderBytes; i < block.size(); ++i)
      sum = static_cast<std::uint16_t>(sum + block[i]);
    block[6] = static_cast<std::uint8_t>(sum), block[7] = static_cast<std::uint8_t>(sum >> 8);
    LoaderContent l{};
    ScrollerContent s{};
    EXPECT_EQ(content_decode(block.data(), static_cast<std::uint32_t>(block.size()), &l, &s),
              blue <= 63)
        << blue;
  }
}

// The loader's palette at a refresh half a second in, and where its strip's ramp is.
struct LoaderStart {
  std::vector<std::uint8_t> dac;
  StripRamp strip_ramp;
};
LoaderStart loader_start(const advert::Advert& a) {
  WithAdvert with(a);
  class Host : public pc::Host {
   public:
    std::vector<std::uint8_t> dac;
    void on_tick(pc::Time now) override {
      if (!pressed && pc::time_to_seconds(now) >= 0.6) pc::push_key(0x39, ' '), pressed = true;
    }
    void on_frame(const pc::Frame& f) override {
      if (dac.empty() && pc::time_to_seconds(f.time) >= 0.5) dac.assign(f.dac, f.dac + 768);
    }
    bool pressed = false;
  } host;
  EXPECT_EQ(pc::run(pc::Program{"loader", loader_reset_globals, loader_main}, host, {}), 0);
  return {host.dac, loader.strip_ramp};
}

TEST(AdvertColours, ShadeTheBallsAndGiveTheStripARampOfItsOwnOrTheBalls) {
  // The board's own: the red ramp (i div 4, 0, 0), which the strip shares.
  const LoaderStart own = loader_start(board_own());
  ASSERT_EQ(own.dac.size(), 768u);
  for (int i = 0; i <= 160; ++i) ASSERT_EQ(rgb_at(own.dac.data(), i), (Rgb{i / 4, 0, 0})) << i;
  expect_loader_palette(own.dac.data(), {40, 0, 0}, {40, 0, 0});
  EXPECT_EQ(own.strip_ramp.first, 0);
  EXPECT_EQ(own.strip_ramp.shift, 0);
  // Other colours, the strip's its own: entries 211-251 ramp up to it.
  const LoaderStart test_advert =
      loader_start(advert::read_advert_file(kTestAdvertFile, board_own()).advert);
  expect_loader_palette(test_advert.dac.data(), kTestBalls, kTestStrip);
  EXPECT_EQ(test_advert.strip_ramp.first, 211);
  EXPECT_EQ(test_advert.strip_ramp.shift, 2);
  // A strip in the balls' colour, not the board's, shares their ramp again.
  const advert::ReadResult same = read("ball_colour = \"#00FF00\"\nstrip_colour = \"#00ff00\"");
  ASSERT_TRUE(same.ok()) << same.error;
  const LoaderStart shared = loader_start(same.advert);
  expect_loader_palette(shared.dac.data(), {0, 63, 0}, {0, 63, 0});
  EXPECT_EQ(shared.strip_ramp.first, 0);
}

TEST(AdvertColours, TheStripsOwnRampTakesAGlyphsColourDividedByFour) {
  // A glyph's colour c, 160 - |160 - p| of its gap column p, as entry 211 + c div 4.
  static std::vector<int> entries;
  entries.clear();
  test::RecordingHost host;
  test::run(
      [] {
        loader.WorkPage = ScreenBuffer{pc::heap_alloc(kPageBytes)};
        loader.strip_ramp = kOwnStripRamp;
        const std::uint8_t* page = pc::memory() + loader.WorkPage.addr;
        // "l" lights column 2 of the glyph at rows 1-7: x + 2 for the first glyph.
        for (const std::int16_t x : {155, 1, 2, 5, 313}) {
          vga_clear_page(loader.WorkPage);
          draw_strip_text(LengthText::from("l"), x);
          entries.push_back(page[(kStripTop + 2) * 320 + x + 2]);
        }
      },
      host, {}, loader_reset_globals);
  // p = 160, 6, 7, 10, 318: colours 160, 6, 7, 10, 2.
  EXPECT_EQ(entries, (std::vector<int>{251, 212, 212, 213, 211}));
}

TEST(AdvertColours, ShadeTheMessageAndColourTheLinesFromTheirKeys) {
  const advert::ReadResult r =
      read("message_colour = \"#FF0080\"\nline_colour = \"#FF8000\"\nmessage = \"AB\"");
  ASSERT_TRUE(r.ok()) << r.error;
  WithAdvert with(r.advert);
  const Rgb lines{63, 32, 0}, lightest{63, 0, 32};
  class Host : public pc::Host {
   public:
    struct Seen {
      std::vector<std::uint8_t> dac;
      int message_index;
    };
    std::vector<Seen> seen;
    void on_tick(pc::Time now) override {
      if (!pressed && pc::time_to_seconds(now) >= 2.5) pc::push_key(0x39, ' '), pressed = true;
    }
    void on_frame(const pc::Frame& f) override {
      if (f.mode == 0x13) seen.push_back({{f.dac, f.dac + 768}, band.scroll.message_index});
    }
    bool pressed = false;
  } host;
  ASSERT_EQ(pc::run(pc::Program{"scroller", scroller_reset_globals, scroller_main}, host, {}), 0);
  ASSERT_GT(host.seen.size(), 100u);
  // In the sweep: the font palette with its glyph shades scaled to the lightest, s * key div 60,
  // and the lines in their colour.
  const std::uint8_t* sweep = host.seen[5].dac.data();
  const std::uint8_t* font = FontPalette.rgb;
  for (int i = 0; i < 256; ++i) {
    const Rgb given = rgb_at(font, i);
    Rgb want = given;
    if ((i >= 1 && i <= 14) || i == 31)
      want = {given.r * lightest.r / 60, given.g * lightest.g / 60, given.b * lightest.b / 60};
    if (i == 100) want = lines;
    ASSERT_EQ(rgb_at(sweep, i), want) << i;
  }
  EXPECT_EQ(rgb_at(sweep, 1), lightest);
  EXPECT_EQ(rgb_at(sweep, 31), (Rgb{12, 0, 14}));  // (12, 16, 28) scaled
  // While scrolling, at message character k: the board's own step moved by the key's
  // difference from its blue, modulo 64; the frame shows the step of the frame before.
  int compared = 0;
  for (std::size_t i = 2; i + 64 < host.seen.size(); ++i) {
    if (host.seen[i - 2].message_index == 0) continue;  // the sweep, and the first pass
    const int k = host.seen[i - 1].message_index;
    const Rgb want{(lines.r + 5 * k + 5) % 64, (lines.g + 5 * k + 15) % 64,
                   (lines.b - 63 + 5 * k + 25 + 64) % 64};
    ASSERT_EQ(rgb_at(host.seen[i].dac.data(), 100), want) << i << " k " << k;
    ++compared;
  }
  EXPECT_GT(compared, 40);
}

// End to end: the programs with the test advert, headless, write its colours into their PNG
// frames' palettes, widened from the DAC's levels as the hosts show them.
TEST(AdvertColours, ThePngFramesOfTheProgramsHoldTheAdvertsPalette) {
  Dir dir("advert_colours");
  const std::string advert = " --headless --advert " + kTestAdvertFile;
  ASSERT_EQ(test::shell(kBin + "loader" + advert + " --key-at 3 --png " +
                        (dir.path() / "l%d.png").string() + " --png-at 2.5")
                .code,
            0);
  ASSERT_EQ(test::shell(kBin + "scroller" + advert + " --key-at 3 --png " +
                        (dir.path() / "s%d.png").string() + " --png-at 0.5,2.5")
                .code,
            0);
  // The files by refresh number: the scroller's sweep, then its scroll.
  std::map<int, std::string> loader_png, scroller_png;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string name = e.path().filename();
    (name[0] == 'l' ? loader_png : scroller_png)[std::stoi(name.substr(1))] = test::slurp(e.path());
  }
  ASSERT_EQ(loader_png.size(), 1u);
  ASSERT_EQ(scroller_png.size(), 2u);
  // The levels of a PNG's palette, narrowed back from the 8 bits it holds.
  const auto levels = [](const std::string& png) {
    const std::size_t plte = png.find("PLTE");
    std::vector<std::uint8_t> dac(768, 0);
    for (int i = 0; plte != std::string::npos && i < 768; ++i) {
      const auto v = static_cast<std::uint8_t>(png[plte + 4 + i]);
      EXPECT_EQ(v, (v >> 2) << 2 | v >> 6) << "not a widened level";
      dac[i] = v >> 2;
    }
    return dac;
  };
  expect_loader_palette(levels(loader_png.begin()->second).data(), kTestBalls, kTestStrip);
  // The sweep's frame has the lines in their colour, the scroll's the step from it; both the
  // message's shades.
  const std::vector<std::uint8_t> sweep = levels(scroller_png.begin()->second),
                                  scroll = levels(scroller_png.rbegin()->second);
  EXPECT_EQ(rgb_at(sweep.data(), 100), kTestLines);
  EXPECT_NE(rgb_at(scroll.data(), 100), kTestLines);
  for (const auto* dac : {&sweep, &scroll}) {
    EXPECT_EQ(rgb_at(dac->data(), 1), kTestMessage);
    EXPECT_EQ(rgb_at(dac->data(), 14), (Rgb{16 * 63 / 60, 20 * 40 / 60, 32 * 20 / 60}));
  }
}

// --- Faults --------------------------------------------------------------------------------------

TEST(AdvertFaults, EachIsOneLineAtItsPlace) {
  const struct {
    std::string toml;
    const char* where;  // "LINE:COL"
    const char* says;
  } cases[] = {
      {"letters = \"tuh\"", "1:12", "the figure's dot font has no 't' (it has A-Z and 0-9)"},
      {"letters = \"ABCDE\"", "1:11", "letters holds 5 characters; the figure has 1 to 4 letters"},
      {"letters = \"\"", "1:11", "letters holds 0 characters"},
      {"letters = \"T\xc3\x9c\"", "1:13", "the figure's dot font has no '\xc3\x9c'"},
      {"\nstrip = [\"ok\", \"Not ok\"]", "2:17",
       "strip line 2: the strip font has no 'N' (it has a-z, 0-9, the blank and . @ -)"},
      {"strip = [\"" + std::string(61, 'a') + "\"]", "1:10",
       "strip line 1 is 61 characters long; a strip line holds 60 at most"},
      {"strip = []", "1:9", "strip holds 0 lines; the strip shows 1 to 64 lines"},
      {"message = \"lower\"", "1:12", "message: the scroller's font has no 'l'"},
      {"message = [\"OK \", \"?\"]", "1:20", "message: the scroller's font has no '?'"},
      {"message = \"" + std::string(256, 'A') + "\"", "1:11",
       "the message is 256 characters long; the scroller holds 255 at most"},
      {"message = \"\"", "1:11", "the message is empty"},
      {"banner = \"|15\xe2\x82\xac\"", "1:14",
       "banner: the text screen's font (code page 437) has no '\xe2\x82\xac'"},
      {"banner = \"" + std::string(256, '=') + "\"", "1:10",
       "the banner is 256 characters long with its colour codes; it holds 255 at most"},
      {"banner = \"a\\nb\"", "1:12",
       "banner: the text screen's font (code page 437) has no U+000A"},
      // Every '|' of the banner starts a whole code, found at its '|'; a character at fault is
      // found where it stands in its text, past escapes and line ends.
      {"banner = \"|Xhello\"", "1:11",
       "banner: '|Xh' is no pipe code (|NN sets the colour, |16NN writes NN blanks, |L breaks "
       "the line and takes the character after it)"},
      {"banner = \"|1hello\"", "1:11", "banner: '|1h' is no pipe code"},
      {"banner = \"a || b\"", "1:13", "banner: '|| ' is no pipe code"},
      {"banner = \"|15end|\"", "1:17", "banner: a '|' at the end starts no code"},
      {"banner = \"|16 5 blanks\"", "1:11",
       "banner: '|16 5' is no pipe code: |16 writes blanks, as many as the two digits after it "
       "say (|1605 writes 5)"},
      {"banner = \"|163\"", "1:11", "banner: '|163' is no pipe code: |16 writes blanks"},
      {"banner = \"one|L\"", "1:14",
       "banner: '|L' breaks the line and takes the character after it, but none follows (write "
       "|L_)"},
      {"banner = \"one|l|15two\"", "1:14",
       "banner: '|l' takes the character after it, here the '|' of the next code, which then "
       "shows as text (write |l_|)"},
      {"banner = \"\\u2500\\u2500|Z\"", "1:23", "banner: '|Z' is no pipe code"},
      {"banner = '|15ok |x'", "1:17", "banner: '|x' is no pipe code"},
      {"banner = \"\"\"\n\xe2\x94\x80|x\"\"\"", "2:2", "banner: '|x' is no pipe code"},
      {"banner = \"\"\"a \\\n   |x\"\"\"", "2:4", "banner: '|x' is no pipe code"},
      {"banner = \"\"\"a\r\n\"\"\"", "1:14",
       "banner: the text screen's font (code page 437) has no U+000D"},
      {"strip = [\n  \"ok\",\n  \"no K\",\n]", "3:7", "strip line 2: the strip font has no 'K'"},
      {"letters = 'Tu'", "1:13", "the figure's dot font has no 'u'"},
      {"closing = [\"" + std::string(81, '-') + "\"]", "1:12",
       "closing line 1 is 81 characters long; a line of the text screen holds 80"},
      {"closing = [" +
           [] {
             std::string s;
             for (int i = 0; i < 24; ++i) s += "\"x\",";
             return s;
           }() +
           "]",
       "1:11", "closing holds 24 lines; the text screen shows 23 at most"},
      {"tune = \"missing.rad\"", "1:8", "tune: cannot read"},
      {"tune = \"" + std::string(TEST_SOURCE_DIR) + "/assets/tune.score\"", "1:8",
       "bad signature (not \"RAD \") at offset 0 (0000h)"},
      {"\n\ncolour = 3", "3:1",
       "unknown key 'colour' (an advert has name, letters, strip, banner, "},
      {"letters = 3", "1:11", "letters must be a text in double quotes"},
      // A colour is "#RRGGBB", and nothing else.
      {"ball_colour = \"A20000\"", "1:15",
       "ball_colour is no colour; a colour is \"#RRGGBB\": # and red, green and blue as two "
       "hexadecimal digits each, as in \"#A20000\""},
      {"strip_colour = \"#A2000\"", "1:16", "strip_colour is no colour"},
      {"\nline_colour = \"#A200001\"", "2:15", "line_colour is no colour"},
      {"message_colour = \"#A2000G\"", "1:18", "message_colour is no colour"},
      {"ball_colour = \" #A20000\"", "1:15", "ball_colour is no colour"},
      {"ball_colour = \"#+A0000\"", "1:15", "ball_colour is no colour"},
      {"ball_colour = \"\"", "1:15", "ball_colour is no colour"},
      {"ball_colour = 0xA20000", "1:15",
       "ball_colour must be a text in double quotes; a colour is \"#RRGGBB\""},
      {"line_colour = [0, 0, 63]", "1:15", "line_colour must be a text in double quotes"},
      // What TOML forbids, found before the file is parsed, and what toml11 finds.
      {"letters = \"T", "1:13",
       "the text that opens at 1:11 has no closing \" before the file's end"},
      {"letters = \xc3\xa9", "1:11",
       "'\xc3\xa9' (U+00E9) outside a text or a comment, where TOML allows only ASCII"},
      {"# \x01\nletters = \"TUH\"", "1:3", "control character U+0001 in a comment"},
      {"strip = [\"a\xff\"]", "1:12", "byte FFh is not UTF-8"},
      {"a = " + std::string(33, '['), "1:37", "tables and arrays nest more than 32 deep here"},
      {"p=[\"\",}", "1:7", "value having invalid format appeared in an array"},
      {"letters = = \"T\"", "1:11", "unknown value appeared"},
      // toml11 repeats the line of its fault, however long it is.
      {"banner = \"" + std::string(300, '=') + "\" " + std::string(300000, '='), "1:313",
       "invalid line format (expected newline, but got '=')"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.toml);
    const advert::ReadResult r = read(k.toml);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
    EXPECT_EQ(r.error.rfind(std::string("t.advert.toml:") + k.where + ": ", 0), 0u) << r.error;
    EXPECT_NE(r.error.find(k.says), std::string::npos) << r.error;
  }
}

// Through the tool and the programs: the line, exit code 1, and nothing written or run.
TEST(AdvertFaults, TheToolAndTheProgramsWriteNothing) {
  Dir dir("advert_faults");
  const struct {
    const char* name;
    std::string toml;
    const char* says;
  } cases[] = {
      {"font", "letters = \"tuh\"", "bad.toml:1:12: letters: the figure's dot font has no 't'"},
      {"long", "strip = [\"" + std::string(70, 'a') + "\"]", "bad.toml:1:10: strip line 1 is 70"},
      {"tune", "tune = \"bad.toml\"", "bad.toml:1:8: tune '"},
      {"key", "colour = 3", "bad.toml:1:1: unknown key 'colour'"},
      // A key's name is printed as a terminal shows it, on one line.
      {"controls", "\"a\\nb\\u001b[31m\" = 1", "bad.toml:1:1: unknown key 'a\\nb\\x1B[31m'"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    write_file(dir.path() / "bad.toml", k.toml);
    const fs::path out = dir.path() / k.name;
    for (const std::string& command :
         {kBin + "advert bad.toml --dos " + out.string() + " --web " + (out / "web").string() +
              " --video " + (out / "v.mp4").string(),
          kBin + "loader --headless --advert bad.toml --text " + (out / "t.txt").string(),
          kBin + "scroller --headless --advert bad.toml --wav " + (out / "s.wav").string()}) {
      const test::ShellResult r = test::shell("cd " + dir.path().string() + " && " + command);
      EXPECT_EQ(r.code, 1) << command;
      EXPECT_NE(r.output.find(k.says), std::string::npos) << r.output;
      EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
      EXPECT_FALSE(fs::exists(out)) << command;
    }
  }
}

// --- The tool
// -------------------------------------------------------------------------------------

TEST(AdvertTool, NewWritesTheBoardsOwnCommentedAndLeavesAFileThatExists) {
  Dir dir("advert_new");
  const std::string file = (dir.path() / "mine.toml").string();
  ASSERT_EQ(test::shell(kBin + "advert --new " + file).code, 0);
  const std::string text = test::slurp(file);
  EXPECT_EQ(text.rfind("# ", 0), 0u);
  EXPECT_NE(text.find("letters = \"TUH\""), std::string::npos);
  EXPECT_NE(text.find("# tune = "), std::string::npos);
  // The tune's line is commented out in the new file, so the tune comes from the base given here,
  // while the other keys are read from the file. The equal blocks show that the texts survive
  // being written and read back.
  const advert::ReadResult r = advert::read_advert_file(file, board_own());
  ASSERT_TRUE(r.ok()) << r.error;
  const std::uint8_t both = kContentLoaderPart | kContentScrollerPart;
  EXPECT_EQ(advert::content_block(r.advert, both), advert::content_block(board_own(), both));
  // A second time it leaves the file as it is.
  write_file(file, "mine");
  const test::ShellResult again = test::shell(kBin + "advert --new " + file);
  EXPECT_EQ(again.code, 1);
  // The file was changed to other words first, so if the tool had written it again the board's
  // texts would show here.
  EXPECT_EQ(test::slurp(file), "mine");
}

// With --with-score, the loader's own score beside the new file, which radbuild makes the
// loader's own tune of, and the file says how to make it the advert's; nothing is written where
// either file is there already.
TEST(AdvertTool, NewWithScoreWritesTheLoadersOwnScoreBesideIt) {
  Dir dir("advert_new_score");
  const fs::path d = dir.path();
  ASSERT_EQ(test::shell(kBin + "advert --new " + (d / "mine.toml").string() + " --with-score").code,
            0);
  EXPECT_EQ(test::slurp(d / "tune.score"),
            test::slurp(std::string(TEST_SOURCE_DIR) + "/assets/tune.score"));
  const std::string text = test::slurp(d / "mine.toml");
  EXPECT_NE(text.find("radbuild tune.score --rad tune.rad"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 20), "# tune = \"tune.rad\"\n");
  ASSERT_EQ(
      test::shell("cd " + d.string() + " && " + kBin + "radbuild tune.score --rad tune.rad").code,
      0);
  EXPECT_EQ(test::slurp(d / "tune.rad"), test::slurp(kBin + "tune.rad"));
  write_file(d / "mine.toml", text.substr(0, text.size() - 20) + "tune = \"tune.rad\"\n");
  const advert::ReadResult r = advert::read_advert_file((d / "mine.toml").string(), board_own());
  ASSERT_TRUE(r.ok()) << r.error;
  const std::uint8_t both = kContentLoaderPart | kContentScrollerPart;
  EXPECT_EQ(advert::content_block(r.advert, both), advert::content_block(board_own(), both));

  const struct {
    std::string command;
    int code;
    std::string says;
  } refused[] = {
      {"--new other.toml --with-score", 1, "advert: tune.score exists; it is left as it is\n"},
      {"--new - --with-score", 2,
       "advert: --with-score: writes tune.score beside the new advert file, and standard output "
       "is none\n"},
      {"mine.toml --with-score", 2, "advert: --with-score: needs --new\n"},
  };
  for (const auto& k : refused) {
    SCOPED_TRACE(k.command);
    const test::ShellResult bad =
        test::shell("cd " + d.string() + " && " + kBin + "advert " + k.command);
    EXPECT_EQ(bad.code, k.code);
    EXPECT_EQ(bad.output, k.says);
  }
  EXPECT_FALSE(fs::exists(d / "other.toml"));
}

// The room the loader's DOS image states for its content (0 without a DOS build), and an advert
// file in `dir` whose tune, beside the board's own texts, fills it and `extra` bytes more.
std::size_t loader_room() {
  const fs::path image = std::string(TEST_BINARY_DIR) + "/dos/LOADER.IMG";
  if (!fs::exists(image)) return 0;
  const std::string bytes = test::slurp(image);
  return test::le16(bytes, bytes.size() - 2);
}
fs::path advert_filling_the_loader(const fs::path& dir, std::size_t extra) {
  const std::size_t texts_bytes =
      advert::content_block(board_own(), kContentLoaderPart).size() - TuneModuleBytes;
  std::vector<std::uint8_t> big = fast_tune();
  big.resize(loader_room() - texts_bytes + extra, 0);  // bytes after the module are never read
  const std::string name = "big" + std::to_string(extra);
  write_file(dir / (name + ".rad"), std::string(big.begin(), big.end()));
  write_file(dir / (name + ".toml"), "tune = \"" + name + ".rad\"");
  return dir / (name + ".toml");
}

// With no output named, the tool checks the file: it is ok, the room its content leaves in each
// DOS program, and the banner the loader leaves, plain where standard output is no terminal (in
// colour on one: advert_terminal_test.cpp); a fault, or content that a DOS program cannot hold,
// is a line on standard error and exit code 1.
TEST(AdvertTool, WithNoOutputItChecksTheFileAndShowsTheBanner) {
  Dir dir("advert_check");
  const std::string board = std::string(TEST_SOURCE_DIR) + "/assets/tuh.advert.toml";
  const test::ShellResult r = test::shell(kBin + "advert " + board);
  ASSERT_EQ(r.code, 0) << r.output;
  std::string want = board + ": ok\n";
  if (loader_room() > 0) {
    const std::string scroller_image =
        test::slurp(std::string(TEST_BINARY_DIR) + "/dos/SCROLLER.IMG");
    const std::size_t rooms[] = {loader_room(),
                                 test::le16(scroller_image, scroller_image.size() - 2)};
    const char* names[] = {"LOADER.COM", "SCROLLER.COM"};
    const std::uint8_t parts[] = {kContentLoaderPart, kContentScrollerPart};
    for (int i = 0; i < 2; ++i) {
      const std::size_t taken = advert::content_block(board_own(), parts[i]).size();
      want += std::string(names[i]) + ": the advert's content takes " + std::to_string(taken) +
              " of its " + std::to_string(rooms[i]) + " bytes of room, " +
              std::to_string(rooms[i] - taken) + " left\n";
    }
  } else {
    want += "LOADER.COM, SCROLLER.COM: this build has no DOS programs";
  }
  EXPECT_EQ(r.output.rfind(want, 0), 0u) << r.output;
  // The banner, as the loader shows it on its text screen.
  const test::ShellResult shown =
      test::shell(kBin + "loader --headless --key-at 0 --advert " + board);
  ASSERT_EQ(shown.code, 0);
  EXPECT_EQ(r.output.substr(r.output.find("The banner, as the loader leaves it:\n")),
            "The banner, as the loader leaves it:\n" + shown.output);
  EXPECT_NE(shown.output.find("\xc2\xb7 qorv distro \xc2\xb7"), std::string::npos);

  // Faults: one line each, and nothing on standard output.
  write_file(dir.path() / "bad.toml", "banner = \"|15ok |X\"");
  std::vector<std::pair<std::string, std::string>> faults = {
      {(dir.path() / "bad.toml").string(),
       (dir.path() / "bad.toml").string() + ":1:17: banner: '|X' is no pipe code"}};
  if (loader_room() > 0) {
    const fs::path big = advert_filling_the_loader(dir.path(), 1);
    faults.push_back({big.string(), "advert: " + big.string() + ": LOADER.COM has room for " +
                                        std::to_string(loader_room()) + " bytes of content"});
  }
  for (const auto& [file, says] : faults) {
    const test::ShellResult bad = test::shell("(" + kBin + "advert " + file + " 2>&1 >/dev/null)");
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.output.rfind(says, 0), 0u) << bad.output;
    EXPECT_EQ(std::count(bad.output.begin(), bad.output.end(), '\n'), 1) << bad.output;
    EXPECT_EQ(test::shell("(" + kBin + "advert " + file + " 2>/dev/null)").output, "");
  }
  // Standard output that cannot be written is a fault too.
  const test::ShellResult full = test::shell("(" + kBin + "advert " + board + " >/dev/full)");
  EXPECT_EQ(full.code, 1);
  EXPECT_EQ(full.output.rfind("advert: cannot write standard output: ", 0), 0u) << full.output;
}

// What the docs say of the DOS programs' room is this build's: the check of the board's own as
// docs/advert.md shows it, and the largest tunes beside the board's own texts and beside the
// longest (60 balls, 64 strip lines, a banner of 255), wherever they are named.
TEST(AdvertTool, TheDocsStateTheRoomOfThisBuild) {
  if (loader_room() == 0) GTEST_SKIP() << "no DOS build";
  const std::string board = std::string(TEST_SOURCE_DIR) + "/assets/tuh.advert.toml";
  const std::string advert_md = test::slurp(std::string(TEST_SOURCE_DIR) + "/docs/advert.md");
  const test::ShellResult check = test::shell("cd " + std::string(TEST_SOURCE_DIR) + " && " + kBin +
                                              "advert assets/tuh.advert.toml");
  ASSERT_EQ(check.code, 0) << check.output;
  EXPECT_NE(advert_md.find("$ advert assets/tuh.advert.toml\n" + check.output + "```"),
            std::string::npos)
      << check.output;
  const std::size_t own_texts =
      advert::content_block(board_own(), kContentLoaderPart).size() - TuneModuleBytes;
  // The longest: the board's own with its figure, strip and banner at their limits.
  std::size_t longest_texts =
      own_texts + (1 + 4 * kMaxFigurePoints) + (1 + kMaxStripLines * kStripLineBytes) + (1 + 255);
  for (int i = 0; i < advert::kFieldCount; ++i) {
    const std::string key = advert::kAdvertFields[i].field.key;
    if (key == "letters" || key == "strip" || key == "banner")
      longest_texts -= board_own().fields[i].size();
  }
  const std::string beside_own = std::to_string(loader_room() - own_texts);
  const std::string beside_longest = std::to_string(loader_room() - longest_texts);
  for (const char* file :
       {"README.md", "docs/advert.md", "docs/tune.md", "assets/tuh.advert.toml"}) {
    const std::string text = test::slurp(std::string(TEST_SOURCE_DIR) + "/" + file);
    EXPECT_NE(text.find(" " + beside_own + " bytes"), std::string::npos)
        << file << ": " << beside_own;
  }
  for (const char* file : {"README.md", "docs/advert.md"})
    EXPECT_NE(test::slurp(std::string(TEST_SOURCE_DIR) + "/" + file)
                  .find("room for " + std::to_string(loader_room()) + " bytes"),
              std::string::npos)
        << file;
  for (const char* file : {"docs/advert.md", "docs/tune.md"})
    EXPECT_NE(test::slurp(std::string(TEST_SOURCE_DIR) + "/" + file).find(" " + beside_longest),
              std::string::npos)
        << file << ": " << beside_longest;
}

// The programs show an advert that their DOS build has no room for, and warn once that
// advert --dos refuses it.
TEST(AdvertTool, TheProgramsWarnOfAnAdvertTheirDosProgramCannotHold) {
  if (loader_room() == 0) GTEST_SKIP() << "no DOS build";
  Dir dir("advert_warn");
  for (const std::size_t extra : {0, 1}) {
    const fs::path big = advert_filling_the_loader(dir.path(), extra);
    const test::ShellResult loader =
        test::shell(kBin + "loader --headless --key-at 0.2 --quiet --advert " + big.string());
    EXPECT_EQ(loader.code, 0);
    if (extra == 0) {
      EXPECT_EQ(loader.output, "");
      continue;
    }
    EXPECT_EQ(loader.output, "loader: warning: " + big.string() + ": LOADER.COM has room for " +
                                 std::to_string(loader_room()) +
                                 " bytes of content; this advert's take " +
                                 std::to_string(loader_room() + 1) +
                                 " (most of it the tune), so advert --dos refuses it\n");
    // The scroller carries none of the tune: its program has room.
    const test::ShellResult scroller =
        test::shell(kBin + "scroller --headless --key-at 0.2 --quiet --advert " + big.string());
    EXPECT_EQ(scroller.code, 0);
    EXPECT_EQ(scroller.output, "");
  }
}

TEST(AdvertTool, DosProgramsAreTheImagesWithTheBlockAndTheBoardsOwnAreTheBuilds) {
  if (!fs::exists(std::string(TEST_BINARY_DIR) + "/dos/LOADER.IMG")) GTEST_SKIP() << "no DOS build";
  Dir dir("advert_dos");
  ASSERT_EQ(test::shell(kBin + "advert " + TEST_SOURCE_DIR + "/assets/tuh.advert.toml --dos " +
                        dir.path().string())
                .code,
            0);
  for (const char* name : {"LOADER", "SCROLLER"}) {
    SCOPED_TRACE(name);
    const std::string made = test::slurp(dir.path() / (std::string(name) + ".COM"));
    EXPECT_EQ(made, test::slurp(std::string(TEST_BINARY_DIR) + "/dos/" + name + ".COM"));
    const std::string image = test::slurp(std::string(TEST_BINARY_DIR) + "/dos/" + name + ".IMG");
    ASSERT_GT(made.size(), image.size());
    EXPECT_EQ(made.substr(0, image.size()), image);
    EXPECT_EQ(made.substr(image.size(), 4), "ADVT");
    EXPECT_EQ(image.substr(image.size() - 6, 4), "ADVR");
    // The block fits the room the image's tail states.
    EXPECT_LE(made.size() - image.size(), test::le16(image, image.size() - 2));
  }
  // The loader's room, exactly: a tune that fills it beside the board's own texts fits, one
  // byte more is refused with a line that states the room, and nothing is written.
  const std::string loader_image = test::slurp(std::string(TEST_BINARY_DIR) + "/dos/LOADER.IMG");
  const std::size_t room = loader_room();
  for (const std::size_t extra : {0, 1}) {
    SCOPED_TRACE(extra);
    const fs::path out = dir.path() / ("out" + std::to_string(extra));
    const test::ShellResult r =
        test::shell(kBin + "advert " + advert_filling_the_loader(dir.path(), extra).string() +
                    " --dos " + out.string());
    if (extra == 0) {
      EXPECT_EQ(r.code, 0) << r.output;
      EXPECT_EQ(fs::file_size(out / "LOADER.COM"), loader_image.size() + room);
      continue;
    }
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("LOADER.COM has room for " + std::to_string(room) +
                            " bytes of content; this advert's take " + std::to_string(room + 1) +
                            " (most of it the tune)"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(out));
  }
  // The scroller has room for its longest texts.
  std::string closing = "closing = [";
  for (int i = 0; i < kMaxClosingLines; ++i)
    closing += "\"" + std::string(kClosingLineChars, '-') + "\",";
  const advert::ReadResult longest =
      read("message = \"" + std::string(255, 'A') + "\"\n" + closing + "]");
  ASSERT_TRUE(longest.ok()) << longest.error;
  const std::string scroller_image =
      test::slurp(std::string(TEST_BINARY_DIR) + "/dos/SCROLLER.IMG");
  EXPECT_LE(advert::content_block(longest.advert, kContentScrollerPart).size(),
            test::le16(scroller_image, scroller_image.size() - 2));
}

// --- The web page --------------------------------------------------------------------------

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  // The search goes on after the inserted text, so a replacement that contains what is sought
  // isn't found again. Turning <title> into <title><title>, as a test below does, would otherwise
  // never end. FROM must not be empty.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

// The page's template filled in as the build fills it, for a page served at TUH's own address
// that offers these files.
std::string built_page(const std::vector<std::string>& downloads) {
  std::string html = test::slurp(std::string(TEST_SOURCE_DIR) + "/web/index.html");
  replace_all(html, "<!-- og:url -->",
              "<meta property=\"og:url\" content=\"https://tuh.example/\">");
  replace_all(html, "@SITE_URL@", "https://tuh.example/");
  replace_all(html, "@PREVIEW_WIDTH@", "1200");
  replace_all(html, "@PREVIEW_HEIGHT@", "630");
  replace_all(html, "<!-- downloads -->\n", "");
  replace_all(html, "<!-- end downloads -->\n", "");
  std::string items;
  for (const std::string& name : downloads)
    items += "    <li><a href=\"" + name + "\" download>" + name + "</a>, 36 KB: a file</li>\n";
  replace_all(html, "@DOWNLOADS@\n", items);
  replace_all(html, "@STRIP_ITEMS@\n", "    <li>tuh</li>\n    <li>sysop quenz</li>\n");
  replace_all(html, "@MESSAGE@", "THE UNDERHALL BBS [TUH]");
  return html;
}

// The texts of an advert's pictures.
const host::PictureTexts kWormTexts = {"    <li>the wormhole</li>\n", "WORMHOLE &amp; CO"};

// The content of a page's meta element, by its name or property; "(none)" when it has none,
// "(twice)" when it has more than one.
std::string meta(const std::string& html, const std::string& key) {
  // One result is shared by both spellings of the attribute, so a key given once as a name and
  // once as a property counts as twice. The content is returned as it stands in the page, with its
  // entities still escaped.
  std::string found = "(none)";
  for (const std::string& attribute : {"name=\"" + key + "\"", "property=\"" + key + "\""}) {
    const std::string open = "<meta " + attribute + " content=\"";
    for (std::size_t at = 0; (at = html.find(open, at)) != std::string::npos; ++at) {
      if (found != "(none)") return "(twice)";
      const std::size_t from = at + open.size();
      found = html.substr(from, html.find('"', from) - from);
    }
  }
  return found;
}

// Takes the text from the first OPEN to the next CLOSE after it. When CLOSE doesn't follow, the
// rest of the page is returned.
std::string between(const std::string& html, const std::string& open, const std::string& close) {
  const std::size_t at = html.find(open);
  if (at == std::string::npos) return "(none)";
  const std::size_t from = at + open.size();
  return html.substr(from, html.find(close, from) - from);
}

TEST(AdvertPage, NamesTheAdvertsLettersAsTheBoardAndKeepsTheRest) {
  const std::string built = built_page({"LOADER.COM", "SCROLLER.COM", "tune.rad"});
  ASSERT_NE(built.find("TUH"), std::string::npos);  // the fixture is the board's own page
  const advert::PageResult made =
      advert::advert_page(built, "W0RM", "", kWormTexts, "",
                          {{"LOADER.COM", 36208}, {"SCROLLER.COM", 1023}, {"tune.rad", 1024}});
  ASSERT_EQ(made.error, "");
  const std::string& html = made.html;
  EXPECT_EQ(between(html, "<title>", "</title>"), "W0RM BBS advertisements");
  EXPECT_EQ(between(html, "<h1>", "</h1>"), "W0RM BBS advertisements");
  EXPECT_EQ(meta(html, "og:title"), "W0RM BBS advertisements");
  const std::string description = meta(html, "description");
  EXPECT_NE(description.find("advertisement programs of W0RM BBS"), std::string::npos)
      << description;
  EXPECT_EQ(meta(html, "og:description"), description);
  EXPECT_NE(meta(html, "og:image:alt").find("the letters W0RM"), std::string::npos);
  EXPECT_EQ(between(html, "<p class=\"about\">", " ").rfind("W0RM", 0), 0u);
  EXPECT_EQ(between(html, "aria-label=\"The loader: the letters ", " "), "W0RM");
  // What the pictures say, the advert's.
  EXPECT_EQ(between(html, "<ol class=\"strip-lines\">\n", "</ol>"),
            kWormTexts.strip_items + "    ");
  EXPECT_EQ(between(html, "<p class=\"message\">", "</p>"), kWormTexts.message);
  // The line that shows a program elsewhere names no address: the page fills in its own.
  EXPECT_EQ(between(html, "<code>&lt;iframe src=\"", "\""), "?embed=loader");
  // The preview beside the page, and no address of the board's own page.
  EXPECT_EQ(meta(html, "og:image"), "preview.png");
  EXPECT_EQ(meta(html, "og:url"), "(none)");
  for (const char* other : {"TUH", "Underhall", "tuh.example"})
    EXPECT_EQ(html.find(other), std::string::npos) << other;
  // Each download at its own size, as the page shows sizes.
  EXPECT_NE(html.find("LOADER.COM</a>, 35 KB: a file"), std::string::npos);
  EXPECT_NE(html.find("SCROLLER.COM</a>, 1023 bytes: a file"), std::string::npos);
  EXPECT_NE(html.find("tune.rad</a>, 1 KB: a file"), std::string::npos);
  // The rest as it was: the programs' panels, the page's script.
  const auto panels = [](const std::string& h) {
    return h.substr(h.find("<main>"),
                    h.find("<section class=\"panel\" id=\"downloads\">") - h.find("<main>"));
  };
  std::string built_panels = panels(built);
  replace_all(built_panels, "the letters TUH in", "the letters W0RM in");
  replace_all(built_panels, "    <li>tuh</li>\n    <li>sysop quenz</li>\n", kWormTexts.strip_items);
  replace_all(built_panels, "THE UNDERHALL BBS [TUH]", kWormTexts.message);
  EXPECT_EQ(panels(html), built_panels);
  EXPECT_EQ(html.substr(html.find("</main>")), built.substr(built.find("</main>")));

  // Served at an address: the preview's is absolute and the page names its own, once.
  const std::string address = "https://wormhole.example/bbs/?a=1&b=\"2\"/";
  const advert::PageResult served = advert::advert_page(built, "W0RM", "", kWormTexts, address, {});
  ASSERT_EQ(served.error, "");
  const std::string escaped = "https://wormhole.example/bbs/?a=1&amp;b=&quot;2&quot;/";
  EXPECT_EQ(meta(served.html, "og:url"), escaped);
  EXPECT_EQ(meta(served.html, "og:image"), escaped + "preview.png");
  EXPECT_LT(served.html.find("og:url"), served.html.find("og:image"));
  EXPECT_EQ(between(served.html, "<code>&lt;iframe src=\"", "\""), escaped + "?embed=loader");
  EXPECT_EQ(served.html.find("tuh.example"), std::string::npos);
  // A page built without an address, given one.
  std::string plain = built;
  replace_all(plain, "<meta property=\"og:url\" content=\"https://tuh.example/\">\n", "");
  replace_all(plain, "https://tuh.example/", "");
  EXPECT_EQ(advert::advert_page(plain, "W0RM", "", kWormTexts, "https://w.example/", {}).html,
            advert::advert_page(built, "W0RM", "", kWormTexts, "https://w.example/", {}).html);
}

// A board's name names it in the page's texts, escaped, in place of its letters; the board's own
// name gives the built page's texts as they are.
TEST(AdvertPage, ANameNamesTheBoardAndTheBoardsOwnGivesTheBuiltPage) {
  const std::string built = built_page({"LOADER.COM", "tune.rad"});
  const host::PictureTexts own = {"    <li>tuh</li>\n    <li>sysop quenz</li>\n",
                                  "THE UNDERHALL BBS [TUH]"};
  const advert::PageResult same =
      advert::advert_page(built, "TUH", "TUH, The Underhall", own, "https://tuh.example/",
                          {{"LOADER.COM", 36 * 1024}, {"tune.rad", 36 * 1024}});
  ASSERT_EQ(same.error, "");
  EXPECT_EQ(same.html, built);
  const std::string manifest =
      test::slurp(std::string(TEST_SOURCE_DIR) + "/web/manifest.webmanifest");
  EXPECT_EQ(advert::advert_manifest(manifest, "TUH", "TUH, The Underhall").html, manifest);

  const advert::PageResult made =
      advert::advert_page(built, "W0RM", "Ann & \"Bo\" <W0rm>", kWormTexts, "", {});
  ASSERT_EQ(made.error, "");
  const std::string board = "Ann &amp; &quot;Bo&quot; &lt;W0rm&gt;";
  EXPECT_EQ(between(made.html, "<title>", "</title>"), board + " BBS advertisements");
  EXPECT_EQ(between(made.html, "<h1>", "</h1>"), board + " BBS advertisements");
  EXPECT_EQ(meta(made.html, "og:title"), board + " BBS advertisements");
  EXPECT_NE(meta(made.html, "description").find("programs of " + board + " BBS, running"),
            std::string::npos);
  EXPECT_EQ(between(made.html, "<p class=\"about\">", "; <b>"), board + " is a bulletin board");
  EXPECT_NE(meta(made.html, "og:image:alt").find("the letters W0RM in"), std::string::npos);
  const advert::PageResult app = advert::advert_manifest(manifest, "W0RM", "Ann \\ \"Bo\"");
  EXPECT_NE(app.html.find("\"name\": \"Ann \\\\ \\\"Bo\\\" BBS advertisements\","),
            std::string::npos)
      << app.html;
  EXPECT_NE(app.html.find("\"short_name\": \"W0RM BBS\","), std::string::npos);
}

TEST(AdvertPage, APageWithoutItsTextsIsRefusedWithWhatItLacks) {
  const std::string built = built_page({});
  const struct {
    std::string from, to;
    const char* says;
  } cases[] = {
      {"<h1>", "<h2>", "no <h1>"},
      {"<title>", "<title><title>", "more than one <title>"},
      {"<meta property=\"og:image\" ", "<meta ", "no <meta property=\"og:image\" content=\""},
      {"</p>", "", "no </p> after <p class=\"about\">"},
      {"<p class=\"message\">", "<p>", "no <p class=\"message\">"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.says);
    std::string html = built;
    replace_all(html, k.from, k.to);
    const advert::PageResult r = advert::advert_page(html, "W0RM", "", kWormTexts, "", {});
    EXPECT_EQ(r.html, "");
    EXPECT_NE(r.error.find(k.says), std::string::npos) << r.error;
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
  }
}

TEST(AdvertPage, TheSitesAddressIsHttpOrHttpsWithoutBlanksEndingInASlash) {
  const struct {
    const char* text;
    // An empty text means that the address is refused. An accepted one gains a slash at its end if
    // it has none, so file names can be added straight after it.
    const char* address;
  } cases[] = {
      {"https://w.example", "https://w.example/"},
      {"http://w.example/bbs/", "http://w.example/bbs/"},
      {"ftp://w.example/", ""},
      {"https://", ""},
      {"https://w.example/a b", ""},
      {"w.example", ""},
      {"", ""},
      {"https://w.example/\t", ""},
  };
  for (const auto& k : cases) EXPECT_EQ(advert::site_address(k.text), k.address) << k.text;
}

TEST(AdvertPage, TheManifestAndTheServiceWorkerAreTheAdverts) {
  const std::string manifest =
      test::slurp(std::string(TEST_SOURCE_DIR) + "/web/manifest.webmanifest");
  const advert::PageResult m = advert::advert_manifest(manifest, "W0RM", "");
  ASSERT_EQ(m.error, "");
  EXPECT_NE(m.html.find("\"name\": \"W0RM BBS advertisements\","), std::string::npos) << m.html;
  EXPECT_NE(m.html.find("\"short_name\": \"W0RM BBS\","), std::string::npos) << m.html;
  EXPECT_EQ(m.html.find("TUH"), std::string::npos);

  std::string worker = test::slurp(std::string(TEST_SOURCE_DIR) + "/web/sw.js");
  replace_all(worker, "'@VERSION@'", "'0123456789abcdef'");
  const advert::PageResult w = advert::advert_service_worker(worker, "fedcba9876543210");
  ASSERT_EQ(w.error, "");
  EXPECT_NE(w.html.find("const kVersion = 'fedcba9876543210';"), std::string::npos);
  EXPECT_EQ(w.html.size(), worker.size());

  const advert::PageResult lacking = advert::advert_manifest("{}", "W0RM", "");
  EXPECT_EQ(lacking.html, "");
  EXPECT_NE(lacking.error.find("its manifest.webmanifest has no \"name\": \""), std::string::npos)
      << lacking.error;
}

// The version follows every file's name and bytes, whatever their order.
TEST(AdvertPage, TheSitesVersionFollowsEachOfItsFiles) {
  const std::vector<std::uint8_t> a = {1, 2, 3}, b = {4}, a2 = {1, 2, 4}, none = {};
  const std::string version = advert::site_version({{"a.js", &a}, {"b.js", &b}});
  EXPECT_EQ(version.size(), 16u);
  EXPECT_EQ(advert::site_version({{"b.js", &b}, {"a.js", &a}}), version);
  for (const auto& other :
       std::vector<std::vector<std::pair<std::string, const std::vector<std::uint8_t>*>>>{
           {{"a.js", &a2}, {"b.js", &b}},
           {{"c.js", &a}, {"b.js", &b}},
           {{"a.js", &a}},
           {{"a.js", &a}, {"b.js", &b}, {"e", &none}},
       })
    EXPECT_NE(advert::site_version(other), version);
  // FNV-1a of nothing is its offset basis.
  EXPECT_EQ(advert::site_version({}), "cbf29ce484222325");
}

// A PNG's pixels as RGB.
struct Picture {
  // The size stays 0 by 0 when the file can't be read, so a check of the width also catches a
  // missing picture.
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};
Picture read_png(const fs::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Picture out;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return out;
  // Has to be set between the two libpng calls: the first fills in the file's own format, and both
  // the buffer's size and the conversion follow this one. It gives three bytes a pixel, in rows
  // without padding.
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return {};
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  return out;
}

// A built page of the board's own, as far as the tool reads it: its index.html, its module,
// a script, the files the advert gives a page, and the DOS programs where this build has them.
fs::path fake_built_page(const fs::path& dir, bool with_dos) {
  const fs::path page = dir / "built";
  fs::create_directories(page);
  std::vector<std::string> downloads = {"tune.rad"};
  if (with_dos) downloads = {"LOADER.COM", "SCROLLER.COM", "tune.rad"};
  write_file(page / "index.html", built_page(downloads));
  write_file(page / "manifest.webmanifest",
             test::slurp(std::string(TEST_SOURCE_DIR) + "/web/manifest.webmanifest"));
  std::string worker = test::slurp(std::string(TEST_SOURCE_DIR) + "/web/sw.js");
  replace_all(worker, "'@VERSION@'", "'0123456789abcdef'");
  write_file(page / "sw.js", worker);
  for (const char* name : {"bbsads.wasm", "page.js", "preview.png", "advert.dat", "tune.rad",
                           "icon-32.png", "icon-512.png"})
    write_file(page / name, std::string("built ") + name);
  if (with_dos)
    for (const char* name : {"LOADER.COM", "SCROLLER.COM"}) write_file(page / name, "built");
  return page;
}

// The made page: the built page's files, the advert's content, tune and texts, and a preview
// whose every pixel that lies within one pixel of the loader's refresh has that pixel's colour.
TEST(AdvertTool, WebWritesTheAdvertsPageWithAPreviewOfItsOwnLoader) {
  Dir dir("advert_web");
  const bool with_dos = fs::exists(std::string(TEST_BINARY_DIR) + "/dos/LOADER.IMG");
  const fs::path built = fake_built_page(dir.path(), with_dos);
  const std::string advert_file = std::string(TEST_SOURCE_DIR) + "/tests/dos/test.advert.toml";
  const fs::path made = dir.path() / "made";
  const test::ShellResult r = test::shell(kBin + "advert " + advert_file + " --web " +
                                          made.string() + " --page " + built.string());
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(r.output, "");
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(made)) names.insert(e.path().filename());
  std::set<std::string> want = {"index.html",   "bbsads.wasm",  "page.js",
                                "preview.png",  "advert.dat",   "tune.rad",
                                "sw.js",        "icon-32.png",  "icon-180.png",
                                "icon-192.png", "icon-512.png", "manifest.webmanifest"};
  if (with_dos) want.insert({"LOADER.COM", "SCROLLER.COM"});
  EXPECT_EQ(names, want);
  EXPECT_EQ(test::slurp(made / "page.js"), "built page.js");
  EXPECT_EQ(test::slurp(made / "tune.rad"),
            std::string(reinterpret_cast<const char*>(TuneModule), TuneModuleBytes));
  const std::string html = test::slurp(made / "index.html");
  EXPECT_EQ(between(html, "<title>", "</title>"), "W0RM BBS advertisements");
  EXPECT_EQ(html.find("TUH"), std::string::npos);
  // What the pictures say: the advert's strip lines and message.
  EXPECT_EQ(between(html, "<ol class=\"strip-lines\">\n    <li>", "</li>"), "the wormhole");
  EXPECT_EQ(between(html, "<p class=\"message\">", " "), "THE");
  EXPECT_NE(
      test::slurp(made / "manifest.webmanifest").find("\"name\": \"W0RM BBS advertisements\""),
      std::string::npos);
  // The service worker has the version of this site: the same for the same advert, another
  // for another.
  const std::string version = between(test::slurp(made / "sw.js"), "const kVersion = '", "'");
  EXPECT_EQ(version.size(), 16u);
  EXPECT_NE(version, "0123456789abcdef");
  const fs::path again = dir.path() / "again";
  ASSERT_EQ(test::shell(kBin + "advert " + advert_file + " --web " + again.string() + " --page " +
                        built.string())
                .code,
            0);
  EXPECT_EQ(test::slurp(again / "sw.js"), test::slurp(made / "sw.js"));
  // The icons: the figure on the page's background, in the advert's sky-blue balls.
  for (const int size : host::kIconSizes) {
    const Picture icon = read_png(made / ("icon-" + std::to_string(size) + ".png"));
    ASSERT_EQ(icon.width, size);
    ASSERT_EQ(icon.height, size);
    EXPECT_EQ(std::vector<std::uint8_t>(icon.rgb.begin(), icon.rgb.begin() + 3),
              (std::vector<std::uint8_t>{0x14, 0x16, 0x1a}));
    int blue = 0;
    for (std::size_t i = 0; i < icon.rgb.size(); i += 3)
      blue += icon.rgb[i + 2] > icon.rgb[i] + 40 && icon.rgb[i + 1] > icon.rgb[i] + 20;
    EXPECT_GT(blue, size * size / 50) << size;
  }
  if (with_dos) {
    const auto size = fs::file_size(made / "LOADER.COM");
    EXPECT_NE(html.find("LOADER.COM</a>, " + std::to_string((size + 512) / 1024) + " KB:"),
              std::string::npos);
  }

  // The loader with the advert, headless, at the refresh of the preview.
  ASSERT_EQ(
      test::shell(kBin + "loader --headless --advert " + advert_file + " --key-at 1.4 --png " +
                  (dir.path() / "f%d.png").string() + " --png-at all")
          .code,
      0);
  const Picture frame = read_png(dir.path() / "f91.png");
  const Picture preview = read_png(made / "preview.png");
  ASSERT_EQ(frame.width, 320);
  ASSERT_EQ(preview.width, 1200);
  ASSERT_EQ(preview.height, 630);
  const int left = (1200 - 840) / 2;
  int within = 0;
  for (int y = 0; y < 630; ++y) {
    const int sy = y * 200 / 630;
    if (((y + 1) * 200 - 1) / 630 != sy) continue;
    for (int x = 0; x < 840; ++x) {
      const int sx = x * 320 / 840;
      if (((x + 1) * 320 - 1) / 840 != sx) continue;
      ++within;
      const std::uint8_t* want_rgb = &frame.rgb[3 * (sy * 320 + sx)];
      const std::uint8_t* got = &preview.rgb[3 * (y * 1200 + left + x)];
      ASSERT_TRUE(std::equal(got, got + 3, want_rgb)) << "at " << x + left << "," << y;
    }
  }
  EXPECT_GT(within, 840 * 630 / 3);
  // Beside the picture, the page's background.
  EXPECT_EQ(std::vector<std::uint8_t>(preview.rgb.begin(), preview.rgb.begin() + 3),
            (std::vector<std::uint8_t>{0x14, 0x16, 0x1a}));

  // An advert that leaves its letters and name out has the board's own figure, and is named
  // by its letters: the board's own name is its file's.
  write_file(dir.path() / "strip.toml", "strip = [\"only a strip\"]");
  const fs::path own = dir.path() / "own";
  ASSERT_EQ(test::shell(kBin + "advert " + (dir.path() / "strip.toml").string() + " --web " +
                        own.string() + " --page " + built.string())
                .code,
            0);
  EXPECT_EQ(between(test::slurp(own / "index.html"), "<title>", "</title>"),
            "TUH BBS advertisements");
  EXPECT_NE(between(test::slurp(own / "sw.js"), "const kVersion = '", "'"), version);

  // A page that is not the one the tool knows: one line naming it, and nothing written.
  std::string lacking = test::slurp(built / "index.html");
  replace_all(lacking, "<h1>", "<h2>");
  write_file(built / "index.html", lacking);
  const fs::path refused = dir.path() / "refused";
  const test::ShellResult bad = test::shell(kBin + "advert " + advert_file + " --web " +
                                            refused.string() + " --page " + built.string());
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.output.rfind("advert: " + built.string() + ": its index.html has no <h1>", 0), 0u)
      << bad.output;
  EXPECT_EQ(std::count(bad.output.begin(), bad.output.end(), '\n'), 1) << bad.output;
  EXPECT_FALSE(fs::exists(refused));
}

// Two outputs in one folder are refused before anything is written, whatever names the folder.
TEST(AdvertTool, DosAndWebInOneFolderAreRefused) {
  Dir dir("advert_one_folder");
  const fs::path built = fake_built_page(dir.path(), false);
  fs::create_directory(dir.path() / "kept");
  fs::create_directory_symlink("kept", dir.path() / "link");
  const std::string advert_file = std::string(TEST_SOURCE_DIR) + "/tests/dos/test.advert.toml";
  const struct {
    const char* dos;
    const char* web;
  } cases[] = {{"new", "new"}, {"new", "./new/"}, {"kept", "link"}, {"kept/../new", "new"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.dos) + " " + k.web);
    const test::ShellResult r =
        test::shell("cd " + dir.path().string() + " && " + kBin + "advert " + advert_file +
                    " --dos " + k.dos + " --web " + k.web + " --page " + built.string());
    EXPECT_EQ(r.code, 2) << r.output;
    EXPECT_EQ(r.output.rfind("advert: --dos and --web name the same folder, ", 0), 0u) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_FALSE(fs::exists(dir.path() / "new"));
    EXPECT_TRUE(fs::is_empty(dir.path() / "kept"));
  }
  // Folders of their own are fine, one inside the other too.
  const test::ShellResult r =
      test::shell("cd " + dir.path().string() + " && " + kBin + "advert " + advert_file +
                  " --dos new --web new/web --page " + built.string());
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_TRUE(fs::exists(dir.path() / "new/LOADER.COM") || !fs::exists(kBin + "../dos/LOADER.IMG"));
  EXPECT_TRUE(fs::exists(dir.path() / "new/web/index.html"));
}

// A run that fails on the way leaves no folder it made, however deep, and a folder that was
// there before as it was.
TEST(AdvertTool, AFailedRunLeavesNoNewFolder) {
  Dir dir("advert_no_folder");
  const fs::path built = fake_built_page(dir.path(), false);
  fs::create_directory(dir.path() / "there");
  const std::string advert_file = std::string(TEST_SOURCE_DIR) + "/tests/dos/test.advert.toml";
  const struct {
    const char* name;
    std::string command;  // run in the test's folder
    int code;
  } cases[] = {
      {"a full disk",
       "BBSADS_TEST_DISK_BYTES=100 " + kTestBin + "advert " + advert_file +
           " --web made/deep --page " + built.string(),
       1},
      {"a video that cannot be written",
       kBin + "advert " + advert_file + " --web made/deep --page " + built.string() +
           " --video /proc/none/v.mp4",
       3},
      {"into a folder that was there",
       "BBSADS_TEST_DISK_BYTES=100 " + kTestBin + "advert " + advert_file + " --web there --page " +
           built.string(),
       1},
      {"a full disk under --dos",
       "BBSADS_TEST_DISK_BYTES=100 " + kTestBin + "advert " + advert_file + " --dos made/dos", 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const test::ShellResult r = test::shell("cd " + dir.path().string() + " && " + k.command);
    if (std::string(k.name).find("--dos") != std::string::npos &&
        !fs::exists(std::string(TEST_BINARY_DIR) + "/dos/LOADER.IMG"))
      continue;  // a build without the DOS programs refuses --dos before it writes anything
    EXPECT_EQ(r.code, k.code) << r.output;
    EXPECT_FALSE(fs::exists(dir.path() / "made")) << r.output;
    EXPECT_TRUE(fs::is_directory(dir.path() / "there"));
    EXPECT_TRUE(fs::is_empty(dir.path() / "there"));
  }
}

// A relative tune is found from the advert file's folder as its name gives it: beside a link to
// the file, not beside the file it leads to, and ".." taken as written.
TEST(AdvertTool, ARelativeTuneIsFoundFromTheFolderTheAdvertsNameGives) {
  Dir dir("advert_tune_path");
  const fs::path d = dir.path();
  fs::create_directories(d / "real/sub");
  fs::create_directory(d / "boards");
  write_file(d / "real/x.toml", "tune = \"t.rad\"\n");
  fs::create_symlink("../real/x.toml", d / "boards/x.toml");
  fs::create_directory_symlink("real/sub", d / "link");
  // One tune in each folder the rule could pick, each with a speed of its own to tell them by.
  const auto tune_with = [](std::uint8_t speed) {
    std::vector<std::uint8_t> t = fast_tune();
    t[17] = static_cast<std::uint8_t>((t[17] & ~0x1F) | speed);
    return t;
  };
  const std::vector<std::uint8_t> beside_link = tune_with(4), beside_file = tune_with(5),
                                  here = tune_with(6);
  write_file(d / "boards/t.rad", std::string(beside_link.begin(), beside_link.end()));
  write_file(d / "real/t.rad", std::string(beside_file.begin(), beside_file.end()));
  write_file(d / "t.rad", std::string(here.begin(), here.end()));
  const struct {
    const char* named;  // the advert file's name, from the test's folder
    const std::vector<std::uint8_t>& tune;
  } cases[] = {{"boards/x.toml", beside_link},
               {"real/x.toml", beside_file},
               {"boards/../real/x.toml", beside_file}};
  const std::string cwd = fs::current_path();
  fs::current_path(d);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.named);
    const advert::ReadResult r = advert::read_advert_file(k.named, board_own());
    ASSERT_TRUE(r.ok()) << r.error;
    const advert::Content content(r.advert);
    EXPECT_EQ(std::vector<std::uint8_t>(content.loader.TuneModule,
                                        content.loader.TuneModule + content.loader.tune_bytes),
              k.tune);
  }
  // "link/.." is the test's folder as the name gives it, though the system takes it to real/.
  write_file(d / "real/y.toml", "tune = \"t.rad\"\n");
  const advert::ReadResult climbed = advert::read_advert_file("link/../y.toml", board_own());
  fs::current_path(cwd);
  ASSERT_TRUE(climbed.ok()) << climbed.error;
  const advert::Content content(climbed.advert);
  EXPECT_EQ(std::vector<std::uint8_t>(content.loader.TuneModule,
                                      content.loader.TuneModule + content.loader.tune_bytes),
            here);
}

}  // namespace
