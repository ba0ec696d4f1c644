// The text strip: the content's lines (17 of the loader's own, 1 to 64) crawling along the
// bottom rows in a 4x9 font, one after another and round again.
#pragma once

#include <cstdint>

#include "console/text.h"

struct StripScroll {
  std::int16_t line;   // 1..the content's line count
  std::int16_t first;  // 1-based position of the first character still on screen
  std::int16_t x;      // the first visible glyph occupies columns x + 1 .. x + 4
};

// The current line from the first character still on screen to its end.
LengthText strip_visible_text(const StripScroll& state);
void draw_strip_text(const LengthText& text, std::int16_t x);
void advance_strip_scroll(StripScroll& state);

// Glyph row r (1..9) lands on page row kStripTop + r: the strip takes the rows below this one.
inline constexpr std::int16_t kStripTop = 190;

// The entries a glyph's colour c, 2 at the edges to 160 at the centre of the screen, is shown
// through: entry first + c div 2^shift. In the balls' colour the strip shares their ramp, as
// the loader always has; in a colour of its own it has a ramp of its own, of 41 steps in
// entries that nothing else shows: 211 (black) to 251 (its colour).
struct StripRamp {
  std::uint8_t first, shift;
};
inline constexpr int kBallRampTop = 160;  // the balls' ramp: entries 0 (black) to 160
inline constexpr StripRamp kSharedStripRamp{0, 0};
inline constexpr StripRamp kOwnStripRamp{211, 2};
inline constexpr int kOwnStripRampSteps = kBallRampTop >> kOwnStripRamp.shift;  // 40

// The start state the loader sets before its first frame.
inline constexpr StripScroll kStripStart{1, 1, 320};
