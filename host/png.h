// Indexed PNG frames whose palette is the DAC.
#pragma once

#include <cstdint>
#include <string>

#include "host/dac_level.h"
#include "host/output_file.h"

namespace host {

// Writes a 320x200 8-bit indexed PNG with the DAC as its palette and a pHYs chunk that records
// the 1.2 pixel aspect of the 4:3 screen into an open file, and closes it (the caller commits
// it). False when the file failed: its error() says why.
bool write_indexed_png(OutputFile& file, const std::uint8_t* pixels, const std::uint8_t* dac);

}  // namespace host
