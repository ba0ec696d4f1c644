// Text from outside a program (a file's name, an advert's text, a library's own words) in a
// message it prints, so that the message is one line that says what it seems to: control
// characters (C0, DEL and C1), Unicode's bidirectional controls and its line and paragraph
// separators, and bytes that are not UTF-8 are written as escapes, a backslash as two.
//
//   "a\nb"          a\nb           "\x1b[31m"   \x1B[31m
//   "\xc2\x9b"      \u009B         "\xff"       \xFF
//   "\u202e"        \u202E         "é"          é
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// Every line a program prints on standard error goes through this, whole.
std::string printable(std::string_view text);

// "1 byte", "2 bytes": a count and its noun, in the plural unless the count is 1.
std::string counted(std::uint64_t count, std::string_view noun);

}  // namespace host
