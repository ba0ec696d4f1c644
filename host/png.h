// PNG pictures: indexed frames whose palette is the DAC, and RGB pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/dac_level.h"
#include "host/output_file.h"

namespace host {

// Writes a 320x200 8-bit indexed PNG with the DAC as its palette and a pHYs chunk that records
// the 1.2 pixel aspect of the 4:3 screen into an open file, and closes it (the caller commits
// it). False when the file failed: its error() says why.
bool write_indexed_png(OutputFile& file, const std::uint8_t* pixels, const std::uint8_t* dac);

// The bytes of an 8-bit RGB PNG of width x height pixels (3 bytes each, row after row), made in
// memory; empty when libpng fails (out of memory).
std::vector<std::uint8_t> rgb_png(const std::uint8_t* rgb, int width, int height);

// An 8-bit RGB picture of a PNG file's bytes, whatever its colour type; empty (0x0) when the
// bytes are no PNG.
struct RgbPicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, row after row
};
RgbPicture read_rgb_png(const std::uint8_t* bytes, std::size_t size);

}  // namespace host
