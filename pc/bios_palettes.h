// The colour tables that the VGA BIOS loads into the DAC on a mode switch, made by the rules
// of the IBM VGA's default palette.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

namespace detail {

using PaletteBytes = std::array<std::uint8_t, 768>;

// One of the 64 EGA colours: bits 0-2 are blue, green, red at 2/3 intensity, bits 3-5 the same
// at 1/3 intensity.
constexpr void put_ega(PaletteBytes& p, int entry, int ega) {
  const int r = ((ega >> 2) & 1) * 42 + ((ega >> 5) & 1) * 21;
  const int g = ((ega >> 1) & 1) * 42 + ((ega >> 4) & 1) * 21;
  const int b = ((ega >> 0) & 1) * 42 + ((ega >> 3) & 1) * 21;
  p[entry * 3] = static_cast<std::uint8_t>(r);
  p[entry * 3 + 1] = static_cast<std::uint8_t>(g);
  p[entry * 3 + 2] = static_cast<std::uint8_t>(b);
}

// Mode 03h: the 64 EGA colours in entries 0-63, which the attribute controller's default
// registers (0-5, 14h, 7, 38h-3Fh) pick the 16 text colours from. The other entries are black.
constexpr PaletteBytes make_text_palette() {
  PaletteBytes p{};
  for (int i = 0; i < 64; ++i) put_ega(p, i, i);
  return p;
}

// Mode 13h: the 16 CGA colours, a 16-step grey ramp, then three intensities (high, medium,
// low) of three saturations of a 24-step hue circle, then 8 black entries.
constexpr PaletteBytes make_mode13h_palette() {
  PaletteBytes p{};
  const int cga[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  for (int i = 0; i < 16; ++i) put_ega(p, i, cga[i]);
  const int grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i)
    p[(16 + i) * 3] = p[(16 + i) * 3 + 1] = p[(16 + i) * 3 + 2] =
        static_cast<std::uint8_t>(grey[i]);
  // Each saturation band runs its components over five levels from lo to hi.
  const int bands[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},  // high intensity
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},  // medium
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},  // low
  };
  int entry = 32;
  for (const auto& lv : bands) {
    // The hue circle: blue, magenta, red, yellow, green, cyan, back towards blue; in each of
    // the six 60-degree arcs one component moves through the five levels.
    for (int step = 0; step < 24; ++step) {
      const int arc = step / 4, k = step % 4;
      int r = 0, g = 0, b = 0;
      switch (arc) {
        case 0:
          r = lv[k], g = lv[0], b = lv[4];
          break;  // blue -> magenta: red rises
        case 1:
          r = lv[4], g = lv[0], b = lv[4 - k];
          break;  // magenta -> red: blue falls
        case 2:
          r = lv[4], g = lv[k], b = lv[0];
          break;  // red -> yellow: green rises
        case 3:
          r = lv[4 - k], g = lv[4], b = lv[0];
          break;  // yellow -> green: red falls
        case 4:
          r = lv[0], g = lv[4], b = lv[k];
          break;  // green -> cyan: blue rises
        default:
          r = lv[0], g = lv[4 - k], b = lv[4];
          break;  // cyan -> blue: green falls
      }
      p[entry * 3] = static_cast<std::uint8_t>(r);
      p[entry * 3 + 1] = static_cast<std::uint8_t>(g);
      p[entry * 3 + 2] = static_cast<std::uint8_t>(b);
      ++entry;
    }
  }
  return p;
}

inline constexpr PaletteBytes kTextModeBytes = make_text_palette();
inline constexpr PaletteBytes kMode13hBytes = make_mode13h_palette();

}  // namespace detail

inline constexpr const std::uint8_t* kTextModePalette = detail::kTextModeBytes.data();
inline constexpr const std::uint8_t* kMode13hPalette = detail::kMode13hBytes.data();

}  // namespace pc
