// The loader's 4x9 strip font: 40 glyphs for the codes 97..136, in code order. Codes 97..122
// are the letters a..z; 123..136 are the signs listed in strip_font.cpp.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int kStripFirstCode = 97;
inline constexpr int kStripLastCode = 136;
inline constexpr int kStripGlyphs = kStripLastCode - kStripFirstCode + 1;  // 40
inline constexpr int kStripGlyphWidth = 4;
inline constexpr int kStripGlyphHeight = 9;
inline constexpr int kStripGlyphBytes = kStripGlyphWidth * kStripGlyphHeight;  // 36

// The glyph of code c begins at byte 36 * (c - 97): 9 rows of 4 bytes, top row first, left
// column first; 1 is lit, 0 transparent.
extern const std::array<std::uint8_t, kStripGlyphs * kStripGlyphBytes> StripFont;

// The code of a sign of the font, by the character that stands for it in readable text:
// '0'..'9', ' ' (word gap), '.', '@' and '-'. 0 for a character with no sign.
constexpr std::uint8_t strip_sign_code(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(123 + (c - '0'));
  switch (c) {
    case ' ':
      return 133;
    case '.':
      return 134;
    case '@':
      return 135;
    case '-':
      return 136;
    default:
      return 0;
  }
}
