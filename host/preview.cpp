/*
 * Runs an emulated program until a wanted frame appears, keeps that frame's pixels and palette,
 * and makes RGB pictures from them. One picture is the whole screen at 4:3 on a plain background,
 * the other a square icon cropped around the figure. Both resample by area: a table gives each
 * output pixel its source pixels and their weights, and palette levels are widened before they are
 * averaged, because palette indices cannot be blended. The strip lines and the scroller message
 * come from the advert's content, not from the frame, and are turned into HTML text.
 */
#include "host/preview.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "advert/content.h"
#include "assets/cp437.h"
#include "assets/strip_font.h"
#include "host/dac_level.h"
#include "host/text_html.h"
#include "loader/strip.h"

namespace host {
namespace {

constexpr std::uint8_t kBackground[3] = {0x14, 0x16, 0x1a};  // the page's

class FrameGrab : public pc::Host {
 public:
  FrameGrab(unsigned long refresh, ScannedFrame& out) : refresh_(refresh), out_(out) {}
  void on_frame(const pc::Frame& frame) override {
    // A frame without pixels is passed over, so the next one that has them serves instead. Once
    // one is taken, later calls leave the copy alone.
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

// For each of `out` pixels along an axis that spans the source from `start` for `length`
// source pixels, the source pixels it covers (which may lie outside the source) and the share
// of each.
struct Share {
  int source;
  double weight;
};
std::vector<std::vector<Share>> shares(int out, double start, double length) {
  std::vector<std::vector<Share>> table(out);
  for (int o = 0; o < out; ++o) {
    const double from = start + o * length / out, to = start + (o + 1) * length / out;
    // floor comes before the cast because a span may start below zero: -0.5 must give pixel -1,
    // where the cast alone would give 0.
    for (int s = static_cast<int>(std::floor(from)); s < to; ++s) {
      const double w = std::fmin(to, s + 1) - std::fmax(from, s);
      // Each weight is the overlap divided by the output pixel's span, so a pixel's weights add up
      // to 1. With 320 source pixels over 840, output pixel 2 spans 0.762 to 1.143 and takes 0.625
      // of source 0 and 0.375 of source 1. The threshold drops slivers left by rounding at a
      // pixel's edge.
      if (w > 1e-9) table[o].push_back({s, w / (to - from)});
    }
  }
  return table;
}

// The character of a strip-font code, as the advert file writes it.
std::string strip_character(std::uint8_t code) {
  if (code >= kStripFirstCode && code < kStripFirstCode + 26)
    return std::string(1, static_cast<char>('a' + (code - kStripFirstCode)));
  // Finds the sign by trying each one through strip_sign_code; a code that none of them gives
  // becomes "?".
  for (const char c : std::string_view("0123456789 .@-"))
    if (strip_sign_code(c) == code) return std::string(1, c);
  return "?";
}

}  // namespace

// False when the run ends before a suitable frame came; `out` is then untouched.
bool frame_at(const pc::Program& program, unsigned long refresh, ScannedFrame& out) {
  FrameGrab grab(refresh, out);
  pc::run(program, grab, pc::Config{});
  return grab.taken_;
}

std::vector<std::uint8_t> preview_picture(const ScannedFrame& frame) {
  const int height = kPreviewHeight, width = kPreviewHeight * 4 / 3;  // 840: 4:3
  // Both spans stay within the frame, which the loops below rely on: they index the source without
  // a bounds check.
  const auto across = shares(width, 0, 320), down = shares(height, 0, 200);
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
  const int left = (kPreviewWidth - width) / 2;
  for (int y = 0; y < kPreviewHeight; ++y) {
    std::uint8_t* row = &out[std::size_t(y) * kPreviewWidth * 3];
    for (int x = 0; x < kPreviewWidth; ++x) std::memcpy(row + 3 * x, kBackground, 3);
    for (int x = 0; x < width * 3; ++x) {
      double v = 0;
      for (const Share& s : down[y]) v += s.weight * rows[std::size_t(s.source) * width * 3 + x];
      // The row sums are kept as doubles, so rounding to the nearest level happens only here.
      row[3 * left + x] = static_cast<std::uint8_t>(std::floor(v + 0.5));
    }
  }
  return out;
}

std::vector<std::uint8_t> icon_picture(const ScannedFrame& frame, int size) {
  // The figure's pixels: those of the balls' ramp that are not black, above the strip (the
  // noise is in the entries after the ramp).
  std::vector<bool> figure(64000, false);
  // The box starts inside out, so right stays -1 when no pixel belongs to the figure.
  int left = 320, right = -1, top = 200, bottom = -1;
  for (int y = 0; y <= kStripTop; ++y) {
    for (int x = 0; x < 320; ++x) {
      const std::uint8_t index = frame.pixels[y * 320 + x];
      const std::uint8_t* level = frame.dac + 3 * index;
      if (index > kBallRampTop || (level[0] | level[1] | level[2]) == 0) continue;
      figure[y * 320 + x] = true;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  std::vector<std::uint8_t> out(std::size_t(size) * size * 3);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = kBackground[i % 3];
  if (right < 0) return out;
  // A square on the screen is 1.2 times as many pixels across as down.
  constexpr double kPixelAspect = 1.2, kMargin = 0.08;
  // Measured in source pixels across. A figure 100 wide and 100 tall counts as 120 tall, so the
  // side is 120 / 0.84, about 143 across and 119 down.
  const double side =
      std::max(right + 1.0 - left, (bottom + 1.0 - top) * kPixelAspect) / (1 - 2 * kMargin);
  const double middle_x = (left + right + 1) / 2.0, middle_y = (top + bottom + 1) / 2.0;
  const auto across = shares(size, middle_x - side / 2, side);
  const auto down = shares(size, middle_y - side / kPixelAspect / 2, side / kPixelAspect);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double v[3] = {0, 0, 0};
      for (const Share& sy : down[y]) {
        for (const Share& sx : across[x]) {
          // Both coordinates are tested, since a column of 320 would otherwise wrap to the next
          // row's first pixel.
          const bool inside =
              sx.source >= 0 && sx.source < 320 && sy.source >= 0 && sy.source < 200;
          const int at = sy.source * 320 + sx.source;
          const std::uint8_t* level = frame.dac + 3 * frame.pixels[inside ? at : 0];
          // Whatever is not the figure counts as background, so the figure's edges blend into it.
          for (int c = 0; c < 3; ++c)
            v[c] += sx.weight * sy.weight *
                    (inside && figure[at] ? widen_dac_level(level[c]) : kBackground[c]);
        }
      }
      for (int c = 0; c < 3; ++c)
        out[(std::size_t(y) * size + x) * 3 + c] =
            static_cast<std::uint8_t>(std::floor(v[c] + 0.5));
    }
  }
  return out;
}

PictureTexts picture_texts_html() {
  PictureTexts texts;
  for (int k = 0; k < loader_content.line_count; ++k) {
    const std::uint8_t* record = loader_content.TextLines + kStripLineBytes * k;
    std::string line;
    // Byte 0 holds the length and the text starts at byte 1.
    for (int i = 1; i <= record[0]; ++i) line += strip_character(record[i]);
    texts.strip_items += "    <li>" + html_escape(line) + "</li>\n";
  }
  std::string message;
  const std::uint8_t* m = scroller_content.ScrollMessage;
  for (int i = 1; i <= m[0]; ++i) message += cp437_to_utf8(m[i]);
  texts.message = html_escape(message);
  return texts;
}

}  // namespace host
