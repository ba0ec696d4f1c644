/*
 * Scales the indexed picture in two passes driven by precomputed taps. configure builds a tap
 * table for each axis and sizes the row cache, so it has to come before scale. For each output
 * row, scale asks source_row for one or two source rows, already coloured and stretched across,
 * and copies or mixes them. The cache is stamped with a frame number, so a source row is stretched
 * at most once per scale call, however many output rows use it.
 */
#include "host/sdl/scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/sdl/layout.h"

namespace host {
namespace {

// Mixes two 0xAARRGGBB colours as (256 - w) : w, two channels at a time.
inline std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
  const std::uint32_t v = 256 - w;
  // Red and blue share one word without touching: a channel's weighted sum is at most 255 * 256 =
  // FF00h, which stays within its 16 bits.
  const std::uint32_t rb = ((a & 0xFF00FFu) * v + (b & 0xFF00FFu) * w) >> 8 & 0xFF00FFu;
  const std::uint32_t g = ((a & 0x00FF00u) * v + (b & 0x00FF00u) * w) >> 8 & 0x00FF00u;
  return 0xFF000000u | rb | g;
}

// Mixes two rows byte by byte (alpha stays FFh); a loop the compiler turns into vector code.
void mix_rows(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t w, std::uint8_t* out,
              std::size_t bytes) {
  const std::uint16_t wb = static_cast<std::uint16_t>(w);
  const std::uint16_t wa = static_cast<std::uint16_t>(256 - w);
  for (std::size_t i = 0; i < bytes; ++i) {
    out[i] = static_cast<std::uint8_t>((a[i] * wa + b[i] * wb) >> 8);
  }
}

}  // namespace

std::vector<AxisTap> axis_taps(int source, int output, Filter filter) {
  std::vector<AxisTap> taps(static_cast<std::size_t>(std::max(0, output)));
  if (source <= 0 || output <= 0) return taps;
  if (filter == Filter::nearest) {
    for (int o = 0; o < output; ++o) {
      // The source pixel under the output pixel's centre, in whole numbers: from 320 to 640,
      // output 1 gives 3 * 320 / 1280 = 0 and output 2 gives 5 * 320 / 1280 = 1.
      const int s = static_cast<int>((2L * o + 1) * source / (2L * output));
      taps[o] = {static_cast<std::uint16_t>(s), static_cast<std::uint16_t>(s), 0};
    }
    return taps;
  }
  // The linearly sampled image is `magnified` times the source (1 for plain linear).
  const int k = filter == Filter::sharp ? std::max(1, output / source) : 1;
  // Sharp from 320 to 840 has k = 2 and 640 texels. Output 1 falls between texels 0 and 1, both
  // source pixel 0, so nothing is mixed; output 2 falls at 1.405, between source pixels 0 and 1,
  // and gets w = 104.
  const int magnified = k * source;
  for (int o = 0; o < output; ++o) {
    double p = (o + 0.5) * magnified / output - 0.5;  // in magnified texels, centres at .0
    // The outermost centres can fall outside the image, as at -0.25 for output 0 when doubling;
    // they take the edge texel.
    p = std::clamp(p, 0.0, static_cast<double>(magnified - 1));
    const int i0 = static_cast<int>(std::floor(p));
    const int i1 = std::min(i0 + 1, magnified - 1);
    const int s0 = i0 / k, s1 = i1 / k;
    int w = s0 == s1 ? 0 : static_cast<int>(std::lround((p - i0) * 256));
    AxisTap t{static_cast<std::uint16_t>(s0), static_cast<std::uint16_t>(s1), 0};
    // Rounding can give 256, which is past the range of w; the tap then becomes s1 alone.
    if (w >= 256) {
      t.s0 = t.s1;
    } else if (w > 0) {
      t.w = static_cast<std::uint16_t>(w);
    } else {
      t.s1 = t.s0;
    }
    taps[o] = t;
  }
  return taps;
}

void Scaler::configure(int output_w, int output_h, Filter filter) {
  if (output_w == output_w_ && output_h == output_h_ && filter == filter_ && !columns_.empty()) {
    return;
  }
  output_w_ = output_w;
  output_h_ = output_h;
  filter_ = filter;
  columns_ = axis_taps(kPictureWidth, output_w, filter);
  rows_ = axis_taps(kPictureHeight, output_h, filter);
  row_cache_.assign(static_cast<std::size_t>(kPictureHeight) * std::max(0, output_w), 0);
  // Stamp 0 marks a row as not made yet: scale raises frame_ to at least 1 before it asks for a
  // row.
  row_stamp_.assign(kPictureHeight, 0);
  frame_ = 0;
}

const std::uint32_t* Scaler::source_row(int y, const std::uint8_t* pixels,
                                        const std::uint32_t palette[256]) {
  std::uint32_t* row = row_cache_.data() + static_cast<std::size_t>(y) * output_w_;
  if (row_stamp_[y] == frame_) return row;
  row_stamp_[y] = frame_;
  const std::uint8_t* src = pixels + y * kPictureWidth;
  for (int x = 0; x < output_w_; ++x) {
    const AxisTap& t = columns_[x];
    row[x] = t.w == 0 ? palette[src[t.s0]] : mix(palette[src[t.s0]], palette[src[t.s1]], t.w);
  }
  return row;
}

void Scaler::scale(const std::uint8_t* pixels, const std::uint32_t palette[256], std::uint32_t* out,
                   int pitch_pixels) {
  if (output_w_ <= 0 || output_h_ <= 0) return;
  if (++frame_ == 0) {  // the stamps wrapped: forget them all
    std::fill(row_stamp_.begin(), row_stamp_.end(), 0);
    frame_ = 1;
  }
  const std::size_t row_bytes = static_cast<std::size_t>(output_w_) * sizeof(std::uint32_t);
  for (int y = 0; y < output_h_; ++y) {
    std::uint32_t* dst = out + static_cast<std::size_t>(y) * pitch_pixels;
    const AxisTap& t = rows_[y];
    const std::uint32_t* a = source_row(t.s0, pixels, palette);
    if (t.w == 0) {
      std::memcpy(dst, a, row_bytes);
      continue;
    }
    // Each source row has its own place in the cache, so fetching b leaves a intact.
    const std::uint32_t* b = source_row(t.s1, pixels, palette);
    mix_rows(reinterpret_cast<const std::uint8_t*>(a), reinterpret_cast<const std::uint8_t*>(b),
             t.w, reinterpret_cast<std::uint8_t*>(dst), row_bytes);
  }
}

}  // namespace host
