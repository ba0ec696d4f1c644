// Scaling the 320x200 picture on the CPU, for when no graphics processor does it: the same
// three filters the window offers, computed the way a GPU's linear sampling computes them
// (texel centres, edges clamped), so both ways give the same picture.
#pragma once

#include <cstdint>
#include <vector>

#include "host/options.h"

namespace host {

// One output pixel along an axis: source pixels s0 and s1 mixed as (256 - w) : w.
struct AxisTap {
  std::uint16_t s0 = 0, s1 = 0;
  std::uint16_t w = 0;  // 0..255
  constexpr bool operator==(const AxisTap&) const = default;
};

// The taps of one axis scaled from `source` to `output` pixels. nearest: w is always 0. linear:
// bilinear between source pixels. sharp: magnified by the largest whole multiple that fits,
// then linear, so only pixels on a boundary between two source pixels are mixed.
std::vector<AxisTap> axis_taps(int source, int output, Filter filter);

class Scaler {
 public:
  // Output size in pixels; keeps the taps while the size and filter stay the same.
  void configure(int output_w, int output_h, Filter filter);
  // Scales 320x200 indices through a palette of 0xAARRGGBB colours into `out`, whose rows are
  // `pitch_pixels` apart.
  void scale(const std::uint8_t* pixels, const std::uint32_t palette[256], std::uint32_t* out,
             int pitch_pixels);

 private:
  const std::uint32_t* source_row(int y, const std::uint8_t* pixels,
                                  const std::uint32_t palette[256]);

  int output_w_ = 0, output_h_ = 0;
  Filter filter_ = Filter::sharp;
  std::vector<AxisTap> columns_, rows_;
  std::vector<std::uint32_t> row_cache_;  // each source row scaled across, 200 x output_w
  std::vector<std::uint32_t> row_stamp_;  // the frame each cached row was made for
  std::uint32_t frame_ = 0;
};

}  // namespace host
