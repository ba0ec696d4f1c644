// The 320x200 picture as a terminal's character cells: each cell is an upper half block, its
// foreground the upper of two picture rows and its background the lower, so that a cell twice
// as tall as it is wide (as terminal fonts are) holds two square dots.
//
// Pixels are mapped to dots by area: each dot is the mean colour of the block of pixels it
// covers, so that every pixel counts. Sampling the nearest pixel instead would let the small
// balls and the one-pixel lines come and go as they move across the sampling grid, and would
// turn the loader's fine noise into coarse noise; the mean shows the noise as the grain that
// the eye sees at that size, and in 256 and 16 colours it leaves more cells as they were, so
// that more pictures fit the byte budget.
#pragma once

#include <cstdint>
#include <vector>

namespace host::terminal {

inline constexpr int kPictureWidth = 320;
inline constexpr int kPictureHeight = 200;

// How many colours the terminal takes, and in which code page its characters are.
enum class Colors {
  truecolor,  // 24-bit colour, UTF-8
  xterm256,   // the 256 colours of xterm's palette (the 6x6x6 cube and the greys), UTF-8
  cp437,      // a board's terminal: code page 437 bytes, 16 colours, 8 of them as backgrounds
};

// Where the picture lies on a terminal of `columns` x `rows` cells: centred, as large as fits
// with 4:3 kept (a dot square, a cell 1:2).
struct Layout {
  int columns = 0, rows = 0;  // the terminal
  int left = 0, top = 0;      // the picture's first cell
  int width = 0, height = 0;  // the picture in cells; its dots are width x 2 * height
  constexpr bool operator==(const Layout&) const = default;
};
Layout fit_picture(int columns, int rows);

// A colour as a cell shows it: 0xRRGGBB in truecolor, the palette's number otherwise (16-255 of
// xterm's; 0-15 in the PC's order, blue first, for cp437).
using Color = std::uint32_t;

// A cell's two dots as the terminal shows them.
struct Cell {
  Color top = 0, bottom = 0;
  constexpr bool operator==(const Cell&) const = default;
};

struct Rgb8 {
  std::uint8_t r = 0, g = 0, b = 0;
};

// The nearest of xterm's colours 16-255 (the cube's levels 0, 95, 135, ... 255 and the greys 8,
// 18, ... 238), by the squared distance.
std::uint8_t nearest_xterm256(Rgb8 c);
// The nearest of the 16 text colours as the VGA shows them (brown is 170, 85, 0), in the PC's
// order; with `dark_only`, of the first 8 (those a background may have).
std::uint8_t nearest_pc16(Rgb8 c, bool dark_only = false);
// The 16 text colours as the VGA shows them.
Rgb8 pc16_rgb(int index);

// Maps refreshes to the cells of a terminal: the whole terminal, the cells around the picture
// black.
class CellMap {
 public:
  CellMap(const Layout& layout, Colors colors);

  // The cells of a graphics refresh (320x200 indices and the 768 bytes of 6-bit DAC levels of
  // that refresh), or of a black screen where pixels is null (text mode), row by row.
  const std::vector<Cell>& map(const std::uint8_t* pixels, const std::uint8_t* dac);

  const Layout& layout() const { return layout_; }

 private:
  Color quantize(Rgb8 c) const;
  void constrain(Cell& cell) const;

  Layout layout_;
  Colors colors_;
  // For each dot column and row, the first pixel and one past the last that it covers.
  std::vector<int> x0_, x1_, y0_, y1_;
  std::vector<std::uint32_t> sums_;  // r, g, b sums of one row of dots
  std::vector<Cell> cells_;
  Color black_;
};

}  // namespace host::terminal
