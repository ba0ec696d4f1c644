// Where the 320x200 picture goes in the window: shown at 4:3, scaled sharply.
#pragma once

namespace host {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  constexpr bool operator==(const Rect&) const = default;
};

inline constexpr int kPictureWidth = 320;
inline constexpr int kPictureHeight = 200;

// The largest 4:3 rectangle centred in an output of w x h pixels (black bars on the rest).
Rect picture_rect(int output_w, int output_h);

// The integer magnification of the sharp filter: the largest whole multiples of 320x200 that fit
// the picture's rectangle, at least 1. The multiple is then scaled linearly to the rectangle.
struct Prescale {
  int x = 1, y = 1;
  constexpr bool operator==(const Prescale&) const = default;
};
Prescale sharp_prescale(const Rect& picture);

// The window's starting multiple of 320x240 when none is given: the largest that leaves a
// margin on a usable display area of w x h, at least 1.
int default_window_scale(int usable_w, int usable_h);

}  // namespace host
