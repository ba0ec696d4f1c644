// The scroll band: 60 rows of 320 pixels kept in memory, shifted left three pixels a frame, fed
// three new columns at its right edge from the current message character, and copied to rows 70
// to 129 of the VGA page.
#pragma once

#include <cstdint>

inline constexpr std::uint16_t kBandColumns = 320;
inline constexpr std::uint16_t kBandRows = 60;
inline constexpr std::uint16_t kBandBytes = kBandColumns * kBandRows;  // 19200
inline constexpr std::uint16_t kBandScreenRow = 70;
inline constexpr std::uint8_t kSeparatorColour = 226;

struct ScrollState {
  std::uint8_t column;  // next column of the current character: 1..width, width+1 the separator
  std::uint8_t message_index;  // position of the current character in ScrollMessage, from 1
};

struct ScrollBandGlobals {
  std::uint8_t ScrollBand[kBandBytes];  // pixel (x, r) at byte r * 320 + x
  ScrollState scroll;
};
extern ScrollBandGlobals band;
void band_reset_globals();

void band_shift();
void band_advance();
void band_feed_column(std::uint8_t code, std::uint8_t column, std::uint16_t x);
void band_show();
