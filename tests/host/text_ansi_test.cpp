// The text screen printer on made-up screens: colour choice, the DAC's text colours, the rows
// printed, trimming, code page 437 and the escape codes in each colour mode.
#include "host/text_ansi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "pc/bios_palettes.h"
#include "pc/host.h"
#include "pc/pc.h"

namespace {

using host::Rgb;
using host::TerminalColors;

// An 80x25 text screen, blank in light grey on black, written cell by cell.
struct Screen {
  std::uint8_t cells[4000];
  Screen() {
    for (int i = 0; i < 2000; ++i) {
      cells[2 * i] = ' ';
      cells[2 * i + 1] = 0x07;
    }
  }
  void put(int row, int column, std::string_view text, std::uint8_t attribute) {
    for (char c : text) {
      cells[2 * (row * 80 + column)] = static_cast<std::uint8_t>(c);
      cells[2 * (row * 80 + column) + 1] = attribute;
      ++column;
    }
  }
};

const std::array<Rgb, 16>& default_colors() {
  static const std::array<Rgb, 16> colors = host::text_colors_from_dac(pc::kTextModePalette);
  return colors;
}

TEST(TerminalColorsChoice, FollowsTerminalNoColorAndColorterm) {
  struct Case {
    bool tty;
    const char* no_color;
    const char* colorterm;
    TerminalColors expected;
  };
  const Case cases[] = {
      {false, nullptr, "truecolor", TerminalColors::plain},
      {true, "1", "truecolor", TerminalColors::plain},
      {true, "", nullptr, TerminalColors::ansi16},  // an empty NO_COLOR does not count
      {true, nullptr, nullptr, TerminalColors::ansi16},
      {true, nullptr, "truecolor", TerminalColors::truecolor},
      {true, nullptr, "24bit", TerminalColors::truecolor},
      {true, nullptr, "yes", TerminalColors::ansi16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::choose_terminal_colors(c.tty, c.no_color, c.colorterm), c.expected)
        << c.tty << " " << (c.no_color ? c.no_color : "-") << " "
        << (c.colorterm ? c.colorterm : "-");
  }
}

TEST(TextColors, DefaultPaletteGivesTheVgaTextColours) {
  const auto& c = default_colors();
  EXPECT_EQ(c[0], (Rgb{0, 0, 0}));
  EXPECT_EQ(c[1], (Rgb{0, 0, 170}));
  EXPECT_EQ(c[6], (Rgb{170, 85, 0}));  // brown, from EGA entry 14h
  EXPECT_EQ(c[7], (Rgb{170, 170, 170}));
  EXPECT_EQ(c[8], (Rgb{85, 85, 85}));
  EXPECT_EQ(c[14], (Rgb{255, 255, 85}));
  EXPECT_EQ(c[15], (Rgb{255, 255, 255}));
}

TEST(TextColors, ComeFromTheDacEntriesTheAttributeControllerPicks) {
  std::uint8_t dac[768];
  std::memcpy(dac, pc::kTextModePalette, sizeof dac);
  dac[3 * 0x14 + 0] = 63;  // entry 14h: colour 6
  dac[3 * 0x14 + 1] = 0;
  dac[3 * 0x14 + 2] = 32;
  dac[3 * 6 + 0] = 1;  // entry 6 is not on the map
  const auto c = host::text_colors_from_dac(dac);
  EXPECT_EQ(c[6], (Rgb{255, 0, 130}));
  EXPECT_EQ(c[5], default_colors()[5]);
}

TEST(RowsToPrint, DownToTheCursor) {
  Screen s;
  s.put(0, 0, "first", 0x07);
  s.put(3, 0, "cursor row", 0x07);
  struct Case {
    int row, column, expected;
  };
  const Case cases[] = {
      {0, 0, 1},                  // the cursor at column 0 of a row that holds text: printed
      {1, 0, 1},                  // at column 0 of an empty row: the rows above
      {2, 0, 2},                  // blank rows above the cursor are kept
      {2, 7, 3},                  // past column 0: the cursor's row too
      {3, 0, 4},                  // text on the cursor's row
      {24, 79, 25}, {30, 0, 25},  // a cursor off the screen: the whole screen
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::rows_to_print(s.cells, static_cast<std::uint16_t>(c.row << 8 | c.column)),
              c.expected)
        << c.row << "," << c.column;
  }
  Screen empty;
  EXPECT_EQ(host::rows_to_print(empty.cells, 0), 0);
}

TEST(FormatTextRows, PlainTextTrimsAndHasNoEscapes) {
  Screen s;
  s.put(0, 2, "Hi  there", 0x1F);  // leading and inner blanks stay
  s.put(1, 0, "   ", 0x10);        // blanks on blue: trailing, trimmed in plain text
  s.put(2, 0, "x", 0x07);
  EXPECT_EQ(host::format_text_rows(s.cells, 3, default_colors(), TerminalColors::plain),
            "  Hi  there\n\nx\n");
}

TEST(FormatTextRows, CodePage437AsUtf8) {
  Screen s;
  const std::uint8_t line[] = {0xC4, 0xFA, 0x01, 0x7F, 0xDB, 0x00, 'A'};
  for (int i = 0; i < 7; ++i) s.cells[2 * i] = line[i];
  EXPECT_EQ(host::format_text_rows(s.cells, 1, default_colors(), TerminalColors::plain),
            "\u2500\u00b7\u263a\u2302\u2588 A\n");
}

TEST(FormatTextRows, SixteenColours) {
  Screen s;
  s.put(0, 0, "ab", 0x1F);  // white on blue
  s.put(0, 2, "c", 0x06);   // brown on black: yellow's ANSI slot
  s.put(0, 3, "d", 0x48);   // dark grey on red: bright black
  s.put(0, 4, "  ", 0x30);  // trailing blanks on cyan are kept
  s.put(1, 0, "e", 0x87);   // the blink bit does not reach the background
  EXPECT_EQ(host::format_text_rows(s.cells, 3, default_colors(), TerminalColors::ansi16),
            "\x1b[97;44mab\x1b[33;40mc\x1b[90;41md\x1b[30;46m  \x1b[0m\n"
            "\x1b[37;40me\x1b[0m\n"
            "\n");
}

TEST(FormatTextRows, ABoardsTerminalGetsCodePage437BytesAndAnsiSysColours) {
  Screen s;
  s.put(0, 0, "a", 0x1F);  // white on blue: bright as 1, after a reset
  s.cells[2] = 0xC4;       // a line, as its byte
  s.cells[3] = 0x06;       // brown
  s.put(0, 2, "b", 0x87);  // blink as 5
  s.cells[6] = 0x1B;       // escape would be acted on: a blank
  s.cells[7] = 0x07;
  s.put(1, 0, "c", 0x07);
  EXPECT_EQ(host::format_text_rows(s.cells, 2, default_colors(), TerminalColors::cp437),
            "\x1b[0;1;37;44ma\x1b[0;33;40m\xC4\x1b[0;5;37;40mb\x1b[0;37;40m \x1b[0m\r\n"
            "\x1b[0;37;40mc\x1b[0m\r\n");
}

TEST(FormatTextRows, TrueColourFromTheDac) {
  std::uint8_t dac[768];
  std::memcpy(dac, pc::kTextModePalette, sizeof dac);
  dac[3 * 0x01 + 0] = 10;  // colour 1 turned into a dark red
  dac[3 * 0x01 + 2] = 0;
  const auto colors = host::text_colors_from_dac(dac);
  Screen s;
  s.put(0, 0, "A", 0x4E);
  s.put(0, 1, " ", 0x07);
  s.put(0, 2, "B", 0x01);
  s.put(0, 3, "  ", 0x07);  // trailing blanks on black: trimmed
  EXPECT_EQ(host::format_text_rows(s.cells, 1, colors, TerminalColors::truecolor),
            "\x1b[38;2;255;255;85;48;2;170;0;0mA"
            "\x1b[38;2;170;170;170;48;2;0;0;0m "
            "\x1b[38;2;40;0;0;48;2;0;0;0mB\x1b[0m\n");
}

TEST(FormatTextRows, TrueColourKeepsBlanksOnABackgroundTheDacMadeVisible) {
  std::uint8_t dac[768];
  std::memcpy(dac, pc::kTextModePalette, sizeof dac);
  dac[0] = 20;  // colour 0 is no longer black
  Screen s;
  s.put(0, 0, "x", 0x07);
  const std::string out = host::format_text_rows(s.cells, 1, host::text_colors_from_dac(dac),
                                                 TerminalColors::truecolor);
  // Every cell stays: one escape, "x" and 79 blanks, then the reset.
  EXPECT_EQ(out, "\x1b[38;2;170;170;170;48;2;81;0;0mx" + std::string(79, ' ') + "\x1b[0m\n");
}

// The printer after a real run of the PC: the screen, cursor and DAC as the program left them.
struct PrintCase {
  bool graphics;
  const char* expected;
};
PrintCase print_case;

void print_program() {
  if (print_case.graphics) pc::bios_set_mode(0x13);
  const char text[] = "closing words";
  for (int i = 0; text[i] != 0; ++i) pc::poke8(pc::kTextScreen + 2 * (80 + i), text[i]);
  pc::poke16(pc::kBiosData + 0x50, 2 << 8 | 0);  // cursor at row 2, column 0
}

TEST(PrintFinalTextScreen, PrintsTheRowsOfARunDownToTheCursor) {
  for (const PrintCase& c : {PrintCase{false, "\nclosing words\n"}, PrintCase{true, ""}}) {
    print_case = c;
    pc::Host quiet;
    ASSERT_EQ(pc::run({"print", [] {}, print_program}, quiet, pc::Config{}), 0);
    std::FILE* f = std::tmpfile();  // not a terminal: plain text
    ASSERT_NE(f, nullptr);
    host::print_final_text_screen(f);
    std::rewind(f);
    char buffer[256] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    EXPECT_EQ(std::string(buffer, n), c.expected) << "graphics " << c.graphics;
  }
}

}  // namespace
