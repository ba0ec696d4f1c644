// What a page of the programs shows beside them, made from the programs' own content: the
// picture that links to it show, a refresh of the loader taken on the emulated PC, at 4:3 with
// sharp pixels on the page's background, in the 1200x630 that link previews take; its icons,
// the loader's figure; and the texts of the pictures. The web page's build and `advert --web`
// make them the same way.
#pragma once

#include <cstdint>
#include <string>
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

// The page's icons, square, in the sizes that browsers and phones take: the favicon, the
// touch icon, and the web app's two.
inline constexpr int kIconSizes[] = {32, 180, 192, 512};

// An icon of the loader's figure in a frame (its balls, the pixels of their ramp above the strip)
// on the page's background: size x size RGB bytes, row after row, each pixel the weighted mean
// of what it covers, with the screen's pixels 1.2 times as tall as wide. The figure fills the
// icon's width or height but for a margin.
std::vector<std::uint8_t> icon_picture(const ScannedFrame& frame, int size);

// The texts of the pictures, from the content the programs show (loader_content,
// scroller_content), as HTML: the strip's lines as list items, one a line ("    <li>...</li>"),
// and the scroller's message, its characters escaped.
struct PictureTexts {
  std::string strip_items;
  std::string message;
};
PictureTexts picture_texts_html();

}  // namespace host
