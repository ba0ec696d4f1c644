// The VGA library and the console, driven on the emulated PC.
#include <gtest/gtest.h>

#include "console/console.h"
#include "tests/support/pc_test_host.h"
#include "vga/library_start.h"
#include "vga/vga.h"

namespace {

struct Seen {
  std::uint8_t c[8];
  double seconds;
  Palette palette;
} seen;

double elapsed(void (*f)()) {
  const pc::Time t0 = pc::now();
  f();
  return pc::time_to_seconds(pc::now() - t0);
}

TEST(Dac, SetColorKeepsSixBitsAndReadsBack) {
  test::run([] {
    vga_set_color(7, 70, 63, 128);
    vga_get_color(7, seen.c[0], seen.c[1], seen.c[2]);
  });
  EXPECT_EQ(seen.c[0], 6);
  EXPECT_EQ(seen.c[1], 63);
  EXPECT_EQ(seen.c[2], 0);
}

TEST(Retrace, WaitCalledDuringARetraceReturnsAtTheNextStart) {
  test::run([] {
    vga_wait_retrace();  // now at the start of a retrace
    seen.c[0] = pc::in8(0x3DA) & 8;
    seen.seconds = elapsed(vga_wait_retrace);
  });
  EXPECT_EQ(seen.c[0], 8);
  EXPECT_NEAR(seen.seconds, 1 / 70.086, 0.0001);  // one whole refresh, not the rest of this one
}

TEST(Fades, FadeOutOfBlackStillTakes64RetracesAndWithoutTheFlagNone) {
  test::run([] {
    Palette black{};
    vga_load_palette(black);
    vga_wait_retrace();
    seen.seconds = elapsed([] { vga_fade_out(true); });
    vga_capture_palette(seen.palette);
  });
  // 64 refreshes, and the last step's 2048 port accesses after the last wait.
  EXPECT_NEAR(seen.seconds, 64 / 70.086 + 0.002, 0.0005);
  EXPECT_EQ(seen.palette.rgb[100], 0);

  test::run([] {
    vga_set_color(3, 63, 10, 0);
    seen.seconds = elapsed([] { vga_fade_out(false); });
    vga_get_color(3, seen.c[0], seen.c[1], seen.c[2]);
  });
  EXPECT_NEAR(seen.seconds, 64 * 2048 / 1e6, 0.003);  // port time alone: 64 steps of 2048 accesses
  EXPECT_EQ(seen.c[0], 0);
}

TEST(Fades, FadeInRaisesTowardsTheTargetAndNeverLowers) {
  test::run([] {
    Palette start{};
    start.rgb[0] = 40, start.rgb[1] = 0;  // red above its target (10), green below it (30)
    vga_load_palette(start);
    seen.seconds = elapsed([] {
      Palette target{};
      target.rgb[0] = 10, target.rgb[1] = 30, target.rgb[3] = 63;
      vga_fade_in(target);
    });
    vga_capture_palette(seen.palette);
  });
  EXPECT_EQ(seen.palette.rgb[0], 40);  // above its target: unchanged
  EXPECT_EQ(seen.palette.rgb[1], 30);
  EXPECT_EQ(seen.palette.rgb[3], 63);  // from black, reached within 63 steps
  EXPECT_NEAR(seen.seconds, 64 / 70.086, 1.0 / 70);
}

TEST(Pages, RowOffsetsPlotCopyAndClear) {
  test::run([] {
    vga_library_start();
    vga_set_mode_13h();
    vga_build_row_offsets();
    const ScreenBuffer page = vga_alloc_page();
    vga_clear_page(page);
    vga_plot(319, 199, 42, page);
    vga_plot(0, 1, 43, page);
    vga_copy_page(page, VgaPage);
    seen.c[0] = pc::peek8(pc::kVgaPage + 63999);
    seen.c[1] = pc::peek8(pc::kVgaPage + 320);
    seen.c[2] = vga_library.row_offsets.entry[199] == 199 * 320;
    vga_free_page();
  });
  EXPECT_EQ(seen.c[0], 42);
  EXPECT_EQ(seen.c[1], 43);
  EXPECT_EQ(seen.c[2], 1);
}

std::string screen_row(int row) {
  std::string s;
  for (int c = 0; c < 80; ++c)
    s += static_cast<char>(pc::memory()[pc::kTextScreen + 2 * (row * 80 + c)]);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

TEST(Console, StartsWithTheAttributeUnderTheCursorBlinkCleared) {
  pc::Config blinking;
  blinking.start_attribute = 0x9E;  // blinking yellow on blue
  test::run(
      [] {
        vga_library_start();
        seen.c[0] = console_attribute;
        console_write('A');
      },
      blinking);
  EXPECT_EQ(seen.c[0], 0x1E);
  EXPECT_EQ(pc::memory()[pc::kTextScreen + 1], 0x1E);
}

TEST(Console, WrapsAtColumn80ScrollsAtRow25AndActsOnControls) {
  test::run([] {
    vga_library_start();
    console_clear();
    for (int i = 0; i < 80; ++i) console_write('x');
    seen.c[0] = static_cast<std::uint8_t>(pc::cursor_position() >> 8);  // row after the wrap
    seen.c[1] = static_cast<std::uint8_t>(pc::cursor_position());
    console_write_line("ab\bc\x07");  // backspace then c over b; the bell shows nothing
    console_write('\r');
    for (int i = 0; i < 24; ++i) console_write_line("line");
  });
  EXPECT_EQ(seen.c[0], 1);
  EXPECT_EQ(seen.c[1], 0);
  // 1 full row + "ac" + 24 lines = 26 rows written: the screen scrolled up twice.
  EXPECT_EQ(screen_row(0), "line");
  EXPECT_EQ(screen_row(23), "line");
  EXPECT_EQ(screen_row(24), "");
  EXPECT_EQ(pc::cursor_position(), 24 << 8);
}

TEST(Console, ClearUsesTheAttributeAndHomesTheCursor) {
  test::run([] {
    vga_library_start();
    console_write('z');
    console_attribute = 0x4F;
    console_clear();
  });
  EXPECT_EQ(pc::memory()[pc::kTextScreen], ' ');
  EXPECT_EQ(pc::memory()[pc::kTextScreen + 3999], 0x4F);
  EXPECT_EQ(pc::cursor_position(), 0);
}

TEST(Delay, LastsItsMillisecondsAndZeroReturnsAtOnce) {
  test::run([] {
    seen.seconds = elapsed([] { delay_ms(80); });
    seen.c[0] = elapsed([] { delay_ms(0); }) == 0;
  });
  EXPECT_NEAR(seen.seconds, 0.080, 0.0002);  // the BIOS tick handler's time comes on top
  EXPECT_EQ(seen.c[0], 1);
}

}  // namespace
