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

}  // namespace advert
