// The terminal host's core: the picture fitted to the terminal, pixels to cells by area, the
// colours of each mode, the painter that sends only what changed, and the keys of a raw
// terminal.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/terminal/cells.h"
#include "host/terminal/keys.h"
#include "host/terminal/painter.h"
#include "tests/support/terminal_screen.h"

namespace {

using host::terminal::Cell;
using host::terminal::CellMap;
using host::terminal::Colors;
using host::terminal::fit_picture;
using host::terminal::Layout;
using host::terminal::Painter;

TEST(TerminalCells, ThePictureFitsTheTerminalAtFourToThree) {
  struct Case {
    int columns, rows;
    Layout want;
  };
  const Case cases[] = {
      // A board's 80x25: 25 rows are 50 dots, 67 wide, centred.
      {80, 25, {80, 25, 6, 0, 67, 25}},
      {200, 60, {200, 60, 20, 0, 160, 60}},
      // Narrow and tall: the width decides, the picture centred in height.
      {40, 50, {40, 50, 0, 17, 40, 15}},
      // 320x100 cells show every pixel as one dot.
      {320, 100, {320, 100, 26, 0, 267, 100}},
      {2, 2, {2, 2, 0, 0, 2, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_picture(c.columns, c.rows), c.want) << c.columns << "x" << c.rows;
    const Layout l = fit_picture(c.columns, c.rows);
    EXPECT_LE(l.left + l.width, l.columns);
    EXPECT_LE(l.top + l.height, l.rows);
  }
}

// A picture of one colour index per pixel and a DAC of 6-bit levels.
struct Picture {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(320 * 200, 0);
  std::uint8_t dac[768] = {};
  void color(int index, int r, int g, int b) {
    dac[3 * index] = static_cast<std::uint8_t>(r);
    dac[3 * index + 1] = static_cast<std::uint8_t>(g);
    dac[3 * index + 2] = static_cast<std::uint8_t>(b);
  }
  void fill(int x0, int y0, int x1, int y1, std::uint8_t index) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) pixels[y * 320 + x] = index;
  }
};

TEST(TerminalCells, EachDotIsTheMeanOfThePixelsItCovers) {
  // At 160x50 cells a dot is 2x2 pixels: a checkerboard of black and white is mid grey, where
  // the nearest pixel would be black or white.
  Picture p;
  p.color(1, 63, 63, 63);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) p.pixels[y * 320 + x] = (x + y) % 2;
  CellMap map(fit_picture(134, 50), Colors::truecolor);
  ASSERT_EQ(map.layout().width, 133);
  const std::vector<Cell>& cells = map.map(p.pixels.data(), p.dac);
  const Cell middle = cells[25 * 134 + 67];
  EXPECT_NEAR(static_cast<int>(middle.top >> 16), 128, 2);
  EXPECT_EQ(middle.top, middle.bottom);
  EXPECT_EQ(middle.top & 0xFF, middle.top >> 16);
}

TEST(TerminalCells, TheCellsAroundThePictureAreBlackAndTextModeIsBlack) {
  Picture p;
  p.color(0, 63, 63, 63);  // the whole picture white
  CellMap map(fit_picture(80, 25), Colors::xterm256);
  const std::vector<Cell>& cells = map.map(p.pixels.data(), p.dac);
  EXPECT_EQ(cells[0], (Cell{16, 16}));         // left of the picture: black
  EXPECT_EQ(cells[6], (Cell{231, 231}));       // its first column: white
  EXPECT_EQ(cells[6 + 66], (Cell{231, 231}));  // its last
  EXPECT_EQ(cells[6 + 67], (Cell{16, 16}));    // right of it
  EXPECT_EQ(map.map(nullptr, p.dac)[6], (Cell{16, 16}));
}

TEST(TerminalCells, EachRefreshTakesItsOwnPalette) {
  // The same pixels in two refreshes with the DAC changed between them, as the loader's noise
  // is: the cells follow the palette.
  Picture p;
  p.fill(0, 0, 320, 100, 5);
  p.color(5, 63, 0, 0);
  CellMap map(fit_picture(80, 25), Colors::truecolor);
  EXPECT_EQ(map.map(p.pixels.data(), p.dac)[6], (Cell{0xFF0000, 0xFF0000}));
  p.color(5, 0, 0, 42);
  EXPECT_EQ(map.map(p.pixels.data(), p.dac)[6], (Cell{0x0000AA, 0x0000AA}));
  // Rows 0-99 are index 5, rows 100-199 index 0 (black), 4 rows a dot: the cell on the line
  // holds both.
  const std::vector<Cell>& cells = map.map(p.pixels.data(), p.dac);
  EXPECT_EQ(cells[11 * 80 + 6], (Cell{0x0000AA, 0x0000AA}));
  EXPECT_EQ(cells[12 * 80 + 6], (Cell{0x0000AA, 0}));
  EXPECT_EQ(cells[13 * 80 + 6], (Cell{0, 0}));
}

TEST(TerminalCells, TheNearestColourOfEachPalette) {
  using host::terminal::nearest_pc16;
  using host::terminal::nearest_xterm256;
  using host::terminal::Rgb8;
  struct Case {
    Rgb8 c;
    int xterm, pc16;
  };
  const Case cases[] = {
      {{0, 0, 0}, 16, 0},        {{255, 255, 255}, 231, 15}, {{255, 0, 0}, 196, 4},
      {{128, 128, 128}, 244, 7}, {{80, 85, 90}, 240, 8},     {{255, 85, 85}, 203, 12},
      {{170, 85, 0}, 130, 6},    {{0, 0, 170}, 19, 1},       {{85, 255, 255}, 87, 11},
      {{30, 30, 30}, 234, 0},    {{95, 135, 175}, 67, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nearest_xterm256(c.c), c.xterm)
        << int(c.c.r) << "," << int(c.c.g) << "," << int(c.c.b);
    EXPECT_EQ(nearest_pc16(c.c), c.pc16) << int(c.c.r) << "," << int(c.c.g) << "," << int(c.c.b);
  }
  EXPECT_EQ(nearest_pc16({230, 40, 40}, true), 4);  // a background: dark red
}

TEST(TerminalCells, InSixteenColoursACellHasOneBrightColourAtMost) {
  // Bright yellow over bright blue: the background can only be dark, so one becomes dark.
  Picture p;
  p.color(1, 63, 63, 21);
  p.color(2, 21, 21, 63);
  p.fill(0, 0, 320, 4, 1);
  p.fill(0, 4, 320, 8, 2);
  CellMap map(fit_picture(80, 25), Colors::cp437);
  const Cell c = map.map(p.pixels.data(), p.dac)[6];
  EXPECT_TRUE((c.top == 14 && c.bottom == 1) || (c.top == 6 && c.bottom == 9))
      << c.top << " " << c.bottom;
  // Both the same bright colour stays so: a full block.
  p.fill(0, 0, 320, 8, 1);
  EXPECT_EQ(map.map(p.pixels.data(), p.dac)[6], (Cell{14, 14}));
}

// --- The painter -------------------------------------------------------------------------------

std::uint32_t rgb_of(Colors colors, host::terminal::Color c) {
  if (colors == Colors::truecolor) return c;
  if (colors == Colors::xterm256) return test::term_rgb({test::TermColor::indexed, c}, true);
  const host::terminal::Rgb8 v = host::terminal::pc16_rgb(static_cast<int>(c));
  return static_cast<std::uint32_t>(v.r) << 16 | v.g << 8 | v.b;
}

// Random cells of each mode's colours, with runs, so that the painter meets every form.
std::vector<Cell> random_cells(Colors colors, int n, std::mt19937& random) {
  std::vector<Cell> cells(n);
  auto color = [&]() -> host::terminal::Color {
    switch (colors) {
      case Colors::truecolor:
        return random() % 4 * 0x404040 + random() % 2 * 0x0000FF;
      case Colors::xterm256:
        return 16 + random() % 240;
      case Colors::cp437:
        return random() % 16;
    }
    return 0;
  };
  for (Cell& c : cells) {
    c.top = color();
    c.bottom = random() % 3 == 0 ? c.top : color();
    if (colors == Colors::cp437 && c.top != c.bottom && c.top >= 8 && c.bottom >= 8) c.bottom -= 8;
  }
  return cells;
}

void expect_shows(const test::TermScreen& screen, const std::vector<Cell>& cells, Colors colors,
                  const std::string& where) {
  for (int row = 0; row < screen.rows(); ++row) {
    for (int column = 0; column < screen.columns(); ++column) {
      std::uint32_t top = 0, bottom = 0;
      const Cell& want = cells[row * screen.columns() + column];
      ASSERT_TRUE(screen.dots(column, row, top, bottom)) << where;
      ASSERT_EQ(top, rgb_of(colors, want.top)) << where << " at " << column << "," << row;
      ASSERT_EQ(bottom, rgb_of(colors, want.bottom)) << where << " at " << column << "," << row;
    }
  }
}

TEST(TerminalPainter, TheTerminalShowsEveryPictureAndOnlyChangesAreSent) {
  for (const Colors colors : {Colors::truecolor, Colors::xterm256, Colors::cp437}) {
    const std::string name = colors == Colors::truecolor  ? "truecolor"
                             : colors == Colors::xterm256 ? "256"
                                                          : "cp437";
    constexpr int kColumns = 30, kRows = 7;
    std::mt19937 random(29);
    Painter painter(colors);
    painter.forget(kColumns, kRows);
    test::TermScreen screen(kColumns, kRows, colors == Colors::cp437);
    std::vector<Cell> cells = random_cells(colors, kColumns * kRows, random);
    std::string out;
    painter.paint(cells, out);
    screen.feed(out);
    expect_shows(screen, cells, colors, name + " first");
    if (colors == Colors::cp437) {
      for (const char c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        EXPECT_TRUE(u < 0x80 || u == 0xDF || u == 0xDC || u == 0xDB) << name << ": byte " << int(u);
      }
    }
    // The same picture again sends nothing.
    out.clear();
    painter.paint(cells, out);
    EXPECT_EQ(out, "") << name;
    // Changed cells here and there, runs and gaps of every width: the screen follows.
    for (int step = 0; step < 20; ++step) {
      const std::vector<Cell> other = random_cells(colors, kColumns * kRows, random);
      for (std::size_t i = 0; i < cells.size(); ++i)
        if (random() % (step % 4 + 2) == 0) cells[i] = other[i];
      out.clear();
      painter.paint(cells, out);
      screen.feed(out);
      expect_shows(screen, cells, colors, name + " step " + std::to_string(step));
    }
    // One cell changed: the cursor goes there and one cell is written, in a few bytes.
    cells[3 * kColumns + 11].top = cells[3 * kColumns + 11].top == 1 ? 2 : 1;
    cells[3 * kColumns + 11].bottom = cells[3 * kColumns + 11].top;
    out.clear();
    painter.paint(cells, out);
    screen.feed(out);
    expect_shows(screen, cells, colors, name + " one cell");
    EXPECT_LE(out.size(), 40u) << name;
    EXPECT_EQ(out.substr(0, 7), "\x1b[4;12H") << name;
  }
}

TEST(TerminalPainter, AForgottenScreenIsSentWhole) {
  Painter painter(Colors::xterm256);
  painter.forget(4, 2);
  const std::vector<Cell> cells(8, Cell{16, 16});
  std::string first, again;
  painter.paint(cells, first);
  painter.forget(4, 2);
  painter.paint(cells, again);
  EXPECT_EQ(first, again);
  EXPECT_EQ(first, "\x1b[1;1H\x1b[48;5;16m    \x1b[2;1H    ");
}

// --- Keys --------------------------------------------------------------------------------------

TEST(TerminalKeys, EachKeyOfARawTerminalIsTheBiosKeystroke) {
  struct Case {
    const char* bytes;
    bool cp437;
    std::vector<std::uint16_t> keys;
  };
  const Case cases[] = {
      {"a", false, {0x1E61}},
      {"A", false, {0x1E41}},
      {" ", false, {0x3920}},
      {"\r", false, {0x1C0D}},
      {"\x7f", false, {0x0E08}},
      {"\x1b", false, {0x011B}},
      {"\x03", false, {0x2E03}},  // Ctrl-C, a key like any other
      {"!", false, {0x0221}},
      {"?", false, {0x353F}},
      {"\x1b[A", false, {0x4800}},
      {"\x1bOB", false, {0x5000}},
      {"\x1b[5~", false, {0x4900}},
      {"\x1b[3~", false, {0x5300}},
      {"\x1bOP", false, {0x3B00}},
      {"\x1b[21~", false, {0x4400}},  // F10
      {"\x1bx", false, {0x2D00}},     // Alt-X
      {"\x1b[1;5A", false, {0x4800}},
      {"\x1b[Z", false, {0x011B}},        // not known: still a key
      {"\xc3\xa9", false, {0x0082}},      // é, 82h in code page 437
      {"\xe2\x82\xac", false, {0x003F}},  // €, none: '?'
      {"\x82", true, {0x0082}},           // a board's terminal sends the code page's byte
      {"ab\r", false, {0x1E61, 0x3062, 0x1C0D}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::terminal::keystrokes_of(c.bytes, c.cp437), c.keys) << c.bytes;
}

}  // namespace
