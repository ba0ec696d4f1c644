// The picture that links to a page of the programs show: a refresh of the loader, taken on the
// emulated PC, at 4:3 with sharp pixels on the page's background, in the 1200x630 that link
// previews take. The web page's build and `advert --web` make it the same way.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/host.h"

namespace host {

// 1.3 s into the loader's run: the figure upright, the strip's first line in.
inline constexpr unsigned long kPreviewRefresh = 91;
inline constexpr int kPreviewWidth = 1200;
inline constexpr int kPreviewHeight = 630;

// A refresh as it was scanned out: the 320x200 indices, then the DAC's 768 levels.
struct ScannedFrame {
  std::uint8_t pixels[64000];
  std::uint8_t dac[768];
};

// Runs a program on the emulated PC up to a refresh in mode 13h and ends it there. False when
// it showed no picture by then.
bool frame_at(const pc::Program& program, unsigned long refresh, ScannedFrame& out);

// The preview of a frame: kPreviewWidth x kPreviewHeight RGB bytes, row after row. Each
// pixel of the picture is the mean of the frame's pixels it covers, weighted by how much of
// each it covers.
std::vector<std::uint8_t> preview_picture(const ScannedFrame& frame);

}  // namespace host
