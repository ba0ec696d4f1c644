// The VGA library: mode switches, the colour table (DAC), the retrace wait, the 64-step fades,
// the off-screen page, page clear and copy, the row table and pixel plotting.
#pragma once

#include <cstdint>

#include "pc/pc.h"

// 256 entries of (red, green, blue), 6-bit levels, entry i at bytes 3i..3i+2.
struct Palette {
  std::uint8_t rgb[768];
};

// A 320x200 page of colour indices in PC memory, pixel (x, y) at byte y*320 + x. Either the VGA
// page itself or an off-screen page on the heap.
struct ScreenBuffer {
  pc::Addr addr = 0;
  constexpr bool operator==(const ScreenBuffer&) const = default;
};
inline constexpr ScreenBuffer VgaPage{pc::kVgaPage};
inline constexpr std::uint16_t kPageBytes = 64000;

struct RowOffsets {
  std::uint16_t entry[200];
};

// The library's own state: the one off-screen page it records, and the row table.
struct VgaLibrary {
  ScreenBuffer page;
  RowOffsets row_offsets;
};
extern VgaLibrary vga_library;

void vga_set_mode_13h();
void vga_set_text_mode();
void vga_wait_retrace();
void vga_set_color(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
void vga_get_color(std::uint8_t index, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue);
void vga_capture_palette(Palette& destination);
void vga_load_palette(const Palette& source);
void vga_fade_in(const Palette& target);
void vga_fade_out(bool wait);
ScreenBuffer vga_alloc_page();
void vga_free_page();
void vga_clear_page(ScreenBuffer page);
void vga_copy_page(ScreenBuffer source, ScreenBuffer destination);
void vga_build_row_offsets();
void vga_plot(std::int16_t x, std::int16_t y, std::uint8_t colour, ScreenBuffer page);
