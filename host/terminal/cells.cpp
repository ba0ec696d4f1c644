/*
 * Turns a 320x200 indexed picture into a grid of two-dot terminal cells. A layout sized by
 * fit_picture is fixed when a CellMap is built, and the constructor derives from it which pixels
 * each dot covers. Each call of map then widens the DAC levels to a palette, averages the pixels
 * under each dot, reduces the mean to the terminal's colours and, for cp437, settles cells with
 * two bright dots. The grid and the sums are members reused by the next call, so the returned
 * reference shows only the latest picture.
 */
#include "host/terminal/cells.h"

#include <algorithm>
#include <cstdlib>

#include "host/dac_level.h"

namespace host::terminal {
namespace {

constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

int squared_distance(Rgb8 a, Rgb8 b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

// The cube level nearest to an 8-bit value.
int nearest_cube_step(int v) {
  // On a tie the lower level stays: 115 is 20 away from both 95 and 135 and gives step 1.
  int best = 0;
  for (int i = 1; i < 6; ++i)
    if (std::abs(kCubeLevels[i] - v) < std::abs(kCubeLevels[best] - v)) best = i;
  return best;
}

// The dots' spans of pixels: dot i covers [first[i], last[i]), at least one pixel, so that a
// picture larger than 320x200 repeats pixels and a smaller one averages them.
void spans(int dots, int pixels, std::vector<int>& first, std::vector<int>& last) {
  first.resize(dots);
  last.resize(dots);
  for (int i = 0; i < dots; ++i) {
    // Integer division makes neighbouring spans meet without gap or overlap when dots are fewer
    // than pixels: 3 dots over 200 pixels cover 0-66, 66-133 and 133-200, ends excluded.
    first[i] = std::min(i * pixels / dots, pixels - 1);
    last[i] = std::max(first[i] + 1, (i + 1) * pixels / dots);
  }
}

}  // namespace

Layout fit_picture(int columns, int rows) {
  Layout l;
  l.columns = std::max(columns, 1);
  l.rows = std::max(rows, 1);
  // Full height first: 2 * rows dots tall, 4/3 of that wide.
  l.height = l.rows;
  // Rounded to the nearest cell: 25 rows give 201 / 3 = 67 columns, which in an 80-column terminal
  // leaves 6 at the left.
  l.width = (8 * l.height + 1) / 3;
  if (l.width > l.columns) {
    l.width = l.columns;
    // Too wide, so the width rules instead: 40 columns by 25 rows give a height of 124 / 8 = 15,
    // with 5 rows above.
    l.height = std::max(1, (3 * l.width + 4) / 8);
  }
  l.width = std::max(l.width, 1);
  l.left = (l.columns - l.width) / 2;
  l.top = (l.rows - l.height) / 2;
  return l;
}

std::uint8_t nearest_xterm256(Rgb8 c) {
  const int ri = nearest_cube_step(c.r), gi = nearest_cube_step(c.g), bi = nearest_cube_step(c.b);
  const Rgb8 cube{static_cast<std::uint8_t>(kCubeLevels[ri]),
                  static_cast<std::uint8_t>(kCubeLevels[gi]),
                  static_cast<std::uint8_t>(kCubeLevels[bi])};
  // The grey ramp 232-255: 8 + 10 i.
  const int mean = (c.r + c.g + c.b) / 3;
  // The 5 rounds to the nearest grey; the clamp holds near-white means at the last one, as 255
  // would give 25.
  const int gi_ramp = std::clamp((mean - 8 + 5) / 10, 0, 23);
  const std::uint8_t level = static_cast<std::uint8_t>(8 + 10 * gi_ramp);
  const Rgb8 grey{level, level, level};
  // A tie goes to the cube. Mid grey 128 lies exactly on ramp step 12 and becomes 244, while black
  // is nearer to the cube's 0 than to grey 8 and becomes 16.
  if (squared_distance(c, grey) < squared_distance(c, cube)) return 232 + gi_ramp;
  return static_cast<std::uint8_t>(16 + 36 * ri + 6 * gi + bi);
}

// The 16 text colours: bits 0-2 blue, green, red at 170; bit 3 adds 85 to each; colour 6 is
// brown, not dark yellow.
constexpr Rgb8 pc16(int index) {
  const std::uint8_t base = index & 8 ? 85 : 0;
  const std::uint8_t on = index & 8 ? 255 : 170;
  Rgb8 c{index & 4 ? on : base, index & 2 ? on : base, index & 1 ? on : base};
  if (index == 6) c.g = 85;
  return c;
}
constexpr Rgb8 kPc16[16] = {pc16(0),  pc16(1),  pc16(2),  pc16(3), pc16(4),  pc16(5),
                            pc16(6),  pc16(7),  pc16(8),  pc16(9), pc16(10), pc16(11),
                            pc16(12), pc16(13), pc16(14), pc16(15)};

Rgb8 pc16_rgb(int index) { return kPc16[index & 15]; }

std::uint8_t nearest_pc16(Rgb8 c, bool dark_only) {
  int best = 0;
  int best_distance = squared_distance(c, kPc16[0]);
  for (int i = 1; i < (dark_only ? 8 : 16); ++i) {
    const int d = squared_distance(c, kPc16[i]);
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return static_cast<std::uint8_t>(best);
}

CellMap::CellMap(const Layout& layout, Colors colors) : layout_(layout), colors_(colors) {
  spans(layout.width, kPictureWidth, x0_, x1_);
  spans(2 * layout.height, kPictureHeight, y0_, y1_);
  sums_.resize(3 * static_cast<std::size_t>(layout.width));
  // Black has a different number in each mode, 16 in xterm256 and 0 in the others, so it is
  // quantized before the cells are filled with it.
  black_ = quantize(Rgb8{});
  cells_.assign(static_cast<std::size_t>(layout.columns) * layout.rows, Cell{black_, black_});
}

Color CellMap::quantize(Rgb8 c) const {
  switch (colors_) {
    case Colors::truecolor:
      return static_cast<Color>(c.r) << 16 | static_cast<Color>(c.g) << 8 | c.b;
    case Colors::xterm256:
      return nearest_xterm256(c);
    case Colors::cp437:
      return nearest_pc16(c);
  }
  return 0;
}

// In 16 colours a cell has one bright colour at most: the half block's foreground. Where both
// dots are bright and differ, the one that loses least becomes its nearest dark colour.
void CellMap::constrain(Cell& cell) const {
  // Equal dots need no change even when bright, since one colour fills the cell.
  if (colors_ != Colors::cp437 || cell.top == cell.bottom || cell.top < 8 || cell.bottom < 8)
    return;
  const Rgb8 top = pc16_rgb(static_cast<int>(cell.top));
  const Rgb8 bottom = pc16_rgb(static_cast<int>(cell.bottom));
  const std::uint8_t dark_top = nearest_pc16(top, true);
  const std::uint8_t dark_bottom = nearest_pc16(bottom, true);
  // Bright red 12 over white 15: red is 14450 from brown 6, white 21675 from grey 7, so the top
  // becomes 6. On a tie the bottom gives way.
  if (squared_distance(top, pc16_rgb(dark_top)) < squared_distance(bottom, pc16_rgb(dark_bottom))) {
    cell.top = dark_top;
  } else {
    cell.bottom = dark_bottom;
  }
}

const std::vector<Cell>& CellMap::map(const std::uint8_t* pixels, const std::uint8_t* dac) {
  if (pixels == nullptr) {
    std::fill(cells_.begin(), cells_.end(), Cell{black_, black_});
    return cells_;
  }
  Rgb8 palette[256];
  for (int i = 0; i < 256; ++i)
    palette[i] = {widen_dac_level(dac[3 * i]), widen_dac_level(dac[3 * i + 1]),
                  widen_dac_level(dac[3 * i + 2])};
  // Only the picture's own cells are written below; those around it keep the black of the
  // constructor.
  const int width = layout_.width;
  for (int dot_row = 0; dot_row < 2 * layout_.height; ++dot_row) {
    std::fill(sums_.begin(), sums_.end(), 0);
    for (int y = y0_[dot_row]; y < y1_[dot_row]; ++y) {
      const std::uint8_t* row = pixels + y * kPictureWidth;
      for (int dot = 0; dot < width; ++dot) {
        std::uint32_t* s = &sums_[3 * dot];
        for (int x = x0_[dot]; x < x1_[dot]; ++x) {
          const Rgb8 c = palette[row[x]];
          s[0] += c.r;
          s[1] += c.g;
          s[2] += c.b;
        }
      }
    }
    const std::size_t cell_row = static_cast<std::size_t>(layout_.top + dot_row / 2);
    Cell* cells = &cells_[cell_row * layout_.columns + layout_.left];
    const int rows = y1_[dot_row] - y0_[dot_row];
    for (int dot = 0; dot < width; ++dot) {
      // Never zero, because spans gives each dot at least one pixel each way.
      const std::uint32_t n = static_cast<std::uint32_t>(rows * (x1_[dot] - x0_[dot]));
      const std::uint32_t* s = &sums_[3 * dot];
      // Half of n is added to round to nearest: a sum of 510 over 4 pixels gives 128.
      const Rgb8 mean{static_cast<std::uint8_t>((s[0] + n / 2) / n),
                      static_cast<std::uint8_t>((s[1] + n / 2) / n),
                      static_cast<std::uint8_t>((s[2] + n / 2) / n)};
      (dot_row % 2 == 0 ? cells[dot].top : cells[dot].bottom) = quantize(mean);
    }
  }
  // Runs after all dot rows, since constrain compares both halves of a cell.
  for (int row = 0; row < layout_.height; ++row) {
    Cell* cells = &cells_[static_cast<std::size_t>(layout_.top + row) * layout_.columns];
    for (int c = layout_.left; c < layout_.left + width; ++c) constrain(cells[c]);
  }
  return cells_;
}

}  // namespace host::terminal
