// The glyph font: the GlyphTable that load_glyph_font fills from the FontBlock (one pixel block
// on the heap per glyph, plus a blank glyph for the space), and the FontPalette.
#pragma once

#include <cstdint>

#include "advert/content.h"
#include "pc/pc.h"
#include "vga/vga.h"

inline constexpr std::uint8_t kFirstGlyphCode = 32;
inline constexpr std::uint8_t kLastGlyphCode = 93;
inline constexpr std::uint16_t kFontHeaderBytes = 20;

struct GlyphEntry {
  pc::Addr pixels;       // width x height bytes in PC memory, row by row from the top
  std::uint8_t width;    // pixels per row
  std::uint8_t height;   // rows
  std::uint8_t present;  // 1 while the entry holds a pixel block
};

// One entry per code from 32 to 93; all absent at program start.
struct GlyphTable {
  GlyphEntry entries[kLastGlyphCode - kFirstGlyphCode + 1];
};
extern GlyphTable glyph_table;
void glyph_font_reset_globals();

// The entry of a code, or nullptr for a code outside 32..93.
GlyphEntry* glyph_entry(std::uint8_t code);
// The colour index at (row, column) of a present glyph, both from 0.
std::uint8_t glyph_pixel(const GlyphEntry& glyph, std::uint8_t row, std::uint8_t column);

// The scroller's palette, stored right after the font block.
extern const Palette& FontPalette;
// The glyphs' shades: entry 1 the lightest, (60, 60, 60), then 2 to 14 and 31 the darkest.
inline constexpr std::uint8_t kLightestShadeLevel = 60;
constexpr bool is_glyph_shade(int index) { return (index >= 1 && index <= 14) || index == 31; }
// Loads the FontPalette into the DAC, entry by entry, with the glyphs' shades scaled level by
// level so that the lightest is `lightest`: each level of a shade s becomes
// s * lightest div 60. The board's own, (60, 60, 60), leaves them as they are.
void load_font_palette(const DacColour& lightest);

// Fills the GlyphTable from the embedded FontBlock.
void load_glyph_font();
// Fills the GlyphTable from any block of the same layout: 20 header bytes, then records of
// code, width, height and width x height pixels up to the block's end. A record whose code lies
// outside 32..93 is skipped; one that would run past the end of the block is not read.
// Without a glyph for the space, a blank one of capital A's size is added.
void load_glyph_block(const std::uint8_t* block, std::uint32_t bytes);
// Returns every present glyph's pixel block to the heap and marks it absent.
void free_glyph_font();
// The pixel blocks load_glyph_font takes from the heap, in order, each handed to `take` in
// bytes; the table and the heap are left as they are.
void glyph_font_heap_blocks(void (*take)(std::uint16_t bytes));
