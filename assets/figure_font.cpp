// The figure's dot letters as drawn (see figure_font.h for the notation) and their layout.
#include "assets/figure_font.h"

namespace {

constexpr FigureGlyph kGlyphs[] = {
    {'A', {".#.", "#.#", "###", "#.#", "#.#"}},
    {'B', {"##.", "#.#", "##.", "#.#", "##."}},
    {'C', {".##", "#..", "#..", "#..", ".##"}},
    {'D', {"##.", "#.#", "#.#", "#.#", "##."}},
    {'E', {"###", "#..", "##.", "#..", "###"}},
    {'F', {"###", "#..", "##.", "#..", "#.."}},
    {'G', {".##", "#..", "#.#", "#.#", ".##"}},
    // The loader's own: the left side, the right side, then the middle of the bar.
    {'H', {"1.6", "2.7", "3b8", "4.9", "5.a"}},
    {'I', {"###", ".#.", ".#.", ".#.", "###"}},
    {'J', {"..#", "..#", "..#", "#.#", ".#."}},
    {'K', {"#.#", "#.#", "##.", "#.#", "#.#"}},
    {'L', {"#..", "#..", "#..", "#..", "###"}},
    {'M', {"#.#", "###", "###", "#.#", "#.#"}},
    {'N', {"##.", "#.#", "#.#", "#.#", "#.#"}},
    {'O', {".#.", "#.#", "#.#", "#.#", ".#."}},
    {'P', {"##.", "#.#", "##.", "#..", "#.."}},
    {'Q', {".#.", "#.#", "#.#", "##.", ".##"}},
    {'R', {"##.", "#.#", "##.", "#.#", "#.#"}},
    {'S', {".##", "#..", ".#.", "..#", "##."}},
    // The loader's own: the bar left to right, then the stem top to bottom.
    {'T', {"123", ".4.", ".5.", ".6.", ".7."}},
    // The loader's own: down the left side, along the bottom, up the right side.
    {'U', {"1.b", "2.a", "3.9", "4.8", "567"}},
    {'V', {"#.#", "#.#", "#.#", "#.#", ".#."}},
    {'W', {"#.#", "#.#", "###", "###", "#.#"}},
    {'X', {"#.#", "#.#", ".#.", "#.#", "#.#"}},
    {'Y', {"#.#", "#.#", ".#.", ".#.", ".#."}},
    {'Z', {"###", "..#", ".#.", "#..", "###"}},
    {'0', {"###", "#.#", "#.#", "#.#", "###"}},
    {'1', {".#.", "##.", ".#.", ".#.", "###"}},
    {'2', {"##.", "..#", ".#.", "#..", "###"}},
    {'3', {"##.", "..#", ".#.", "..#", "##."}},
    {'4', {"#.#", "#.#", "###", "..#", "..#"}},
    {'5', {"###", "#..", "##.", "..#", "##."}},
    {'6', {".##", "#..", "###", "#.#", "###"}},
    {'7', {"###", "..#", ".#.", ".#.", ".#."}},
    {'8', {"###", "#.#", "###", "#.#", "###"}},
    {'9', {"###", "#.#", "###", "..#", "##."}},
};

constexpr int order_of(char c) {
  if (c >= '1' && c <= '9') return c - '1';
  if (c >= 'a' && c <= 'f') return 9 + (c - 'a');
  return -1;
}

}  // namespace

const FigureGlyph* figure_glyph(char letter) {
  for (const FigureGlyph& g : kGlyphs) {
    if (g.letter == letter) return &g;
  }
  return nullptr;
}

int figure_cell_order(const FigureGlyph& glyph, int row, int column) {
  const char cell = glyph.rows[row][column];
  if (cell == '.') return -1;
  if (cell != '#') return order_of(cell);
  int place = 0;  // reading order: the lit cells before this one
  for (int r = 0; r < kFigureLetterRows; ++r) {
    for (int c = 0; c < kFigureLetterColumns; ++c) {
      if (r == row && c == column) return place;
      if (glyph.rows[r][c] != '.') ++place;
    }
  }
  return place;
}

int figure_layout(std::string_view letters, ObjectPoint out[kMaxFigurePoints]) {
  const int n = static_cast<int>(letters.size());
  const int s = figure_spacing(n);
  const int centre = 2 * n - 1;  // the grid column of the origin
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const FigureGlyph* g = figure_glyph(letters[i]);
    if (!g) continue;
    int lit = 0;
    for (int r = 0; r < kFigureLetterRows; ++r)
      for (int c = 0; c < kFigureLetterColumns; ++c) lit += g->rows[r][c] != '.';
    for (int r = 0; r < kFigureLetterRows; ++r) {
      for (int c = 0; c < kFigureLetterColumns; ++c) {
        const int place = figure_cell_order(*g, r, c);
        if (place < 0 || place >= lit || count + place >= kMaxFigurePoints) continue;
        out[count + place] = {static_cast<std::int16_t>((4 * i + c - centre) * s),
                              static_cast<std::int16_t>((2 - r) * s)};
      }
    }
    count += lit;
  }
  return count;
}
