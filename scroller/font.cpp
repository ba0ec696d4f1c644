// The glyph font: unpacks the FontBlock into one heap block per glyph, indexed by code.
#include "scroller/font.h"

#include "assets/font_data.h"

GlyphTable glyph_table;

void glyph_font_reset_globals() { glyph_table = GlyphTable{}; }

const Palette& FontPalette = FontData.palette;

GlyphEntry* glyph_entry(std::uint8_t code) {
  if (code < kFirstGlyphCode || code > kLastGlyphCode) return nullptr;
  return &glyph_table.entries[code - kFirstGlyphCode];
}

std::uint8_t glyph_pixel(const GlyphEntry& glyph, std::uint8_t row, std::uint8_t column) {
  return pc::peek8(glyph.pixels + static_cast<pc::Addr>(row) * glyph.width + column);
}

namespace {

// A glyph's pixel block. An empty glyph (width or height 0) takes nothing from the heap, so that
// freeing it is no heap operation either.
pc::Addr take_pixels(std::uint16_t bytes) { return bytes ? pc::heap_alloc(bytes) : 0; }

std::uint16_t pixel_bytes(const GlyphEntry& glyph) {
  return static_cast<std::uint16_t>(glyph.width * glyph.height);
}

}  // namespace

void load_glyph_block(const std::uint8_t* block, std::uint32_t bytes) {
  std::uint32_t position = kFontHeaderBytes;  // the header is not read
  while (position < bytes) {
    if (bytes - position < 3) break;  // a record header cut off by the block's end
    const std::uint8_t code = block[position];
    const std::uint8_t width = block[position + 1];
    const std::uint8_t height = block[position + 2];
    position += 3;
    const auto size = static_cast<std::uint16_t>(width * height);
    if (size > bytes - position) break;  // pixels past the block's end: the record is not read
    const std::uint8_t* pixels = block + position;
    position += size;
    GlyphEntry* entry = glyph_entry(code);
    if (!entry) continue;  // no place in the table for this code
    entry->pixels = take_pixels(size);
    entry->width = width;
    entry->height = height;
    entry->present = 1;
    pc::copy_in(entry->pixels, pixels, size);
  }

  // The font has no space: a blank glyph of capital A's size stands in for it.
  GlyphEntry& space = *glyph_entry(' ');
  if (!space.present) {
    const GlyphEntry& a = *glyph_entry('A');
    space.width = a.width;
    space.height = a.height;
    const std::uint16_t size = pixel_bytes(space);
    space.pixels = take_pixels(size);
    pc::fill(space.pixels, 0, size);
    space.present = 1;
  }
}

void load_glyph_font() { load_glyph_block(FontData.block, kFontBlockBytes); }

void free_glyph_font() {
  for (int code = kFirstGlyphCode; code <= kLastGlyphCode; ++code) {
    GlyphEntry& entry = *glyph_entry(static_cast<std::uint8_t>(code));
    if (entry.present != 1) continue;
    const std::uint16_t size = pixel_bytes(entry);
    if (size) pc::heap_free(entry.pixels, size);
    entry.present = 0;
  }
}
