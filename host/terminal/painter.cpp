#include "host/terminal/painter.h"

#include <cstdio>

namespace host::terminal {
namespace {

// VGA colour order is blue, green, red in bits 0-2; ANSI's is red, green, blue.
constexpr int kAnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A gap of unchanged cells at most this wide may be written again rather than stepped over.
constexpr int kLongestRewrite = 8;

void add_number(std::string& out, long n) {
  char text[24];
  std::snprintf(text, sizeof text, "%ld", n);
  out += text;
}

void add_cursor_to(std::string& out, int row, int column) {
  out += "\x1b[";
  add_number(out, row + 1);
  out += ';';
  add_number(out, column + 1);
  out += 'H';
}

void add_cursor_forward(std::string& out, int n) {
  out += "\x1b[";
  if (n > 1) add_number(out, n);
  out += 'C';
}

}  // namespace

void Painter::forget(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  shown_.assign(static_cast<std::size_t>(columns) * rows, Cell{});
  known_.assign(shown_.size(), false);
  pen_ = Pen{};
}

// An SGR sequence being put together, in a buffer of its own: costs are weighed for every form
// of every cell, so nothing is allocated.
class Sgr {
 public:
  void param(long n) {
    separate();
    char digits[12];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n > 0);
    while (count > 0) text_[size_++] = digits[--count];
  }
  // "38;2;R;G;B" or "38;5;N" and the like.
  void color(long which, bool truecolor, long c) {
    param(which);
    param(truecolor ? 2 : 5);
    if (truecolor) {
      param(c >> 16 & 0xFF);
      param(c >> 8 & 0xFF);
      param(c & 0xFF);
    } else {
      param(c);
    }
  }
  std::size_t finish() {
    text_[size_++] = 'm';
    return size_;
  }
  const char* data() const { return text_; }

 private:
  void separate() {
    if (size_ > 2) text_[size_++] = ';';
  }
  char text_[64] = {'\x1b', '['};
  std::size_t size_ = 2;
};

// The SGR sequence that sets the pen to fg and bg (-1: either may stay), appended to out where
// out is given; returns its length, 0 when the pen already is so.
std::size_t Painter::sgr(Pen& pen, long fg, long bg, std::string* out) const {
  const bool set_fg = fg >= 0 && fg != pen.fg;
  const bool set_bg = bg >= 0 && bg != pen.bg;
  if (!set_fg && !set_bg) return 0;
  Sgr code;
  if (colors_ == Colors::cp437) {
    // ANSI.SYS's codes, which every board terminal knows: bright is 1, and only 0 turns it off,
    // resetting both colours.
    const long new_fg = fg >= 0 ? fg : pen.fg;
    const long new_bg = bg >= 0 ? bg : pen.bg;
    const bool reset =
        pen.fg < 0 || pen.bg < 0 || (pen.fg >= 8 && new_fg < 8) || new_fg < 0 || new_bg < 0;
    const long f = new_fg < 0 ? 7 : new_fg, b = new_bg < 0 ? 0 : new_bg;
    if (reset) code.param(0);
    if (f >= 8 && (reset || pen.fg < 8)) code.param(1);
    if (reset || (f & 7) != (pen.fg & 7)) code.param(30 + kAnsiOrder[f & 7]);
    if (reset || b != pen.bg) code.param(40 + kAnsiOrder[b & 7]);
    pen.fg = f;
    pen.bg = b;
  } else {
    const bool truecolor = colors_ == Colors::truecolor;
    if (set_fg) code.color(38, truecolor, fg);
    if (set_bg) code.color(48, truecolor, bg);
    if (set_fg) pen.fg = fg;
    if (set_bg) pen.bg = bg;
  }
  const std::size_t size = code.finish();
  if (out != nullptr) out->append(code.data(), size);
  return size;
}

std::size_t Painter::glyph_bytes(Glyph glyph) const {
  return glyph == blank || colors_ == Colors::cp437 ? 1 : 3;
}

void Painter::add_glyph(Glyph glyph, std::string& out) const {
  if (glyph == blank) {
    out += ' ';
  } else if (colors_ == Colors::cp437) {
    out += static_cast<char>(glyph == upper ? 0xDF : glyph == lower ? 0xDC : 0xDB);
  } else {
    out += glyph == upper ? "\u2580" : glyph == lower ? "\u2584" : "\u2588";
  }
}

// The cell in whichever of its forms costs least from the pen as it is: the upper half block
// (the top dot as foreground), the lower one (the bottom dot as foreground), and for one colour
// a blank or a full block. In 16 colours a background is one of the first 8.
void Painter::add_cell(const Cell& cell, Pen& pen, std::string& out) const {
  struct Form {
    Glyph glyph;
    long fg, bg;
  };
  const long t = cell.top, b = cell.bottom;
  Form forms[4];
  int count = 0;
  const bool any_bg = colors_ != Colors::cp437;
  if (t == b) {
    if (any_bg || t < 8) forms[count++] = {blank, -1, t};
    forms[count++] = {full, t, -1};
  }
  if (any_bg || b < 8) forms[count++] = {upper, t, b};
  if (any_bg || t < 8) forms[count++] = {lower, b, t};
  int best = 0;
  std::size_t best_cost = SIZE_MAX;
  for (int i = 0; i < count; ++i) {
    Pen trial = pen;
    const std::size_t cost =
        sgr(trial, forms[i].fg, forms[i].bg, nullptr) + glyph_bytes(forms[i].glyph);
    if (cost < best_cost) {
      best_cost = cost;
      best = i;
    }
  }
  sgr(pen, forms[best].fg, forms[best].bg, &out);
  add_glyph(forms[best].glyph, out);
}

void Painter::paint(const std::vector<Cell>& cells, std::string& out) {
  std::string scratch;
  for (int row = 0; row < rows_; ++row) {
    int cursor = -1;  // the cursor's column in this row, -1 where not known
    for (int column = 0; column < columns_; ++column) {
      const std::size_t i = static_cast<std::size_t>(row) * columns_ + column;
      if (known_[i] && shown_[i] == cells[i]) continue;
      // Get there: write the gap again, step over it, or move to the cell.
      if (cursor != column) {
        std::string move;
        if (cursor >= 0) {
          add_cursor_forward(move, column - cursor);
        } else {
          add_cursor_to(move, row, column);
        }
        bool rewritten = false;
        if (cursor >= 0 && column - cursor <= kLongestRewrite) {
          scratch.clear();
          Pen trial = pen_;
          bool all_known = true;
          for (int c = cursor; c < column; ++c) {
            const std::size_t g = static_cast<std::size_t>(row) * columns_ + c;
            all_known = all_known && known_[g];
            add_cell(shown_[g], trial, scratch);
          }
          if (all_known && scratch.size() < move.size()) {
            out += scratch;
            pen_ = trial;
            rewritten = true;
          }
        }
        if (!rewritten) out += move;
      }
      add_cell(cells[i], pen_, out);
      shown_[i] = cells[i];
      known_[i] = true;
      // Past the last column the cursor waits to wrap: its place is not known.
      cursor = column + 1 < columns_ ? column + 1 : -1;
    }
  }
}

}  // namespace host::terminal
