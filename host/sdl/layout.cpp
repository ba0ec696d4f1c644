#include "host/sdl/layout.h"

#include <algorithm>

namespace host {

Rect picture_rect(int output_w, int output_h) {
  if (output_w <= 0 || output_h <= 0) return {};
  Rect r;
  if (static_cast<long>(output_w) * 3 > static_cast<long>(output_h) * 4) {
    r.h = output_h;  // wider than 4:3: bars left and right
    r.w = std::max(1, static_cast<int>((static_cast<long>(output_h) * 4 + 1) / 3));
  } else {
    r.w = output_w;  // taller: bars above and below
    r.h = std::max(1, static_cast<int>((static_cast<long>(output_w) * 3 + 2) / 4));
  }
  r.w = std::min(r.w, output_w);
  r.h = std::min(r.h, output_h);
  r.x = (output_w - r.w) / 2;
  r.y = (output_h - r.h) / 2;
  return r;
}

Prescale sharp_prescale(const Rect& picture) {
  return {std::max(1, picture.w / kPictureWidth), std::max(1, picture.h / kPictureHeight)};
}

int default_window_scale(int usable_w, int usable_h) {
  // Keep about a sixth of the display free for the desktop's panels and the window frame.
  const int by_width = usable_w * 85 / 100 / 320;
  const int by_height = usable_h * 85 / 100 / 240;
  return std::max(1, std::min(by_width, by_height));
}

}  // namespace host
