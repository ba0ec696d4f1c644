// The PC's text screen printed to the user's terminal: code page 437 as UTF-8, the VGA text
// colours as ANSI colour codes, so the closing text of a program lands where it was started.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "pc/host.h"

namespace host {

enum class TerminalColors {
  plain,      // no escape codes: not a terminal, or NO_COLOR is set
  ansi16,     // the 16 standard colours, bright ones as 90-97 / 100-107
  truecolor,  // 24-bit colour, taken from the DAC
  cp437,      // a board's terminal: code page 437 bytes, lines ended by CR LF, the colours as
              // ANSI.SYS sets them (bright as 1, blink as 5, backgrounds 40-47)
};

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  constexpr bool operator==(const Rgb&) const = default;
};

inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;

// The attribute controller's default palette registers: text colour i shows DAC entry
// kAttributeDacEntry[i] (brown is 14h, the bright colours 38h-3Fh).
inline constexpr std::uint8_t kAttributeDacEntry[16] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// What a terminal can show: no_color and colorterm are the values of NO_COLOR and COLORTERM
// (nullptr when unset).
TerminalColors choose_terminal_colors(bool is_terminal, const char* no_color,
                                      const char* colorterm);

// The 16 attribute colours as the display shows them: the attribute controller's default map
// (0-5, 14h, 7, 38h-3Fh) into the DAC's entries, 6-bit levels widened to 8 bits.
std::array<Rgb, 16> text_colors_from_dac(const std::uint8_t dac[768]);

// How many rows, from the top, hold what a program printed: those above the cursor's row, and
// the cursor's row too when the cursor is past column 0 or the row holds a character.
int rows_to_print(const std::uint8_t* screen, std::uint16_t cursor);

// The first `rows` rows of a text screen (80x25 character/attribute pairs), each ended by a
// newline. Trailing blanks are dropped where their background is black (all of them in plain
// text); in colour, each row that sets colours ends with a reset before its newline.
std::string format_text_rows(const std::uint8_t* screen, int rows,
                             const std::array<Rgb, 16>& colors, TerminalColors mode);

// What the SAUCE record of a text file for callers says besides its size and shape.
struct SauceFields {
  std::string title;  // code page 437 bytes, at most 35 (the rest is cut)
  std::string date;   // "CCYYMMDD"
};

// The first `rows` rows of a text screen (80x25 character/attribute pairs) as a text file for
// callers (.ANS), as board software shows them: code page 437 bytes with the attributes as
// ANSI.SYS sets them (as TerminalColors::cp437 does), trailing blanks on black dropped, each row
// ended by CR LF but one that fills the 80 columns (the terminal wraps it); the characters a
// terminal acts on, and 1Ah, which ends the text, as blanks. Then 1Ah and the SAUCE record: the
// title, the date, character data of type ANSI, 80 columns and `rows` lines, letters 9 pixels
// wide at the old screen's aspect, in the IBM VGA font.
std::string ans_file(const std::uint8_t* screen, int rows, const SauceFields& sauce);

// After a run: the PC's text screen down to the cursor as a text file for callers.
std::string final_text_screen_ans(const SauceFields& sauce);

// Runs a program on the emulated PC with a key waiting from its start, to its end, so that the
// PC holds the text screen it leaves (the loader's banner, the scroller's closing lines) for
// the functions below. Its exit code.
int run_to_text_screen(const pc::Program& program);

// After a run: prints the PC's text screen down to the cursor to `out` (standard output),
// coloured as the terminal allows. Nothing when the PC was left in a graphics mode. Returns
// "cannot write standard output: reason" when the text could not be written, else empty.
std::string print_final_text_screen(std::FILE* out);
// The same in the colours and characters of `mode`.
std::string print_final_text_screen(std::FILE* out, TerminalColors mode);

}  // namespace host
