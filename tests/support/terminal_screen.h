// A small model of a terminal's screen, for reading back what the terminal host sends and what
// tmux's capture-pane -e prints: the cursor moves (CUP, CUF, CR, LF), erasing the screen, SGR
// colours (16 with bold as bright, 256, 24-bit), characters in UTF-8 or code page 437. Other
// sequences are passed over.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace test {

// Turns a stream of terminal output into a grid of cells that tests can read back.
// TermScreen::feed splits the bytes into characters, control bytes and CSI sequences: put stores a
// character at the cursor with the current colours, while csi moves the cursor, erases, or hands
// colour codes to sgr. Cursor, colours and bold last from one feed to the next, so output must be
// fed in the order it was sent. Cells keep colours as they were sent; dots turns them into RGB
// through term_rgb when a test asks.
struct TermColor {
  enum Kind { none, indexed, rgb } kind = none;  // none: the terminal's default
  std::uint32_t value = 0;                       // 0-255, or 0xRRGGBB
  bool operator==(const TermColor&) const = default;
};

// `bold` is stored apart from `fg`, so at() shows what was sent; dots() is where bold brightens
// the colour.
struct TermCell {
  char32_t ch = U' ';
  TermColor fg, bg;
  bool bold = false;
};

// The RGB a colour shows as: xterm's 256 (the first 16 as the VGA's, ANSI order), default
// foreground light grey and background black.
inline std::uint32_t term_rgb(const TermColor& c, bool foreground) {
  // Bit 3 raises both levels: 1 gives 170,0,0 and 9 gives 255,85,85.
  auto vga = [](int ansi) {
    // ANSI order red, green, blue in bits 0-2; brown for 3.
    const int lo = ansi & 8 ? 85 : 0, hi = ansi & 8 ? 255 : 170;
    std::uint32_t r = ansi & 1 ? hi : lo, g = ansi & 2 ? hi : lo, b = ansi & 4 ? hi : lo;
    if (ansi == 3) g = 85;
    return r << 16 | g << 8 | b;
  };
  if (c.kind == TermColor::rgb) return c.value;
  if (c.kind == TermColor::none) return foreground ? vga(7) : 0;
  const std::uint32_t i = c.value;
  if (i < 16) return vga(static_cast<int>(i));
  // The grey ramp: 232 gives 8,8,8 and 255 gives 238,238,238.
  if (i >= 232) {
    const std::uint32_t v = 8 + 10 * (i - 232);
    return v << 16 | v << 8 | v;
  }
  // The colour cube, index 16 + 36r + 6g + b: for 208, n is 192, so the levels are 5, 2, 0 and the
  // colour 255,135,0.
  const int levels[6] = {0, 95, 135, 175, 215, 255};
  const std::uint32_t n = i - 16;
  return static_cast<std::uint32_t>(levels[n / 36]) << 16 |
         static_cast<std::uint32_t>(levels[n / 6 % 6]) << 8 |
         static_cast<std::uint32_t>(levels[n % 6]);
}

class TermScreen {
 public:
  TermScreen(int columns, int rows, bool cp437 = false)
      : columns_(columns), rows_(rows), cp437_(cp437), cells_(columns * rows) {}

  void feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        std::size_t j = i + 2;
        while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
        // An unfinished sequence is dropped, not kept for the next call, so a sequence must arrive
        // whole within one feed.
        if (j >= bytes.size()) return;
        csi(std::string(bytes.substr(i + 2, j - i - 2)), bytes[j]);
        i = j + 1;
      } else if (c == '\r') {
        // This also cancels a pending wrap: after a full row, the next character overwrites that
        // row's first cell.
        column_ = 0;
        ++i;
      } else if (c == '\n') {
        ++row_;
        column_ = 0;  // capture-pane's lines, and a terminal with its output processed
        ++i;
      } else if (c < 0x20) {
        ++i;
      } else if (cp437_ || c < 0x80) {
        put(cp437_ ? cp437_char(c) : c);
        ++i;
      } else {
        // The lead byte gives the length, and the mask keeps its payload bits: 1Fh, 0Fh or 07h for
        // 2, 3 or 4 bytes. E2 96 80 becomes U+2580.
        const int n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        char32_t ch = c & (0x3F >> (n - 1));
        for (int k = 1; k < n && i + k < bytes.size(); ++k)
          ch = ch << 6 | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        put(ch);
        i += static_cast<std::size_t>(n);
      }
    }
  }

  // Zero-based and unchecked: the caller keeps both within columns() and rows().
  const TermCell& at(int column, int row) const { return cells_[row * columns_ + column]; }
  int columns() const { return columns_; }
  int rows() const { return rows_; }

  // The colours of a half-block cell's two dots as RGB, upper first; false for a cell holding
  // another character.
  bool dots(int column, int row, std::uint32_t& top, std::uint32_t& bottom) const {
    const TermCell& c = at(column, row);
    TermColor fg = c.fg;
    // Bold brightens only indexed colours 0-7; a default or RGB foreground stays as it is, and so
    // does the background.
    if (c.bold && fg.kind == TermColor::indexed && fg.value < 8) fg.value += 8;
    const std::uint32_t f = term_rgb(fg, true), b = term_rgb(c.bg, false);
    switch (c.ch) {
      case U'\u2580':
        top = f, bottom = b;
        return true;
      case U'\u2584':
        top = b, bottom = f;
        return true;
      case U'\u2588':
        top = bottom = f;
        return true;
      case U' ':
        top = bottom = b;
        return true;
      default:
        return false;
    }
  }

  // A row's characters as UTF-8, trailing blanks dropped.
  std::string text(int row) const {
    std::u32string s;
    for (int c = 0; c < columns_; ++c) s += at(c, row).ch;
    while (!s.empty() && s.back() == U' ') s.pop_back();
    std::string out;
    for (char32_t ch : s) {
      if (ch < 0x80) {
        out += static_cast<char>(ch);
      } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | ch >> 6);
        out += static_cast<char>(0x80 | (ch & 0x3F));
      } else {
        out += static_cast<char>(0xE0 | ch >> 12);
        out += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
      }
    }
    return out;
  }

 private:
  // Bytes from 80h up without a case here become '?', which dots() then refuses.
  static char32_t cp437_char(unsigned char c) {
    switch (c) {
      case 0xDF:
        return U'\u2580';
      case 0xDC:
        return U'\u2584';
      case 0xDB:
        return U'\u2588';
      case 0xC4:
        return U'\u2500';
      case 0xFA:
        return U'\u00B7';
      default:
        return c < 0x80 ? c : U'?';
    }
  }

  void put(char32_t ch) {
    // Filling the last column leaves the cursor past the edge, and only a further character moves
    // it down. A full row followed by CR LF therefore advances one row, not two.
    if (column_ >= columns_) {  // the pending wrap
      column_ = 0;
      ++row_;
    }
    // The screen doesn't scroll: characters below the last row are dropped, though the cursor
    // still advances.
    if (row_ >= 0 && row_ < rows_) {
      TermCell& cell = cells_[row_ * columns_ + column_];
      cell.ch = ch;
      cell.fg = fg_;
      cell.bg = bg_;
      cell.bold = bold_;
    }
    ++column_;
  }

  void csi(const std::string& params, char final) {
    if (!params.empty() && params[0] == '?') return;  // private modes
    std::vector<int> p;
    std::size_t start = 0;
    // An empty field becomes -1, so "1;" gives {1, -1}. Empty parameters still give one field,
    // which lets a bare ESC[m reach sgr as a reset.
    while (start <= params.size()) {
      const std::size_t semi = params.find(';', start);
      const std::string part = params.substr(start, semi - start);
      p.push_back(part.empty() ? -1 : std::stoi(part));
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
    auto arg = [&](std::size_t k, int fallback) {
      return k < p.size() && p[k] >= 0 ? p[k] : fallback;
    };
    switch (final) {
      case 'H':
        // The sequence counts from 1, row first: "5;10" sets row_ 4 and column_ 9.
        row_ = arg(0, 1) - 1;
        column_ = arg(1, 1) - 1;
        break;
      case 'C':
        column_ += arg(0, 1);
        break;
      case 'J':
        // Erased cells take the current background, and the cursor stays where it is.
        if (arg(0, 0) == 2)
          for (TermCell& c : cells_) c = TermCell{U' ', {}, bg_, false};
        break;
      case 'm':
        sgr(p);
        break;
      default:
        break;
    }
  }

  void sgr(const std::vector<int>& p) {
    for (std::size_t k = 0; k < p.size(); ++k) {
      // An omitted code counts as 0, the reset.
      const int v = p[k] < 0 ? 0 : p[k];
      if (v == 0) {
        fg_ = bg_ = {};
        bold_ = false;
      } else if (v == 1) {
        bold_ = true;
      } else if (v == 22) {
        bold_ = false;
      } else if (v >= 30 && v <= 37) {
        fg_ = {TermColor::indexed, static_cast<std::uint32_t>(v - 30)};
      } else if (v >= 90 && v <= 97) {
        fg_ = {TermColor::indexed, static_cast<std::uint32_t>(v - 90 + 8)};
      } else if (v >= 40 && v <= 47) {
        bg_ = {TermColor::indexed, static_cast<std::uint32_t>(v - 40)};
      } else if (v >= 100 && v <= 107) {
        bg_ = {TermColor::indexed, static_cast<std::uint32_t>(v - 100 + 8)};
      } else if (v == 39) {
        fg_ = {};
      } else if (v == 49) {
        bg_ = {};
      } else if ((v == 38 || v == 48) && k + 1 < p.size()) {
        // The colour's own numbers must be skipped, or the 31 in "38;5;31" would be taken for a
        // red foreground. "38;2;255;128;0" stores FF8000h.
        TermColor& target = v == 38 ? fg_ : bg_;
        if (p[k + 1] == 5 && k + 2 < p.size()) {
          target = {TermColor::indexed, static_cast<std::uint32_t>(p[k + 2])};
          k += 2;
        } else if (p[k + 1] == 2 && k + 4 < p.size()) {
          target = {TermColor::rgb,
                    static_cast<std::uint32_t>(p[k + 2] << 16 | p[k + 3] << 8 | p[k + 4])};
          k += 4;
        }
      }
    }
  }

  int columns_, rows_;
  bool cp437_;
  std::vector<TermCell> cells_;
  // Counted from 0; column_ equals columns_ while a wrap is pending.
  int row_ = 0, column_ = 0;
  TermColor fg_, bg_;
  bool bold_ = false;
};

}  // namespace test
