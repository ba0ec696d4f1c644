// The scroll band: composed in memory a column at a time and put on screen in one block move.
#include "scroller/band.h"

#include <algorithm>
#include <cstring>

#include "pc/pc.h"
#include "scroller/font.h"
#include "scroller/scroller.h"

ScrollBandGlobals band;

void band_reset_globals() { band = ScrollBandGlobals{}; }

// One forward move over the whole band, not one per row: each row's first three pixels become
// the last three of the row above. The feeds overwrite them in the glyph rows; below the glyphs
// they are the 0 that the last three bytes get here.
void band_shift() {
  std::memmove(band.ScrollBand, band.ScrollBand + 3, kBandBytes - 3);
  std::memset(band.ScrollBand + kBandBytes - 3, 0, 3);
}

// Steps to the next column; after a character's separator, to the next character. The width
// tested is the one of the character the index held before the step.
void band_advance() {
  ScrollState& s = band.scroll;
  ++s.column;
  const GlyphEntry* glyph = glyph_entry(scroller.ScrollMessage.at(s.message_index));
  const int width = glyph && glyph->present ? glyph->width : 0;
  if (s.column > width + 1) {
    s.column = 1;
    // Compared before the step, so that a message of 255 characters, the most the text holds,
    // also comes round to 1 rather than letting the 8-bit index wrap to 0.
    if (s.message_index >= scroller.ScrollMessage.length) {
      s.message_index = 1;
    } else {
      ++s.message_index;
    }
  }
}

// Writes band column x from the glyph of code: its column `column` (from 1), or the separator
// when column is one past the glyph's width. Only the glyph's rows are written, and never more
// than the band holds.
void band_feed_column(std::uint8_t code, std::uint8_t column, std::uint16_t x) {
  const GlyphEntry* glyph = glyph_entry(code);
  if (!glyph || glyph->present != 1) return;
  const int rows = std::min<int>(glyph->height, kBandRows);
  std::uint8_t* out = band.ScrollBand + x;
  if (column == glyph->width + 1) {
    for (int r = 0; r < rows; ++r) out[r * kBandColumns] = kSeparatorColour;
  } else {
    for (int r = 0; r < rows; ++r) {
      out[r * kBandColumns] =
          glyph_pixel(*glyph, static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(column - 1));
    }
  }
}

void band_show() {
  pc::copy_in(pc::kVgaPage + kBandScreenRow * kBandColumns, band.ScrollBand, kBandBytes);
}
