// Length-prefixed text: one length byte, then up to 255 character bytes, positions from 1.
#pragma once

#include <cstdint>
#include <string_view>

struct LengthText {
  std::uint8_t length = 0;
  std::uint8_t chars[255] = {};

  // The character at a 1-based position.
  constexpr std::uint8_t at(int position) const { return chars[position - 1]; }
  std::string_view view() const { return {reinterpret_cast<const char*>(chars), length}; }
  // Appends as much of the bytes as fits into the 255 positions.
  constexpr void append(std::string_view bytes) {
    for (char c : bytes) {
      if (length == 255) return;
      chars[length++] = static_cast<std::uint8_t>(c);
    }
  }
  static constexpr LengthText from(std::string_view bytes) {
    LengthText t;
    t.append(bytes);
    return t;
  }
};
