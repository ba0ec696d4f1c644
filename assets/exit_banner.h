// The loader's closing banner: 19 segments, each a pipe colour code and the characters it
// colours, shown as one line of 68 characters in code page 437 (C4h is the horizontal line,
// FAh the middle dot).
#pragma once

#include <cstdint>
#include <string_view>

#include "vga/text.h"

struct BannerSegment {
  std::uint8_t attribute;  // written as "|" and two digits
  std::string_view shown;
};

inline constexpr BannerSegment kBannerSegments[19] = {
    {8, "\xC4"},  // the frame, fading in: dark grey, cyan, light cyan
    {3, "\xC4"},  {11, "\xC4 "},
    {11, "tuh "},               // the board's name
    {8, "\xFA "}, {15, "555"},  // the number, white with dark grey dots between the groups
    {8, "."},     {15, "555"},
    {8, "."},     {15, "0137 "},
    {8, "\xFA "}, {15, "qorv distro "},    // distribution site
    {8, "\xFA "}, {15, "krakennet "},      // network
    {8, "\xFA "}, {15, "orvo 28k8 v34 "},  // the modem: maker, speed, standard
    {11, "\xC4"},                          // the frame, fading out
    {3, "\xC4"},  {8, "\xC4"},
};

constexpr LengthText build_exit_banner() {
  LengthText text;
  for (const BannerSegment& s : kBannerSegments) {
    const char code[3] = {'|', static_cast<char>('0' + s.attribute / 10),
                          static_cast<char>('0' + s.attribute % 10)};
    text.append(std::string_view(code, 3));
    text.append(s.shown);
  }
  return text;
}
