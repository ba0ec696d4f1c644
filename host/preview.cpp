/*
 * Runs a program until a wanted refresh, keeps that refresh, and shrinks or stretches it to an RGB
 * picture by area averaging. frame_at hands pc::run a FrameGrab, which copies the indices and the
 * DAC into the caller's ScannedFrame and asks for the halt. preview_picture then works from that
 * copy alone, in two passes that take their weights from shares.
 */
#include "host/preview.h"

#include <cmath>
#include <cstring>

#include "host/dac_level.h"

namespace host {
namespace {

constexpr std::uint8_t kBackground[3] = {0x14, 0x16, 0x1a};  // the page's

class FrameGrab : public pc::Host {
 public:
  FrameGrab(unsigned long refresh, ScannedFrame& out) : refresh_(refresh), out_(out) {}
  void on_frame(const pc::Frame& frame) override {
    // A refresh without pixels is passed over, so the one taken can be later than refresh_. taken_
    // keeps the first one if more refreshes arrive after the halt request.
    if (taken_ || frame.number < refresh_ || frame.pixels == nullptr) return;
    std::memcpy(out_.pixels, frame.pixels, sizeof out_.pixels);
    std::memcpy(out_.dac, frame.dac, sizeof out_.dac);
    taken_ = true;
    pc::request_halt(0);
  }
  bool taken_ = false;

 private:
  unsigned long refresh_;
  ScannedFrame& out_;
};

// For each of `out` pixels along an axis, the source pixels it covers and the share of each.
struct Share {
  int source;
  double weight;
};
std::vector<std::vector<Share>> shares(int out, int source) {
  std::vector<std::vector<Share>> table(out);
  for (int o = 0; o < out; ++o) {
    const double from = double(o) * source / out, to = double(o + 1) * source / out;
    for (int s = static_cast<int>(std::floor(from)); s < to; ++s) {
      const double w = std::fmin(to, s + 1) - std::fmax(from, s);
      // Rounding can put an edge a hair past a whole number; such a sliver is dropped.
      if (w > 1e-9) table[o].push_back({s, w / (to - from)});
    }
  }
  return table;
}

}  // namespace

bool frame_at(const pc::Program& program, unsigned long refresh, ScannedFrame& out) {
  FrameGrab grab(refresh, out);
  pc::run(program, grab, pc::Config{});
  return grab.taken_;
}

std::vector<std::uint8_t> preview_picture(const ScannedFrame& frame) {
  const int height = kPreviewHeight, width = kPreviewHeight * 4 / 3;  // 840: 4:3
  const auto across = shares(width, 320), down = shares(height, 200);
  // Across first, each row of the frame, then down.
  std::vector<double> rows(std::size_t(200) * width * 3, 0.0);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < width; ++x) {
      for (const Share& s : across[x]) {
        const std::uint8_t* level = frame.dac + 3 * frame.pixels[y * 320 + s.source];
        for (int c = 0; c < 3; ++c)
          rows[(std::size_t(y) * width + x) * 3 + c] += s.weight * widen_dac_level(level[c]);
      }
    }
  }
  std::vector<std::uint8_t> out(std::size_t(kPreviewWidth) * kPreviewHeight * 3);
  // (1200 - 840) / 2 leaves 180 background pixels on each side; the picture fills the full height.
  const int left = (kPreviewWidth - width) / 2;
  for (int y = 0; y < kPreviewHeight; ++y) {
    std::uint8_t* row = &out[std::size_t(y) * kPreviewWidth * 3];
    for (int x = 0; x < kPreviewWidth; ++x) std::memcpy(row + 3 * x, kBackground, 3);
    for (int x = 0; x < width * 3; ++x) {
      double v = 0;
      for (const Share& s : down[y]) v += s.weight * rows[std::size_t(s.source) * width * 3 + x];
      row[3 * left + x] = static_cast<std::uint8_t>(std::floor(v + 0.5));
    }
  }
  return out;
}

}  // namespace host
