// What is sent to the terminal to make it show a picture's cells: only the cells that differ
// from what it shows, each in the fewest bytes that the colours already set and the cursor's
// place allow.
#pragma once

#include <string>
#include <vector>

#include "host/terminal/cells.h"

namespace host::terminal {

class Painter {
 public:
  explicit Painter(Colors colors) : colors_(colors) {}

  // The terminal shows nothing known (it was cleared, or resized): the next picture sends every
  // cell of a terminal of `columns` x `rows`.
  void forget(int columns, int rows);

  // Appends to `out` the bytes that turn what the terminal shows into `cells` (columns x rows,
  // row by row, as forget was told).
  void paint(const std::vector<Cell>& cells, std::string& out);

 private:
  struct Pen {
    long fg = -1, bg = -1;  // -1: not known
  };
  enum Glyph { upper, lower, full, blank };
  void add_cell(const Cell& cell, Pen& pen, std::string& out) const;
  std::size_t sgr(Pen& pen, long fg, long bg, std::string* out) const;
  void add_glyph(Glyph glyph, std::string& out) const;
  std::size_t glyph_bytes(Glyph glyph) const;

  Colors colors_;
  int columns_ = 0, rows_ = 0;
  std::vector<Cell> shown_;
  std::vector<bool> known_;  // whether the terminal shows shown_[i]
  Pen pen_;
};

}  // namespace host::terminal
