// The dot letters of the loader's figure: A-Z and 0-9, each three grid columns wide and five
// rows high, and the layout that turns one to four of them into the figure's points.
//
// A glyph is drawn as five rows of three cells. A cell of '.' is empty; a lit cell holds the
// place of its ball in the figure's point order, '1' to '9' then 'a' to 'f', or '#', in which
// case the glyph's balls follow the reading order (row by row from the top, left to right).
// The order is the drawing order of balls at equal depth, so the loader's own letters T, U and
// H keep the order their points always had.
//
// Layout of n letters: one empty grid column between letters, the whole centred on the origin,
// y = 2, 1, 0, -1, -2 grid steps from the top row down. The grid spacing is the largest whole
// number up to 10 that keeps every point within sqrt(2900) (about 53.85) of the origin, the
// farthest point of the loader's own three letters: 10 for one to three letters, 7 for four.
#pragma once

#include <cstdint>
#include <string_view>

// A point of the loader's flat figure, in the plane z = 0.
struct ObjectPoint {
  std::int16_t x;  // grows to the right
  std::int16_t y;  // grows upwards
};

inline constexpr int kMaxFigurePoints = 60;  // four letters of 3-by-5 dots
inline constexpr int kFigureLetterColumns = 3;
inline constexpr int kFigureLetterRows = 5;
inline constexpr int kMaxFigureLetters = 4;
inline constexpr int kFigureRadiusSquared = 2900;  // (50, 20), the corner of the loader's figure

struct FigureGlyph {
  char letter;
  std::string_view rows[kFigureLetterRows];
};

// The drawings, defined in figure_font.cpp; nullptr for a character that has none.
const FigureGlyph* figure_glyph(char letter);

// The grid spacing for n letters (1..4).
constexpr int figure_spacing(int letters) {
  const int half = 2 * letters - 1;  // grid columns from the centre to the outermost
  int s = 10;
  while (s > 1 && s * s * (half * half + 4) > kFigureRadiusSquared) --s;
  return s;
}

// The place (0-based) of a lit cell in its glyph's order, or -1 for an empty cell.
int figure_cell_order(const FigureGlyph& glyph, int row, int column);

// Lays out the letters (each must have a glyph) into points, in order; returns their number.
int figure_layout(std::string_view letters, ObjectPoint out[kMaxFigurePoints]);
