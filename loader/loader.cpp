// The loader: start-up, the frame loop and the exit, in the order the program has always run
// them. The figure, the strip, the banner and the music do their work elsewhere.
#include "loader/loader.h"

#include "advert/content.h"
#include "console/console.h"
#include "loader/banner.h"
#include "loader/figure.h"
#include "rad/rad.h"
#include "vga/library_start.h"

LoaderState loader;

namespace {
// Step `step` of a ramp of `steps` from black up to `lit`: each level lit * step div steps.
[[gnu::noinline]] void set_ramp_color(int index, const DacColour& lit, int step, int steps) {
  vga_set_color(static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(lit.red * step / steps),
                static_cast<std::uint8_t>(lit.green * step / steps),
                static_cast<std::uint8_t>(lit.blue * step / steps));
}

// Entries 0-160 are the ramp that shades the balls up to their lit colour: the board's own
// (40, 0, 0) makes entry i (i div 4, 0, 0). Then greys, of which the noise shows 161-209, and
// where the strip has a colour of its own, its ramp in entries nothing else shows (strip.h).
void set_palette() {
  for (int i = 0; i <= kBallRampTop; ++i)
    set_ramp_color(i, loader_content.BallColour, i, kBallRampTop);
  const bool own = loader_content.StripColour != loader_content.BallColour;
  loader.strip_ramp = own ? kOwnStripRamp : kSharedStripRamp;
  for (int i = 161; i <= 254; ++i) {
    const int step = i - kOwnStripRamp.first;
    if (own && step >= 0 && step <= kOwnStripRampSteps) {
      set_ramp_color(i, loader_content.StripColour, step, kOwnStripRampSteps);
    } else {
      const auto g = static_cast<std::uint8_t>(25 - (i - 161) / 4);
      vga_set_color(static_cast<std::uint8_t>(i), g, g, g);
    }
  }
  vga_set_color(255, 43, 3, 0);
}

void draw_noise() {
  for (std::int16_t y = 0; y < 200; ++y) {
    for (std::int16_t x = 0; x < 320; ++x) {
      vga_plot(x, y, static_cast<std::uint8_t>(161 + random_below(49)), loader.BackgroundPage);
    }
  }
}

void flicker() {
  for (int c = 161; c <= 210; ++c) {
    const auto g = static_cast<std::uint8_t>(random_below(18));
    vga_set_color(static_cast<std::uint8_t>(c), g, g, g);
  }
}
}  // namespace

std::uint16_t random_below(std::uint16_t n) {
  loader.RandomSeed = loader.RandomSeed * 134775813u + 1u;
  return static_cast<std::uint16_t>((static_cast<std::uint64_t>(loader.RandomSeed) * n) >> 32);
}

void loader_reset_globals() {
  loader = LoaderState{};
  vga_library_start();
  figure_reset_globals();
  rad_reset_globals();
}

void loader_heap_blocks(void (*take)(std::uint16_t bytes)) {
  take(kPageBytes);  // the background page (vga_alloc_page)
  take(kPageBytes);  // the work page
}

void loader_main() {
  // Start-up.
  console_clear();
  vga_set_mode_13h();
  vga_build_row_offsets();
  loader.BackgroundPage = vga_alloc_page();
  rad_install();
  // Without a chip the loader runs silently.
  rad_play(RadModule{loader_content.TuneModule, loader_content.tune_bytes});
  loader.WorkPage = ScreenBuffer{pc::heap_alloc(kPageBytes)};
  build_start_tables();
  vga_clear_page(loader.WorkPage);
  set_palette();
  loader.second_angle = 180;
  draw_noise();
  loader.strip = kStripStart;

  // The frame loop: nothing paces it.
  for (;;) {
    flicker();
    vga_copy_page(loader.BackgroundPage, loader.WorkPage);
    draw_strip_text(strip_visible_text(loader.strip), loader.strip.x);
    draw_balls(loader.WorkPage);
    vga_copy_page(loader.WorkPage, VgaPage);
    advance_strip_scroll(loader.strip);
    rotate_object(static_cast<std::int16_t>(loader.first_angle), 180,
                  static_cast<std::int16_t>(loader.second_angle));
    loader.first_angle = (loader.first_angle + 4) % 360;
    loader.second_angle = (loader.second_angle + 2) % 360;
    if (key_waiting()) break;
  }

  // Exit. The music plays on until the exit chain silences it.
  vga_fade_out(true);
  vga_set_text_mode();
  pc::heap_free(loader.WorkPage.addr, kPageBytes);
  vga_free_page();
  pipe_write(content_text(loader_content.ExitBanner));
}
