/*
 * Renders a text screen cell by cell into a picture of DAC indices, writing each dot once and
 * keeping no state between calls.
 */
#include "host/video/text_picture.h"

#include "host/text_ansi.h"

namespace host {

void draw_text_picture(const std::uint8_t* text, std::uint8_t* picture) {
  constexpr int kCellWidth = kTextPictureWidth / kTextColumns;  // 9
  constexpr int kCellHeight = kTextPictureHeight / kTextRows;   // 16
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      const std::uint8_t character = text[2 * (row * kTextColumns + column)];
      const std::uint8_t attribute = text[2 * (row * kTextColumns + column) + 1];
      const std::uint8_t fg = kAttributeDacEntry[attribute & 0x0F];
      // The mask drops bit 7, so attribute 9Eh gives background 1 and foreground 14.
      const std::uint8_t bg = kAttributeDacEntry[(attribute >> 4) & 0x07];
      const bool line_drawing = character >= 0xC0 && character <= 0xDF;
      for (int y = 0; y < kCellHeight; ++y) {
        const std::uint8_t dots = kTextFont[character][y];
        // Row 1, column 2, y 3 starts at (16 + 3) * 720 + 18 = 13698.
        std::uint8_t* out =
            picture + (row * kCellHeight + y) * kTextPictureWidth + column * kCellWidth;
        for (int x = 0; x < 8; ++x) out[x] = (dots & (0x80 >> x)) ? fg : bg;
        // The font has only eight dots, so bit 0, the rightmost, supplies the ninth.
        out[8] = line_drawing && (dots & 0x01) ? fg : bg;
      }
    }
  }
}

}  // namespace host
