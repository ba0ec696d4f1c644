// Indexed PNG frames whose palette is the DAC.
#pragma once

#include <cstdint>
#include <string>

#include "host/dac_level.h"

namespace host {

// Writes a 320x200 8-bit indexed PNG with the DAC as its palette and a pHYs chunk that records
// the 1.2 pixel aspect of the 4:3 screen. Returns an error text, empty on success.
std::string write_indexed_png(const std::string& path, const std::uint8_t* pixels,
                              const std::uint8_t* dac);

}  // namespace host
