// The text strip: glyphs of the 4x9 font placed 5 pixels apart in rows 191..199 of the work
// page, brightest at the centre of the screen, and the scroll that moves them a pixel a frame.
#include "loader/strip.h"

#include "advert/content.h"
#include "assets/strip_font.h"
#include "loader/loader.h"
#include "vga/vga.h"

namespace {

constexpr std::int16_t kGlyphPitch = 5;
constexpr std::int16_t kRightLimit = 319;

const std::uint8_t* line_record(int line) {
  return loader_content.TextLines + kStripLineBytes * (line - 1);
}

}  // namespace

LengthText strip_visible_text(const StripScroll& state) {
  LengthText text;
  const std::uint8_t* record = line_record(state.line);
  for (int i = state.first; i <= record[0]; ++i) {
    text.chars[text.length++] = record[i];
  }
  return text;
}

void draw_strip_text(const LengthText& text, std::int16_t x) {
  for (int i = 1; i <= text.length; ++i) {
    // p is the gap column just right of glyph i; the glyph spans p - 4 .. p - 1.
    const std::int16_t p = static_cast<std::int16_t>(x + kGlyphPitch * i);
    const std::int16_t distance = static_cast<std::int16_t>(160 - p);
    const std::int16_t colour =
        static_cast<std::int16_t>(160 - (distance < 0 ? -distance : distance));
    // Clipped on the right by whole glyphs: one is shown once its last column is 317 or less.
    if (p >= kRightLimit) continue;
    const int c = text.at(i);
    if (c < kStripFirstCode || c > kStripLastCode) continue;  // no glyph: an empty cell
    const std::uint8_t* glyph = StripFont.data() + kStripGlyphBytes * (c - kStripFirstCode);
    const std::int16_t left = static_cast<std::int16_t>(x + kGlyphPitch * (i - 1));
    const auto entry =
        static_cast<std::uint8_t>(loader.strip_ramp.first + (colour >> loader.strip_ramp.shift));
    for (int k = 1; k <= kStripGlyphWidth; ++k) {
      for (int r = 1; r <= kStripGlyphHeight; ++r) {
        if (glyph[(r - 1) * kStripGlyphWidth + (k - 1)] != 0) {
          vga_plot(static_cast<std::int16_t>(left + k), static_cast<std::int16_t>(kStripTop + r),
                   entry, loader.WorkPage);
        }
      }
    }
  }
}

void advance_strip_scroll(StripScroll& state) {
  --state.x;
  if (state.x < 1) {
    // The leftmost glyph has reached columns 2..5 and goes; the rest of the line starts one
    // glyph later, 5 columns further right, so on screen it keeps moving a pixel a frame.
    state.x = static_cast<std::int16_t>(state.x + kGlyphPitch);
    ++state.first;
  }
  if (line_record(state.line)[0] < state.first) {
    state.first = 1;
    ++state.line;
    state.x = kRightLimit;
  }
  if (state.line > loader_content.line_count) state.line = 1;
}
