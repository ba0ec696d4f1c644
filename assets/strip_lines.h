// The 17 lines of the loader's text strip, in the codes of the strip font (97..136).
#pragma once

#include <array>
#include <cstdint>

inline constexpr int kStripLines = 17;
inline constexpr int kStripLineChars = 60;
inline constexpr int kStripLineBytes = 1 + kStripLineChars;  // 61

// Line k (1..17) is the record at byte 61 * (k - 1): a length byte 0..60, then 60 codes of
// which the first length are the line and the rest 0.
extern const std::array<std::uint8_t, kStripLines * kStripLineBytes> TextLines;
