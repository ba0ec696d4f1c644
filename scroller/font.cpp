// The glyph font: unpacks the FontBlock into one heap block per glyph, indexed by code.
#include "scroller/font.h"

#include "assets/font_data.h"

GlyphTable glyph_table;

void glyph_font_reset_globals() { glyph_table = GlyphTable{}; }

const Palette& FontPalette = FontData.palette;

void load_font_palette(const DacColour& lightest) {
  constexpr DacColour kAsItIs{kLightestShadeLevel, kLightestShadeLevel, kLightestShadeLevel};
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t* e = FontPalette.rgb + 3 * i;
    const DacColour& to = is_glyph_shade(i) ? lightest : kAsItIs;
    const auto scaled = [](unsigned level, unsigned lit) {
      return static_cast<std::uint8_t>(level * lit / kLightestShadeLevel);
    };
    vga_set_color(static_cast<std::uint8_t>(i), scaled(e[0], to.red), scaled(e[1], to.green),
                  scaled(e[2], to.blue));
  }
}

namespace {

GlyphEntry* entry_in(GlyphTable& table, std::uint8_t code) {
  if (code < kFirstGlyphCode || code > kLastGlyphCode) return nullptr;
  return &table.entries[code - kFirstGlyphCode];
}

std::uint16_t pixel_bytes(const GlyphEntry& glyph) {
  return static_cast<std::uint16_t>(glyph.width * glyph.height);
}

// Fills a table from a glyph block; each glyph's pixel block comes from take(pixels, bytes),
// with pixels null for the blank space. An empty glyph (width or height 0) takes nothing, so
// that freeing it is no heap operation either. (One function, out of line, for loading and for
// listing the blocks: the DOS program's room for content is what its code leaves.)
[[gnu::noinline]] void fill_glyph_table(GlyphTable& table, const std::uint8_t* block,
                                        std::uint32_t bytes,
                                        pc::Addr (*take)(const std::uint8_t* pixels,
                                                         std::uint16_t bytes)) {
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
    GlyphEntry* entry = entry_in(table, code);
    if (!entry) continue;  // no place in the table for this code
    entry->pixels = size ? take(pixels, size) : 0;
    entry->width = width;
    entry->height = height;
    entry->present = 1;
  }

  // The font has no space: a blank glyph of capital A's size stands in for it.
  GlyphEntry& space = *entry_in(table, ' ');
  if (!space.present) {
    const GlyphEntry& a = *entry_in(table, 'A');
    space.width = a.width;
    space.height = a.height;
    const std::uint16_t size = pixel_bytes(space);
    space.pixels = size ? take(nullptr, size) : 0;
    space.present = 1;
  }
}

}  // namespace

GlyphEntry* glyph_entry(std::uint8_t code) { return entry_in(glyph_table, code); }

std::uint8_t glyph_pixel(const GlyphEntry& glyph, std::uint8_t row, std::uint8_t column) {
  return pc::peek8(glyph.pixels + static_cast<pc::Addr>(row) * glyph.width + column);
}

void load_glyph_block(const std::uint8_t* block, std::uint32_t bytes) {
  fill_glyph_table(glyph_table, block, bytes, [](const std::uint8_t* pixels, std::uint16_t size) {
    const pc::Addr at = pc::heap_alloc(size);
    if (pixels) {
      pc::copy_in(at, pixels, size);
    } else {
      pc::fill(at, 0, size);
    }
    return at;
  });
}

void load_glyph_font() { load_glyph_block(FontData.block, kFontBlockBytes); }

namespace {
void (*listed_block)(std::uint16_t bytes);  // where glyph_font_heap_blocks hands each block
}  // namespace

void glyph_font_heap_blocks(void (*take)(std::uint16_t bytes)) {
  GlyphTable table{};
  listed_block = take;
  fill_glyph_table(table, FontData.block, kFontBlockBytes,
                   [](const std::uint8_t*, std::uint16_t size) {
                     listed_block(size);
                     return pc::Addr{0};
                   });
}

void free_glyph_font() {
  for (int code = kFirstGlyphCode; code <= kLastGlyphCode; ++code) {
    GlyphEntry& entry = *glyph_entry(static_cast<std::uint8_t>(code));
    if (entry.present != 1) continue;
    const std::uint16_t size = pixel_bytes(entry);
    if (size) pc::heap_free(entry.pixels, size);
    entry.present = 0;
  }
}
