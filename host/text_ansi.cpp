// The text screen printer: the PC's character cells as UTF-8 with ANSI colour codes.
#include "host/text_ansi.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "assets/cp437.h"
#include "host/command_line.h"
#include "host/dac_level.h"
#include "pc/host.h"
#include "pc/pc.h"

namespace host {
namespace {

// VGA colour order is blue, green, red in bits 0-2; ANSI's is red, green, blue.
constexpr int kAnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool is_blank(std::uint8_t character) {
  return character == 0x00 || character == 0x20 || character == 0xFF;
}

// The characters that a board's terminal acts on rather than draws (NUL, bell, backspace, tab,
// the line ends, form feed, escape): sent as blanks.
bool is_terminal_control(std::uint8_t character) {
  switch (character) {
    case 0x00:
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0C:
    case 0x0D:
    case 0x1B:
      return true;
    default:
      return false;
  }
}

int background_index(std::uint8_t attribute) { return (attribute >> 4) & 7; }  // bit 7: blink

bool has_black_background(std::uint8_t attribute, const std::array<Rgb, 16>& colors,
                          TerminalColors mode) {
  const int bg = background_index(attribute);
  if (mode == TerminalColors::truecolor) return colors[bg] == Rgb{};
  return bg == 0;  // the standard colours: index 0 is black
}

void append_sgr(std::string& out, std::uint8_t attribute, const std::array<Rgb, 16>& colors,
                TerminalColors mode) {
  const int fg = attribute & 0x0F;
  const int bg = background_index(attribute);
  char code[64];
  if (mode == TerminalColors::cp437) {
    std::snprintf(code, sizeof code, "\x1b[0;%s%s3%d;4%dm", fg >= 8 ? "1;" : "",
                  attribute & 0x80 ? "5;" : "", kAnsiOrder[fg & 7], kAnsiOrder[bg]);
  } else if (mode == TerminalColors::truecolor) {
    const Rgb f = colors[fg], b = colors[bg];
    std::snprintf(code, sizeof code, "\x1b[38;2;%d;%d;%d;48;2;%d;%d;%dm", f.r, f.g, f.b, b.r, b.g,
                  b.b);
  } else {
    const int f = fg < 8 ? 30 + kAnsiOrder[fg] : 90 + kAnsiOrder[fg - 8];
    std::snprintf(code, sizeof code, "\x1b[%d;%dm", f, 40 + kAnsiOrder[bg]);
  }
  out += code;
}

}  // namespace

TerminalColors choose_terminal_colors(bool is_terminal, const char* no_color,
                                      const char* colorterm) {
  if (!is_terminal || (no_color != nullptr && no_color[0] != '\0')) return TerminalColors::plain;
  if (colorterm != nullptr &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
    return TerminalColors::truecolor;
  }
  return TerminalColors::ansi16;
}

std::array<Rgb, 16> text_colors_from_dac(const std::uint8_t dac[768]) {
  std::array<Rgb, 16> colors;
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t* e = dac + 3 * kAttributeDacEntry[i];
    colors[i] = {widen_dac_level(e[0]), widen_dac_level(e[1]), widen_dac_level(e[2])};
  }
  return colors;
}

int rows_to_print(const std::uint8_t* screen, std::uint16_t cursor) {
  const int row = cursor >> 8;
  const int column = cursor & 0xFF;
  if (row >= kTextRows) return kTextRows;
  if (column > 0) return row + 1;
  for (int c = 0; c < kTextColumns; ++c) {
    if (!is_blank(screen[2 * (row * kTextColumns + c)])) return row + 1;
  }
  return row;
}

std::string format_text_rows(const std::uint8_t* screen, int rows,
                             const std::array<Rgb, 16>& colors, TerminalColors mode) {
  std::string out;
  if (rows > kTextRows) rows = kTextRows;
  for (int row = 0; row < rows; ++row) {
    const std::uint8_t* cells = screen + 2 * row * kTextColumns;
    int end = kTextColumns;
    while (end > 0 && is_blank(cells[2 * (end - 1)]) &&
           (mode == TerminalColors::plain ||
            has_black_background(cells[2 * (end - 1) + 1], colors, mode))) {
      --end;
    }
    int current = -1;  // the attribute the terminal is set to; none at the row's start
    for (int c = 0; c < end; ++c) {
      const std::uint8_t attribute = cells[2 * c + 1];
      if (mode != TerminalColors::plain && attribute != current) {
        append_sgr(out, attribute, colors, mode);
        current = attribute;
      }
      if (mode == TerminalColors::cp437) {
        out += static_cast<char>(is_terminal_control(cells[2 * c]) ? 0x20 : cells[2 * c]);
      } else {
        out += cp437_to_utf8(cells[2 * c]);
      }
    }
    // Reset before the newline, so a background colour does not spill into the next line.
    if (current >= 0) out += "\x1b[0m";
    out += mode == TerminalColors::cp437 ? "\r\n" : "\n";
  }
  return out;
}

std::string ans_file(const std::uint8_t* screen, int rows, const SauceFields& sauce) {
  std::string out;
  if (rows > kTextRows) rows = kTextRows;
  if (rows < 0) rows = 0;
  for (int row = 0; row < rows; ++row) {
    const std::uint8_t* cells = screen + 2 * row * kTextColumns;
    int end = kTextColumns;
    while (end > 0 && is_blank(cells[2 * (end - 1)]) && background_index(cells[2 * end - 1]) == 0)
      --end;
    int current = -1;  // the attribute the terminal is set to; none at the row's start
    for (int c = 0; c < end; ++c) {
      const std::uint8_t attribute = cells[2 * c + 1];
      if (attribute != current) {
        append_sgr(out, attribute, {}, TerminalColors::cp437);
        current = attribute;
      }
      const std::uint8_t character = cells[2 * c];
      out +=
          static_cast<char>(is_terminal_control(character) || character == 0x1A ? 0x20 : character);
    }
    if (current >= 0) out += "\x1b[0m";
    if (end < kTextColumns) out += "\r\n";
  }
  const std::size_t data_bytes = out.size();
  out += '\x1a';
  // The record, 128 bytes: character fields padded with blanks, numbers little-endian.
  std::string record(128, ' ');
  const auto text = [&record](std::size_t at, std::size_t width, const std::string& value) {
    record.replace(at, std::min(width, value.size()), value.substr(0, width));
  };
  const auto number = [&record](std::size_t at, std::size_t bytes, std::uint32_t value) {
    for (std::size_t i = 0; i < bytes; ++i) record[at + i] = static_cast<char>(value >> (8 * i));
  };
  text(0, 7, "SAUCE00");
  text(7, 35, sauce.title);
  // 42: the author (20) and 62: the group (20), left blank.
  text(82, 8, sauce.date);
  number(90, 4, static_cast<std::uint32_t>(data_bytes));
  number(94, 1, 1);  // character data
  number(95, 1, 1);  // ANSI
  number(96, 2, kTextColumns);
  number(98, 2, static_cast<std::uint32_t>(rows));
  number(100, 4, 0);     // TInfo3, TInfo4
  number(104, 1, 0);     // no comment lines
  number(105, 1, 0x0C);  // blink as blink, 9-pixel letters, the old screen's aspect
  record.replace(106, 22, std::string("IBM VGA") + std::string(15, '\0'));
  return out + record;
}

std::string final_text_screen_ans(const SauceFields& sauce) {
  const std::uint8_t* screen = pc::memory() + pc::kTextScreen;
  const int rows = pc::video_mode() == 0x13 ? 0 : rows_to_print(screen, pc::cursor_position());
  return ans_file(screen, rows, sauce);
}

int run_to_text_screen(const pc::Program& program) {
  class KeyAtStart : public pc::Host {
   public:
    void on_tick(pc::Time) override {
      if (pressed_) return;
      pc::push_key(0x39, ' ');  // the space bar, as the headless host presses it
      pressed_ = true;
    }

   private:
    bool pressed_ = false;
  } host;
  return pc::run(program, host, pc::Config{});
}

std::string print_final_text_screen(std::FILE* out) {
  return print_final_text_screen(
      out, choose_terminal_colors(isatty(fileno(out)) != 0, std::getenv("NO_COLOR"),
                                  std::getenv("COLORTERM")));
}

std::string print_final_text_screen(std::FILE* out, TerminalColors mode) {
  if (pc::video_mode() == 0x13) return {};
  const std::uint8_t* screen = pc::memory() + pc::kTextScreen;
  std::uint8_t dac[768];
  pc::read_dac(dac);
  const std::string text = format_text_rows(screen, rows_to_print(screen, pc::cursor_position()),
                                            text_colors_from_dac(dac), mode);
  return write_standard_output(out, text);
}

}  // namespace host
