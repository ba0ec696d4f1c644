// The VGA library, port by port and in the order the hardware is driven.
#include "vga/vga.h"

#include "console/console.h"
#include "vga/library_start.h"

VgaLibrary vga_library;

void vga_library_start() {
  vga_library = VgaLibrary{};
  console_start();
}

namespace {
constexpr std::uint16_t kDacReadIndex = 0x3C7;
constexpr std::uint16_t kDacWriteIndex = 0x3C8;
constexpr std::uint16_t kDacData = 0x3C9;
constexpr std::uint16_t kInputStatus = 0x3DA;
constexpr std::uint8_t kVerticalRetrace = 0x08;
}  // namespace

void vga_set_mode_13h() { pc::bios_set_mode(0x13); }

void vga_set_text_mode() { pc::bios_set_mode(0x03); }

void vga_wait_retrace() {
  // A retrace already under way does not count: wait for its end, then for the next start.
  while (pc::in8(kInputStatus) & kVerticalRetrace) {
  }
  while (!(pc::in8(kInputStatus) & kVerticalRetrace)) {
  }
}

void vga_set_color(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  pc::out8(kDacWriteIndex, index);
  pc::out8(kDacData, red);
  pc::out8(kDacData, green);
  pc::out8(kDacData, blue);
}

void vga_get_color(std::uint8_t index, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) {
  pc::out8(kDacReadIndex, index);
  red = pc::in8(kDacData);
  green = pc::in8(kDacData);
  blue = pc::in8(kDacData);
}

void vga_capture_palette(Palette& destination) {
  for (int i = 0; i < 256; ++i) {
    std::uint8_t* e = destination.rgb + 3 * i;
    vga_get_color(static_cast<std::uint8_t>(i), e[0], e[1], e[2]);
  }
}

void vga_load_palette(const Palette& source) {
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t* e = source.rgb + 3 * i;
    vga_set_color(static_cast<std::uint8_t>(i), e[0], e[1], e[2]);
  }
}

// Both fades work on what the DAC holds at each step, not on a stored copy.
void vga_fade_in(const Palette& target) {
  for (int step = 0; step < 64; ++step) {
    vga_wait_retrace();
    for (int i = 0; i < 256; ++i) {
      std::uint8_t c[3];
      vga_get_color(static_cast<std::uint8_t>(i), c[0], c[1], c[2]);
      for (int k = 0; k < 3; ++k) {
        if (c[k] < target.rgb[3 * i + k]) ++c[k];
      }
      vga_set_color(static_cast<std::uint8_t>(i), c[0], c[1], c[2]);
    }
  }
}

void vga_fade_out(bool wait) {
  for (int step = 0; step < 64; ++step) {
    if (wait) vga_wait_retrace();
    for (int i = 0; i < 256; ++i) {
      std::uint8_t c[3];
      vga_get_color(static_cast<std::uint8_t>(i), c[0], c[1], c[2]);
      for (std::uint8_t& v : c) {
        if (v > 0) --v;
      }
      vga_set_color(static_cast<std::uint8_t>(i), c[0], c[1], c[2]);
    }
  }
}

ScreenBuffer vga_alloc_page() {
  vga_library.page = ScreenBuffer{pc::heap_alloc(kPageBytes)};
  return vga_library.page;
}

void vga_free_page() {
  pc::heap_free(vga_library.page.addr, kPageBytes);
  vga_library.page = ScreenBuffer{};
}

void vga_clear_page(ScreenBuffer page) { pc::fill(page.addr, 0, kPageBytes); }

void vga_copy_page(ScreenBuffer source, ScreenBuffer destination) {
  pc::copy(destination.addr, source.addr, kPageBytes);
}

void vga_build_row_offsets() {
  for (std::uint16_t y = 0; y < 200; ++y) {
    vga_library.row_offsets.entry[y] = static_cast<std::uint16_t>(y * 320);
  }
}

void vga_plot(std::int16_t x, std::int16_t y, std::uint8_t colour, ScreenBuffer page) {
  // y * 320 + x, the byte that entry y of the row table names once it is built; computed here
  // because the scroller plots without ever building the table.
  const std::uint16_t offset = static_cast<std::uint16_t>(y * 320 + x);
  pc::poke8(page.addr + offset, colour);
}
