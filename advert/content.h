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
//     4  1  layout version, 2
//     5  1  parts held: bit 0 the loader's, bit 1 the scroller's (in this order after the header)
//     6  2  checksum: the 16-bit sum of every byte after the header
//     8  4  bytes after the header
//   Then the fields of each part held, in the order of advert_fields below; each kind of field
//   states its layout where it is defined. Today:
//   The loader's part
//     1 byte   P, the figure's points, 1-60; then P times x, y as signed 16-bit words
//     1 byte   L, the strip's lines, 1-64; then L records of 61 bytes: the length 0-60, then
//              60 strip-font codes (97-136) of which the first length are the line, the rest 0
//     1 byte   the banner's length n; then n bytes of pipe-coded code page 437 text
//     2 bytes  T, the tune's length, 1-65535; then T bytes of a RAD 1.0 module
//     3 bytes  the balls' lit colour: red, green, blue, each a DAC level 0-63
//     3 bytes  the strip's colour, likewise
//   The scroller's part
//     1 byte   the message's length, 1-255; then its characters
//     1 byte   C, the closing lines, 0-23; then C times a length 0-80 and the line's characters
//     3 bytes  the lines' colour, likewise
//     3 bytes  the message's colour, likewise
//
// The decoder below checks the layout (bounds, counts, lengths, the checksum), never the
// meaning: whoever writes a block checks its texts against the fonts and its tune. This header
// is all of the advert that the programs and the DOS build see; advert/advert_file.h reads the
// advert file and writes blocks, from the same table, for the hosts and tools.
#pragma once

#include <cstdint>

#include "assets/figure_font.h"
#include "console/text.h"

inline constexpr int kMaxStripLines = 64;
inline constexpr int kStripLineChars = 60;
inline constexpr int kStripLineBytes = 1 + kStripLineChars;  // 61
inline constexpr int kMaxClosingLines = 23;
inline constexpr int kClosingLineChars = 80;
inline constexpr int kMaxDacLevel = 63;

// A colour as the DAC takes it: three 6-bit levels.
struct DacColour {
  std::uint8_t red, green, blue;
  constexpr bool operator==(const DacColour&) const = default;
};

struct LoaderContent {
  std::uint8_t point_count;  // 1..60
  ObjectPoint ObjectPoints[kMaxFigurePoints];
  std::uint8_t line_count;         // 1..64
  const std::uint8_t* TextLines;   // line k (1..line_count) is the 61-byte record at 61 * (k - 1)
  const std::uint8_t* ExitBanner;  // a length byte, then the characters (content_text)
  const std::uint8_t* TuneModule;
  std::uint16_t tune_bytes;
  DacColour BallColour;   // the brightest of the ramp that shades the balls
  DacColour StripColour;  // the strip's letters at the centre of the screen
};

struct ScrollerContent {
  const std::uint8_t* ScrollMessage;  // a length byte 1..255, then the characters
  std::uint8_t closing_line_count;    // 0..23
  const std::uint8_t* ClosingLines;   // one after another: a length byte 0..80, the characters
  DacColour LineColour;               // the sweep's lines, from which they step while scrolling
  DacColour MessageColour;            // the lightest shade of the message's letters
};

extern LoaderContent loader_content;
extern ScrollerContent scroller_content;
// The board's own advert, which the records above hold at start in the native builds, and its
// content block (of the length its header states).
extern const LoaderContent DefaultLoaderContent;
extern const ScrollerContent DefaultScrollerContent;
extern const std::uint8_t DefaultContentBlock[];

// A length-prefixed text of the content as a LengthText.
constexpr LengthText content_text(const std::uint8_t* text) {
  LengthText t;
  for (int i = 0; i < text[0]; ++i) t.chars[i] = text[1 + i];
  t.length = text[0];
  return t;
}

inline constexpr std::uint32_t kContentHeaderBytes = 12;
inline constexpr std::uint8_t kContentVersion = 2;
inline constexpr std::uint8_t kContentLoaderPart = 1;
inline constexpr std::uint8_t kContentScrollerPart = 2;

namespace advert {

// Reads a block's bytes in order; the first read beyond its end clears `ok` for good.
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
  // Three levels, red, green and blue, each of at most `max`. (Out of line: the DOS programs'
  // room for content is what their code leaves.)
  [[gnu::noinline]] constexpr void colour(DacColour& c, std::uint8_t max) {
    const std::uint8_t* p = take(3);
    if (!p) return;
    if (p[0] > max || p[1] > max || p[2] > max) ok = false;
    c = DacColour{p[0], p[1], p[2]};
  }
  // A length byte and that many characters; points at the length byte.
  constexpr const std::uint8_t* text() {
    const std::uint8_t* p = at;
    const std::uint8_t n = byte();
    return take(n) ? p : nullptr;
  }
};

// --- The fields ------------------------------------------------------------------------------

// How a field is given in the advert file and laid out in the block.
enum class Kind : std::uint8_t {
  // The figure's letters. File: a text of 1 to max letters of the figure's font. Block: a
  // byte P, the points of the letters' dots (1-60), then P times x, y as signed 16-bit words.
  kFigure,
  // Lines of a fixed room. File: an array of texts. Block: a byte L (min-max), then L records
  // of 1 + width bytes: the length (0-width), the characters, zeros after them.
  kLineRecords,
  // One text. File: a text. Block: its length (min-max, at most 255), then its characters.
  kText,
  // One text given in pieces. File: a text, or an array of texts joined in order. Block: as
  // kText.
  kJoinedText,
  // Lines of their own lengths. File: an array of texts. Block: a byte C (min-max), then C
  // times a length (0-width) and the line's characters.
  kLines,
  // A RAD 1.0 module. File: its file's name, relative to the advert file's folder. Block: its
  // length T (1-65535) as a 16-bit word, then its T bytes. Its default is the loader's own.
  kModule,
  // One text of the file alone, which the tools take and the programs do not show. File: a
  // text. Block: none (its record is NotInBlock). It is the file's own: a file that leaves it
  // out has none, whatever advert the file is read over, and none is no fault. In the Advert
  // it is laid out as kText.
  kFileText,
  // A colour. File: a text "#RRGGBB", red, green and blue as 8-bit levels in hexadecimal,
  // each taken to the nearest of the DAC's 6-bit levels. Block: the three levels (0-63).
  kColour,
};

// The font a field's characters must be in, which the reader checks them against.
enum class Font : std::uint8_t {
  kNone,
  kFigure,      // the figure's dot letters: A-Z and 0-9
  kStrip,       // the strip font: a-z, 0-9, the blank and . @ -, as codes 97-136
  kScroller,    // the scroller's font, as its characters
  kTextScreen,  // the text screen's, code page 437
  kPipeCodes,   // the text screen's, in the banner's pipe codes: each '|' starts a code
};

// What the reader and the faults know of a field besides its kind and its place. In the
// words of its faults, {min}, {max} and {width} stand for its limits.
struct Field {
  const char* key;  // in the advert file
  Font font = Font::kNone;
  int min = 0, max = 0;            // its lines, or its characters
  int width = 0;                   // the characters of one line
  const char* fallback = nullptr;  // the advert file's value it has when neither the file nor
                                   // the advert it is read over gives one; nullptr: none (a
                                   // module's is the loader's own), and it is required
  const char* needs = "";          // what an advert without it lacks
  const char* item = "";           // one line, as its faults name it: "strip line"
  const char* count_words = "";    // after "KEY holds N lines" (or characters)
  const char* long_words = "";     // after "the KEY is N characters long", or "ITEM K is ..."
};

// The record of the fields that the content block does not hold (kFileText): the programs
// have none of them.
struct NotInBlock {};

// The advert's fields, declared once, in the order of the content block:
//
//   FIELD(Kind, Record, count, data, (Field{...}))
//
// a field's kind, the record that holds it (whose part of the block it is in), its members
// there (the count of its lines or points, or `none`, then its data), and the rest of what it
// is. The decoder below, the reader of advert files, the writer of blocks, the defaults and the
// faults all expand this list, so a new field is one entry here, the record's member it goes
// in, and its line in docs/advert.md.
#define ADVERT_FIELDS(FIELD)                                                                    \
  FIELD(FileText, NotInBlock, none, none,                                                       \
        (advert::Field{.key = "name",                                                           \
                       .font = advert::Font::kTextScreen,                                       \
                       .min = 1,                                                                \
                       .max = 35,                                                               \
                       .long_words = "; it holds {max} at most, as a SAUCE record's title"}))   \
  FIELD(Figure, LoaderContent, point_count, ObjectPoints,                                       \
        (advert::Field{.key = "letters",                                                        \
                       .font = advert::Font::kFigure,                                           \
                       .min = 1,                                                                \
                       .max = kMaxFigureLetters,                                                \
                       .needs = "the figure's letters",                                         \
                       .count_words = "; the figure has {min} to {max} letters"}))              \
  FIELD(LineRecords, LoaderContent, line_count, TextLines,                                      \
        (advert::Field{.key = "strip",                                                          \
                       .font = advert::Font::kStrip,                                            \
                       .min = 1,                                                                \
                       .max = kMaxStripLines,                                                   \
                       .width = kStripLineChars,                                                \
                       .needs = "the strip's lines",                                            \
                       .item = "strip line",                                                    \
                       .count_words = "; the strip shows {min} to {max} lines",                 \
                       .long_words = "; a strip line holds {width} at most"}))                  \
  FIELD(Text, LoaderContent, none, ExitBanner,                                                  \
        (advert::Field{.key = "banner",                                                         \
                       .font = advert::Font::kPipeCodes,                                        \
                       .max = 255,                                                              \
                       .fallback = "\"\"",                                                      \
                       .long_words = " with its colour codes; it holds {max} at most"}))        \
  FIELD(Module, LoaderContent, tune_bytes, TuneModule,                                          \
        (advert::Field{.key = "tune", .min = 1, .max = 65535, .needs = "a RAD 1.0 module"}))    \
  FIELD(JoinedText, ScrollerContent, none, ScrollMessage,                                       \
        (advert::Field{.key = "message",                                                        \
                       .font = advert::Font::kScroller,                                         \
                       .min = 1,                                                                \
                       .max = 255,                                                              \
                       .needs = "the scroller's message",                                       \
                       .long_words = "; the scroller holds {max} at most"}))                    \
  FIELD(Lines, ScrollerContent, closing_line_count, ClosingLines,                               \
        (advert::Field{.key = "closing",                                                        \
                       .font = advert::Font::kTextScreen,                                       \
                       .max = kMaxClosingLines,                                                 \
                       .width = kClosingLineChars,                                              \
                       .fallback = "[]",                                                        \
                       .item = "closing line",                                                  \
                       .count_words = "; the text screen shows {max} at most under the prompt", \
                       .long_words = "; a line of the text screen holds {width}"}))             \
  FIELD(Colour, LoaderContent, none, BallColour,                                                \
        (advert::Field{.key = "ball_colour", .max = kMaxDacLevel, .fallback = "\"#A20000\""}))  \
  FIELD(Colour, LoaderContent, none, StripColour,                                               \
        (advert::Field{.key = "strip_colour", .max = kMaxDacLevel, .fallback = "\"#A20000\""})) \
  FIELD(Colour, ScrollerContent, none, LineColour,                                              \
        (advert::Field{.key = "line_colour", .max = kMaxDacLevel, .fallback = "\"#0000FF\""}))  \
  FIELD(Colour, ScrollerContent, none, MessageColour,                                           \
        (advert::Field{.key = "message_colour", .max = kMaxDacLevel, .fallback = "\"#F3F3F3\""}))

// The part of the block whose fields a record holds; 0 for NotInBlock's.
template <typename R>
inline constexpr std::uint8_t kPartOf = 0;
template <>
inline constexpr std::uint8_t kPartOf<LoaderContent> = kContentLoaderPart;
template <>
inline constexpr std::uint8_t kPartOf<ScrollerContent> = kContentScrollerPart;

// The decoding of each kind of field from the Reader r into the record c, as a hand-written
// decoder would read it into its members: the programs carry no table, and the code of the
// DOS programs is what it was before the table.
#define ADVERT_DECODE_Figure(r, c, count, data, field)         \
  c.count = r.byte();                                          \
  if (c.count < 1 || c.count > kMaxFigurePoints) r.ok = false; \
  for (int i = 0; r.ok && i < c.count; ++i) {                  \
    c.data[i].x = static_cast<std::int16_t>(r.word());         \
    c.data[i].y = static_cast<std::int16_t>(r.word());         \
  }
#define ADVERT_DECODE_LineRecords(r, c, count, data, field)                 \
  c.count = r.byte();                                                       \
  if (c.count < field.min || c.count > field.max) r.ok = false;             \
  c.data = r.take(static_cast<std::uint32_t>(c.count) * (1 + field.width)); \
  for (int k = 0; r.ok && k < c.count; ++k) {                               \
    if (c.data[k * (1 + field.width)] > field.width) r.ok = false;          \
  }
#define ADVERT_DECODE_Text(r, c, count, data, field) \
  c.data = r.text();                                 \
  if (field.min > 0 && r.ok && c.data[0] < field.min) r.ok = false;
#define ADVERT_DECODE_JoinedText ADVERT_DECODE_Text
#define ADVERT_DECODE_Lines(r, c, count, data, field)           \
  c.count = r.byte();                                           \
  if (c.count < field.min || c.count > field.max) r.ok = false; \
  c.data = r.at;                                                \
  for (int k = 0; r.ok && k < c.count; ++k) {                   \
    const std::uint8_t n = r.byte();                            \
    if (n > field.width) r.ok = false;                          \
    r.take(n);                                                  \
  }
#define ADVERT_DECODE_FileText(r, c, count, data, field) (void)c;
#define ADVERT_DECODE_Module(r, c, count, data, field) \
  c.count = r.word();                                  \
  if (c.count == 0) r.ok = false;                      \
  c.data = r.take(c.count);
#define ADVERT_DECODE_Colour(r, c, count, data, field) r.colour(c.data, field.max);
#define ADVERT_DECODE_FIELD(kind, Record, count, data, field) \
  if constexpr (kPartOf<R> == kPartOf<Record>) {              \
    ADVERT_DECODE_##kind(r, c, count, data, field)            \
  }

// Decodes the fields of a record's part into it, in the table's order.
template <typename R>
constexpr void decode_part(Reader& r, R& c) {
  ADVERT_FIELDS(ADVERT_DECODE_FIELD)
}

// Every field, as the reader and the writer walk them: its kind, its part and the rest.
struct FieldEntry {
  Kind kind;
  std::uint8_t part;
  Field field;
};
#define ADVERT_FIELD_ENTRY(kind, Record, count, data, field) \
  FieldEntry{Kind::k##kind, kPartOf<Record>, field},
inline constexpr FieldEntry kAdvertFields[] = {ADVERT_FIELDS(ADVERT_FIELD_ENTRY)};
inline constexpr int kFieldCount = sizeof kAdvertFields / sizeof kAdvertFields[0];

}  // namespace advert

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
  advert::Reader r{block + kContentHeaderBytes, block + total};
  LoaderContent unused_loader{};
  ScrollerContent unused_scroller{};
  if (parts & kContentLoaderPart) advert::decode_part(r, loader ? *loader : unused_loader);
  if (parts & kContentScrollerPart) advert::decode_part(r, scroller ? *scroller : unused_scroller);
  return r.ok && r.at == r.end;
}
