// The scroller: start-up, the intro sweep of twelve lines, the frame loop that scrolls the
// message through the band, and the exit with its closing lines.
#include "scroller/scroller.h"

#include "advert/content.h"
#include "console/console.h"
#include "scroller/band.h"
#include "scroller/font.h"
#include "vga/library_start.h"

ScrollerState scroller;

namespace {

// The sweep: twelve lines drawn one pixel a step, in this order. Each pair mirrors about row
// 90; some grow from the left edge, some from the right.
struct SweepLine {
  std::int16_t row;
  bool from_right;
};
constexpr SweepLine kSweepLines[12] = {
    {50, false}, {130, false}, {45, true}, {135, true}, {40, false}, {140, false},
    {35, false}, {145, false}, {30, true}, {150, true}, {25, false}, {155, false},
};
constexpr std::uint16_t kSweepStepMs = 4;
// The board's own lines: full blue in the sweep.
constexpr DacColour kSweepBlue{0, 0, 63};

void intro_sweep() {
  for (std::int16_t x = 0; x <= 319; ++x) {
    for (const SweepLine& line : kSweepLines) {
      vga_plot(line.from_right ? static_cast<std::int16_t>(319 - x) : x, line.row, kLineColour,
               VgaPage);
    }
    delay_ms(kSweepStepMs);
  }
}

// One pass of the frame loop, up to the key test.
void scroll_frame() {
  band_shift();
  for (std::uint16_t x = 317; x <= 319; ++x) {
    band_advance();
    band_feed_column(scroller.ScrollMessage.at(band.scroll.message_index), band.scroll.column, x);
  }
  band_show();
  vga_wait_retrace();
  for (int i = 200; i <= 226; ++i) vga_set_color(static_cast<std::uint8_t>(i), 0, 0, 0);
  // The board's own step from its blue, (5k + 5, 5k + 15, 5k + 25) at message character k,
  // moved by the lines' colour's difference from that blue. Each sum passed as its low 8
  // bits; the DAC keeps the low 6 of those, so the line colour changes once per message
  // character and wraps around.
  const int k = band.scroll.message_index;
  const DacColour& c = scroller_content.LineColour;
  vga_set_color(kLineColour, static_cast<std::uint8_t>(5 * k + 5 + c.red - kSweepBlue.red),
                static_cast<std::uint8_t>(5 * k + 15 + c.green - kSweepBlue.green),
                static_cast<std::uint8_t>(5 * k + 25 + c.blue - kSweepBlue.blue));
}

}  // namespace

LengthText build_scroll_message() { return content_text(scroller_content.ScrollMessage); }

void scroller_reset_globals() {
  scroller = ScrollerState{};
  glyph_font_reset_globals();
  band_reset_globals();
  vga_library_start();
}

void scroller_heap_blocks(void (*take)(std::uint16_t bytes)) { glyph_font_heap_blocks(take); }

void scroller_main() {
  // Start-up. The DAC still holds the text palette: keep it for the fade-in at exit.
  vga_capture_palette(scroller.SavedTextPalette);
  vga_set_mode_13h();
  load_font_palette(scroller_content.MessageColour);
  load_glyph_font();
  band.scroll.column = 1;
  vga_get_color(kLineColour, scroller.saved_red, scroller.saved_green, scroller.saved_blue);
  const DacColour& lines = scroller_content.LineColour;
  vga_set_color(kLineColour, lines.red, lines.green, lines.blue);
  scroller.ScrollMessage = build_scroll_message();

  // The sweep does not look at the keyboard.
  intro_sweep();
  band.scroll.message_index = 1;

  // The loop tests for a key after each pass and leaves it in the buffer.
  do {
    scroll_frame();
  } while (!key_waiting());

  // Exit.
  free_glyph_font();
  vga_fade_out(true);
  vga_set_color(kLineColour, scroller.saved_red, scroller.saved_green, scroller.saved_blue);
  vga_set_text_mode();
  console_clear();
  const std::uint8_t* line = scroller_content.ClosingLines;
  for (int k = 0; k < scroller_content.closing_line_count; ++k) {
    console_write_line({reinterpret_cast<const char*>(line + 1), line[0]});
    line += 1 + line[0];
  }
  vga_fade_in(scroller.SavedTextPalette);
}
