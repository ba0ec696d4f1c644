// The strip's lines as readable text: lower-case letters stand for themselves, and digits, the
// word gap ' ', '.', '@' and '-' for the signs of the strip font. They are turned into the
// 61-byte line records at compile time; a character with no glyph stops the build.
#include <string_view>

#include "assets/strip_font.h"
#include "assets/strip_lines.h"
#include "assets/table_check.h"

namespace {

constexpr std::string_view kLines[kStripLines] = {
    "tuh",                                                       // the board's name
    "555.555.0137",                                              // its number, signs only
    "sysop quenz",                                               // the operator
    "cosysop marvik",                                            // the co-operator
    "1200 mb online",                                            // storage
    "running wyrm bbs",                                          // the board software
    "i486dx2 at 66mhz",                                          // the machine
    "qorv distro",                                               // distribution site
    "krakennet node",                                            // network membership
    "--------------",                                            // a rule
    "loader by",                                                 // credit, opening words
    "tarn of ioxa",                                              // the author and group
    "greetings and hails to",                                    // greetings, opening words
    "brisk zanta morlo quipp vandra ketch olmo fizz",            // handles
    "and the crews qorv ixtl zenthra and ulm",                   // groups
    "want an ad like this one for your own board then mail me",  // the invitation
    "tarn@ioxa.example.org",                                     // the author's address
};

constexpr std::uint8_t strip_code(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c);
  const std::uint8_t sign = strip_sign_code(c);
  if (sign == 0) table_fault("a strip line holds a character the strip font has no glyph for");
  return sign;
}

constexpr std::array<std::uint8_t, kStripLines * kStripLineBytes> build_lines() {
  std::array<std::uint8_t, kStripLines * kStripLineBytes> out{};
  for (int k = 0; k < kStripLines; ++k) {
    const std::string_view line = kLines[k];
    if (line.size() > kStripLineChars) table_fault("a strip line is longer than 60 characters");
    out[k * kStripLineBytes] = static_cast<std::uint8_t>(line.size());
    for (std::size_t i = 0; i < line.size(); ++i)
      out[k * kStripLineBytes + 1 + i] = strip_code(line[i]);
  }
  return out;
}

}  // namespace

constinit const std::array<std::uint8_t, kStripLines* kStripLineBytes> TextLines = build_lines();
