// Indexed PNG frames whose palette is the DAC.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// A 6-bit DAC level widened to 8 bits by bit replication, as emulators show it.
constexpr std::uint8_t widen_dac_level(std::uint8_t v) {
  return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

// Writes a 320x200 8-bit indexed PNG with the DAC as its palette and a pHYs chunk that records
// the 1.2 pixel aspect of the 4:3 screen. Returns an error text, empty on success.
std::string write_indexed_png(const std::string& path, const std::uint8_t* pixels,
                              const std::uint8_t* dac);

}  // namespace host
