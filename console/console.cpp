// The text console on the 80x25 colour text screen, the key test and the delay.
#include "console/console.h"

#include "pc/pc.h"

std::uint8_t console_attribute;

namespace {
constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr pc::Addr kCursor = pc::kBiosData + 0x50;  // column, then row

struct Cursor {
  int column, row;
};

Cursor get_cursor() { return {pc::peek8(kCursor), pc::peek8(kCursor + 1)}; }

void set_cursor(Cursor c) {
  pc::poke8(kCursor, static_cast<std::uint8_t>(c.column));
  pc::poke8(kCursor + 1, static_cast<std::uint8_t>(c.row));
}

pc::Addr cell(int column, int row) { return pc::kTextScreen + 2 * (row * kColumns + column); }

void blank_row(int row) {
  for (int column = 0; column < kColumns; ++column) {
    pc::poke16(cell(column, row), static_cast<std::uint16_t>(console_attribute << 8 | ' '));
  }
}

// Moves the cursor down one row; below the last row the screen scrolls up by one.
Cursor line_feed(Cursor c) {
  if (++c.row < kRows) return c;
  pc::copy(cell(0, 0), cell(0, 1), 2 * kColumns * (kRows - 1));
  blank_row(kRows - 1);
  c.row = kRows - 1;
  return c;
}
}  // namespace

void console_start() {
  const Cursor c = get_cursor();
  console_attribute = pc::peek8(cell(c.column, c.row) + 1) & 0x7F;
}

void console_clear() {
  for (int row = 0; row < kRows; ++row) blank_row(row);
  set_cursor({0, 0});
}

void console_write(std::uint8_t character) {
  Cursor c = get_cursor();
  switch (character) {
    case '\r':
      c.column = 0;
      break;
    case '\n':
      c = line_feed(c);
      break;
    case '\b':
      if (c.column > 0) --c.column;
      break;
    case 7:  // bell: the PC speaker would beep; the screen is untouched
      break;
    default:
      pc::poke16(cell(c.column, c.row),
                 static_cast<std::uint16_t>(console_attribute << 8 | character));
      if (++c.column == kColumns) {
        c.column = 0;
        c = line_feed(c);
      }
      break;
  }
  set_cursor(c);
}

void console_new_line() {
  console_write('\r');
  console_write('\n');
}

void console_write_line(std::string_view text) {
  for (char ch : text) console_write(static_cast<std::uint8_t>(ch));
  console_new_line();
}

bool key_waiting() { return pc::bios_key_waiting(); }

void delay_ms(std::uint16_t milliseconds) {
  pc::busy_wait_us(static_cast<std::uint32_t>(milliseconds) * 1000);
}
