// The DAC's 6-bit levels as the 8-bit ones of today's pictures.
#pragma once

#include <cstdint>

namespace host {

// A 6-bit DAC level (bits above the sixth ignored, as the DAC ignores them) widened to 8 bits
// by bit replication, as emulators show it: 0 stays 0 and 63 becomes 255.
constexpr std::uint8_t widen_dac_level(std::uint8_t level) {
  const std::uint8_t v = level & 0x3F;
  return static_cast<std::uint8_t>(v << 2 | v >> 4);
}

}  // namespace host
