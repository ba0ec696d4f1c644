// What the two programs show and play, as data: the loader's figure, strip lines, banner and
// tune, and the scroller's message and closing lines. The programs read it through
// `loader_content` and `scroller_content`; by default these hold the board's own advert, built
// from assets/tuh.advert.toml, and a host may put another advert's in their place before a run.
//
// An advert travels as a content block, the one layout that the DOS programs carry at the end
// of their file, the web page fetches beside itself, and the build embeds as the default.
// Little-endian throughout:
//
//   Header, 12 bytes
//     0  4  "ADVT"
//     4  1  layout version, 1
//     5  1  parts held: bit 0 the loader's, bit 1 the scroller's (in this order after the header)
//     6  2  checksum: the 16-bit sum of every byte after the header
//     8  4  bytes after the header
//   The loader's part
//     1 byte   P, the figure's points, 1-60; then P times x, y as signed 16-bit words
//     1 byte   L, the strip's lines, 1-64; then L records of 61 bytes: the length 0-60, then
//              60 strip-font codes (97-136) of which the first length are the line, the rest 0
//     1 byte   the banner's length n; then n bytes of pipe-coded code page 437 text
//     2 bytes  T, the tune's length, 1-65535; then T bytes of a RAD 1.0 module
//   The scroller's part
//     1 byte   the message's length, 1-255; then its characters
//     1 byte   C, the closing lines, 0-23; then C times a length 0-80 and the line's characters
//
// The decoder below checks the layout (bounds, counts, lengths, the checksum), never the
// meaning: whoever writes a block checks its texts against the fonts and its tune.
#pragma once

#include <cstdint>

#include "console/text.h"

// A point of the loader's flat figure, in the plane z = 0.
struct ObjectPoint {
  std::int16_t x;  // grows to the right
  std::int16_t y;  // grows upwards
};

inline constexpr int kMaxFigurePoints = 60;  // four letters of 3-by-5 dots
inline constexpr int kMaxStripLines = 64;
inline constexpr int kStripLineChars = 60;
inline constexpr int kStripLineBytes = 1 + kStripLineChars;  // 61
inline constexpr int kMaxClosingLines = 23;
inline constexpr int kClosingLineChars = 80;

struct LoaderContent {
  std::uint8_t point_count;  // 1..60
  ObjectPoint ObjectPoints[kMaxFigurePoints];
  std::uint8_t line_count;         // 1..64
  const std::uint8_t* TextLines;   // line k (1..line_count) is the 61-byte record at 61 * (k - 1)
  const std::uint8_t* ExitBanner;  // a length byte, then the characters (content_text)
  const std::uint8_t* TuneModule;
  std::uint16_t tune_bytes;
};

struct ScrollerContent {
  const std::uint8_t* ScrollMessage;  // a length byte 1..255, then the characters
  std::uint8_t closing_line_count;    // 0..23
  const std::uint8_t* ClosingLines;   // one after another: a length byte 0..80, the characters
};

extern LoaderContent loader_content;
extern ScrollerContent scroller_content;
// The board's own advert, which the records above hold at start in the native builds.
extern const LoaderContent DefaultLoaderContent;
extern const ScrollerContent DefaultScrollerContent;

// A length-prefixed text of the content as a LengthText.
constexpr LengthText content_text(const std::uint8_t* text) {
  LengthText t;
  for (int i = 0; i < text[0]; ++i) t.chars[i] = text[1 + i];
  t.length = text[0];
  return t;
}

inline constexpr std::uint32_t kContentHeaderBytes = 12;
inline constexpr std::uint8_t kContentVersion = 1;
inline constexpr std::uint8_t kContentLoaderPart = 1;
inline constexpr std::uint8_t kContentScrollerPart = 2;

namespace content_detail {

struct Reader {
  const std::uint8_t* at;
  const std::uint8_t* end;
  bool ok = true;

  constexpr bool has(std::uint32_t n) {
    if (ok && static_cast<std::uint32_t>(end - at) < n) ok = false;
    return ok;
  }
  constexpr std::uint8_t byte() {
    if (!has(1)) return 0;
    return *at++;
  }
  constexpr std::uint16_t word() {
    const std::uint8_t lo = byte();
    return static_cast<std::uint16_t>(lo | byte() << 8);
  }
  constexpr const std::uint8_t* take(std::uint32_t n) {
    if (!has(n)) return nullptr;
    const std::uint8_t* p = at;
    at += n;
    return p;
  }
  // A length byte and that many characters; points at the length byte.
  constexpr const std::uint8_t* text() {
    const std::uint8_t* p = at;
    const std::uint8_t n = byte();
    return take(n) ? p : nullptr;
  }
};

constexpr void read_loader(Reader& r, LoaderContent& c) {
  c.point_count = r.byte();
  if (c.point_count < 1 || c.point_count > kMaxFigurePoints) r.ok = false;
  for (int i = 0; r.ok && i < c.point_count; ++i) {
    c.ObjectPoints[i].x = static_cast<std::int16_t>(r.word());
    c.ObjectPoints[i].y = static_cast<std::int16_t>(r.word());
  }
  c.line_count = r.byte();
  if (c.line_count < 1 || c.line_count > kMaxStripLines) r.ok = false;
  c.TextLines = r.take(static_cast<std::uint32_t>(c.line_count) * kStripLineBytes);
  for (int k = 0; r.ok && k < c.line_count; ++k) {
    if (c.TextLines[k * kStripLineBytes] > kStripLineChars) r.ok = false;
  }
  c.ExitBanner = r.text();
  c.tune_bytes = r.word();
  if (c.tune_bytes == 0) r.ok = false;
  c.TuneModule = r.take(c.tune_bytes);
}

constexpr void read_scroller(Reader& r, ScrollerContent& c) {
  c.ScrollMessage = r.text();
  if (r.ok && c.ScrollMessage[0] == 0) r.ok = false;
  c.closing_line_count = r.byte();
  if (c.closing_line_count > kMaxClosingLines) r.ok = false;
  c.ClosingLines = r.at;
  for (int k = 0; r.ok && k < c.closing_line_count; ++k) {
    const std::uint8_t n = r.byte();
    if (n > kClosingLineChars) r.ok = false;
    r.take(n);
  }
}

}  // namespace content_detail

// The bytes of a whole block, header included, as its header states them; 0 when the first
// bytes are no block header.
constexpr std::uint32_t content_block_bytes(const std::uint8_t* block, std::uint32_t available) {
  if (available < kContentHeaderBytes || block[0] != 'A' || block[1] != 'D' || block[2] != 'V' ||
      block[3] != 'T' || block[4] != kContentVersion)
    return 0;
  const std::uint32_t body = block[8] | block[9] << 8 |
                             static_cast<std::uint32_t>(block[10]) << 16 |
                             static_cast<std::uint32_t>(block[11]) << 24;
  if (body > 0x7FFFFFFF - kContentHeaderBytes) return 0;
  return kContentHeaderBytes + body;
}

// Reads a block of at most `available` bytes into the records asked for (either may be null).
// False, with the records in no defined state, when the block is damaged, does not hold a part
// asked for, or breaks a limit of the layout.
constexpr bool content_decode(const std::uint8_t* block, std::uint32_t available,
                              LoaderContent* loader, ScrollerContent* scroller) {
  const std::uint32_t total = content_block_bytes(block, available);
  if (total == 0 || total > available) return false;
  std::uint16_t sum = 0;
  for (std::uint32_t i = kContentHeaderBytes; i < total; ++i)
    sum = static_cast<std::uint16_t>(sum + block[i]);
  if (sum != (block[6] | block[7] << 8)) return false;
  const std::uint8_t parts = block[5];
  if ((loader && !(parts & kContentLoaderPart)) || (scroller && !(parts & kContentScrollerPart)))
    return false;
  content_detail::Reader r{block + kContentHeaderBytes, block + total};
  LoaderContent unused_loader{};
  ScrollerContent unused_scroller{};
  if (parts & kContentLoaderPart) content_detail::read_loader(r, loader ? *loader : unused_loader);
  if (parts & kContentScrollerPart)
    content_detail::read_scroller(r, scroller ? *scroller : unused_scroller);
  return r.ok && r.at == r.end;
}
