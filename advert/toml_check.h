// A TOML file checked before it is parsed, for what TOML forbids in its characters and texts
// wherever they are, and for nesting deeper than the parser is given: the first fault, with its
// line and column. A file with a fault is never parsed: toml11 reads past its buffer on bytes
// that are no UTF-8 in a text, and overflows its stack on deep nesting. A file must be UTF-8 (a
// byte order mark may start it); outside texts and comments only ASCII is allowed; no control
// character but the tab may appear anywhere, except as a line end (a line feed, or a carriage
// return right before one), which only multi-line texts may hold; every text closes. Tables and
// arrays may nest at most kMaxTomlDepth deep, each part of a dotted key or of a table's name
// counting as a table: the parser descends once for each, on the thread's stack.
//
// The check follows TOML's texts and comments as the parser does: a text opens at a quote and
// closes at its own kind of quote (a one-line text at its line's end at the latest), with
// backslash escapes in double quotes; a comment runs from '#' to its line's end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace advert {

inline constexpr int kMaxTomlDepth = 32;

struct TomlTextFault {
  int line = 0;    // from 1; 0 when the text has no fault
  int column = 0;  // from 1, in characters (a byte that is no UTF-8 counts as one)
  std::string what;
  explicit operator bool() const { return line != 0; }
};

// The first fault of the text, or none.
TomlTextFault toml_text_fault(std::string_view text);

// A character of a TOML text (a string) as its value holds it, and where it stands in the file.
struct TextCharacter {
  char32_t code_point;
  int line, column;  // of the character, or of the escape that gives it (its backslash)
};

// The characters of the text that opens at byte `open` of `file` (at its first quote), which
// stands at line:column (columns in characters), as a parser takes them: escapes decoded, the
// line end right after a multi-line text's opening quotes left out, and so is a line-ending
// backslash with the blanks and line ends after it; a line end inside is its characters as
// they stand. Empty when no text opens there. The file is one that toml_text_fault passes.
std::vector<TextCharacter> text_characters(std::string_view file, std::size_t open, int line,
                                           int column);

}  // namespace advert
