// The check of a TOML file: one pass over its bytes, following its texts, comments and brackets.
#include "advert/toml_check.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace advert {
namespace {

// The length of the UTF-8 character at the start of s, 0 when it is no well-formed one (a
// stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut short).
std::size_t utf8_length(std::string_view s, char32_t& cp) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < n || b(1) < low || b(1) > high) return 0;
  cp = c & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (b(i) & 0x3F);
  }
  return n;
}

bool is_control(char32_t cp) { return (cp < 0x20 && cp != '\t') || cp == 0x7F; }

std::string code_point(char32_t cp) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
  return text;
}

enum class Place { kOutside, kComment, kBasic, kLiteral, kMultiBasic, kMultiLiteral };

const char* where(Place p) {
  switch (p) {
    case Place::kOutside:
      return "outside a text or a comment";
    case Place::kComment:
      return "in a comment";
    default:
      return "in a text";
  }
}

const char* quotes_of(Place p) {
  switch (p) {
    case Place::kBasic:
      return "\"";
    case Place::kLiteral:
      return "'";
    case Place::kMultiBasic:
      return "\"\"\"";
    default:
      return "'''";
  }
}

}  // namespace

TomlTextFault toml_text_fault(std::string_view text) {
  TomlTextFault first;
  Place place = Place::kOutside;
  int line = 1, column = 1;
  int opened_line = 0, opened_column = 0;  // where the text the check is in opened
  std::size_t i = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;  // a byte order mark
  // Notes the first fault, which ends the check.
  const auto fault = [&](const std::string& what) {
    if (!first) first = {line, column, what};
  };
  // A backslash escapes the printable ASCII character after it, which then closes no text.
  const auto escapes = [&] {
    return i + 1 < text.size() && text[i + 1] >= 0x20 && text[i + 1] < 0x7F;
  };
  const auto run_of = [&](char quote) {
    std::size_t n = 0;
    while (i + n < text.size() && text[i + n] == quote) ++n;
    return n;
  };
  const auto unclosed = [&](const char* end) {
    fault("the text that opens at " + std::to_string(opened_line) + ":" +
          std::to_string(opened_column) + " has no closing " + quotes_of(place) + " " + end);
  };
  // Moves past one character of a line, of that many bytes.
  const auto step = [&](std::size_t bytes) {
    i += bytes;
    ++column;
  };

  // The nesting, outside texts and comments: the depth of the table or array that holds what
  // comes next (the root table is 0), the parts of the key being read (0 before its first),
  // and the open brackets, innermost last, each with the depth outside it.
  std::string opens;
  int outside[kMaxTomlDepth + 1] = {};
  int table = 0, depth = 0, parts = 0;
  bool key = true, line_start = true, header = false, array_header = false;
  const auto nest = [&](int inner) {
    if (inner <= kMaxTomlDepth) return true;
    fault("tables and arrays nest more than " + std::to_string(kMaxTomlDepth) +
          " deep here (each part of a dotted key counting as a table); the reader takes " +
          std::to_string(kMaxTomlDepth) + " at most");
    return false;
  };

  while (i < text.size() && !first) {
    char32_t cp = 0;
    const std::size_t n = utf8_length(text.substr(i), cp);
    if (n == 0) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02Xh", static_cast<unsigned char>(text[i]));
      fault(std::string("byte ") + hex + " is not UTF-8, which TOML files are");
      step(1);
      continue;
    }
    // A line end: a line feed, or a carriage return right before one.
    const bool crlf = cp == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    if (cp == '\n' || crlf) {
      if (place == Place::kBasic || place == Place::kLiteral) {
        unclosed("on its line");
        place = Place::kOutside;
      }
      if (place == Place::kComment) place = Place::kOutside;
      if (place == Place::kOutside && opens.empty()) {
        line_start = key = true;
        parts = 0;
        depth = table;
      }
      i += crlf ? 2 : 1;
      ++line;
      column = 1;
      continue;
    }
    if (cp == '\r') {
      fault("a carriage return without a line feed after it");
    } else if (is_control(cp)) {
      fault("control character " + code_point(cp) + " " + where(place) +
            ", where TOML allows none but the tab");
    }
    switch (place) {
      case Place::kOutside: {
        if (cp > 0x7F) {
          const bool printable = cp > 0x9F;  // C1 control codes are named, never printed
          fault((printable ? "'" + std::string(text.substr(i, n)) + "' (" + code_point(cp) + ")"
                           : code_point(cp)) +
                " outside a text or a comment, where TOML allows only ASCII");
          step(n);
          break;
        }
        if (cp == ' ' || cp == '\t' || cp < 0x20 || cp == 0x7F) {
          step(1);
          break;
        }
        if (cp == '#') {
          place = Place::kComment;
          step(1);
          break;
        }
        const bool starts_line = line_start;
        line_start = false;
        if (cp == '[' && starts_line && opens.empty()) {  // a table's name: [a.b] or [[a.b]]
          header = key = true;
          array_header = run_of('[') >= 2;
          parts = 0;
          if (array_header) step(1);
        } else if (cp == ']' && header && opens.empty()) {
          if (array_header && run_of(']') >= 2) step(1);
          header = key = false;
          table = depth = parts + (array_header ? 1 : 0);
          if (!nest(depth)) return first;
        } else if (cp == '[' || cp == '{') {
          // A value that holds more: one deeper than the array it is in, or as deep as the key
          // it is the value of (the parser descends once for each bracket in any case).
          const bool in_array = !opens.empty() && opens.back() == '[';
          const int inner = depth + (in_array || parts == 0 ? 1 : parts);
          if (!nest(std::max(inner, static_cast<int>(opens.size()) + 1))) return first;
          outside[opens.size()] = depth;
          opens.push_back(static_cast<char>(cp));
          depth = inner;
          key = cp == '{';
          parts = 0;
        } else if ((cp == ']' || cp == '}') && !opens.empty()) {
          opens.pop_back();
          depth = outside[opens.size()];
          key = false;
        } else if (cp == '=') {
          key = false;
        } else if (cp == ',') {
          key = !opens.empty() && opens.back() == '{';
          if (key) parts = 0;
        } else if (key && cp == '.') {
          if (!nest(depth + ++parts)) return first;
        } else if (key && parts == 0) {
          parts = 1;  // a key's first part, bare or in quotes
        }
        if (cp == '"' || cp == '\'') {
          opened_line = line;
          opened_column = column;
          const bool multi = run_of(static_cast<char>(cp)) >= 3;
          place = cp == '"' ? (multi ? Place::kMultiBasic : Place::kBasic)
                            : (multi ? Place::kMultiLiteral : Place::kLiteral);
          if (multi) {
            i += 2;
            column += 2;
          }
        }
        step(n);
        break;
      }
      case Place::kComment:
        step(n);
        break;
      case Place::kBasic:
      case Place::kLiteral:
        if (cp == '\\' && place == Place::kBasic && escapes()) {
          step(1);
        } else if (cp == (place == Place::kBasic ? '"' : '\'')) {
          place = Place::kOutside;
        }
        step(n);
        break;
      case Place::kMultiBasic:
      case Place::kMultiLiteral: {
        const char quote = place == Place::kMultiBasic ? '"' : '\'';
        if (cp == '\\' && place == Place::kMultiBasic && escapes()) {
          step(1);
        } else if (cp == static_cast<char32_t>(quote) && run_of(quote) >= 3) {
          // The text closes at its last three quotes: up to two before them are its own.
          const std::size_t quotes = run_of(quote);
          i += quotes;
          column += static_cast<int>(quotes);
          place = Place::kOutside;
          break;
        }
        step(n);
        break;
      }
    }
  }
  if (!first && place != Place::kOutside && place != Place::kComment)
    unclosed("before the file's end");
  return first;
}

std::vector<TextCharacter> text_characters(std::string_view file, std::size_t open, int line,
                                           int column) {
  std::vector<TextCharacter> out;
  if (open >= file.size() || (file[open] != '"' && file[open] != '\'')) return out;
  const char quote = file[open];
  const bool basic = quote == '"';
  const bool multi = file.substr(open, 3) == std::string_view(std::string(3, quote));
  std::size_t i = open + (multi ? 3 : 1);
  column += multi ? 3 : 1;
  // The bytes of a line end at `at`, 0 where none is.
  const auto line_end = [&](std::size_t at) -> std::size_t {
    if (at < file.size() && file[at] == '\n') return 1;
    return file.substr(at, 2) == "\r\n" ? 2 : 0;
  };
  const auto next_line = [&](std::size_t bytes) {
    i += bytes;
    ++line;
    column = 1;
  };
  const auto blank = [&](std::size_t at) {
    return at < file.size() && (file[at] == ' ' || file[at] == '\t');
  };
  if (const std::size_t n = multi ? line_end(i) : 0) next_line(n);
  while (i < file.size()) {
    const char c = file[i];
    if (c == quote) {
      if (!multi) return out;
      std::size_t run = 0;
      while (i + run < file.size() && file[i + run] == quote) ++run;
      // Up to two quotes right before the closing three are the text's own.
      const std::size_t own = run >= 3 ? run - 3 : run;
      for (std::size_t k = 0; k < own; ++k)
        out.push_back({static_cast<char32_t>(quote), line, column + static_cast<int>(k)});
      if (run >= 3) return out;
      i += run;
      column += static_cast<int>(run);
      continue;
    }
    if (const std::size_t n = line_end(i)) {
      for (std::size_t k = 0; k < n; ++k)
        out.push_back({static_cast<char32_t>(file[i + k]), line, column + static_cast<int>(k)});
      next_line(n);
      continue;
    }
    if (c == '\\' && basic) {
      std::size_t after = i + 1;
      while (blank(after)) ++after;
      if (multi && line_end(after)) {  // a line-ending backslash: the blanks and line ends go
        next_line(line_end(after) + after - i);
        for (;;) {
          if (const std::size_t n = line_end(i)) {
            next_line(n);
          } else if (blank(i)) {
            ++i;
            ++column;
          } else {
            break;
          }
        }
        continue;
      }
      if (i + 1 >= file.size()) return {};
      std::size_t length = 2;
      char32_t cp = 0;
      switch (file[i + 1]) {
        case '\\':
          cp = '\\';
          break;
        case '"':
          cp = '"';
          break;
        case 'b':
          cp = '\b';
          break;
        case 't':
          cp = '\t';
          break;
        case 'n':
          cp = '\n';
          break;
        case 'f':
          cp = '\f';
          break;
        case 'r':
          cp = '\r';
          break;
        case 'u':
        case 'U': {
          length = file[i + 1] == 'u' ? 6 : 10;
          if (i + length > file.size()) return {};
          for (std::size_t k = i + 2; k < i + length; ++k) {
            const char h = file[k];
            const int digit = h >= '0' && h <= '9'   ? h - '0'
                              : h >= 'a' && h <= 'f' ? h - 'a' + 10
                              : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                     : -1;
            if (digit < 0) return {};
            cp = cp << 4 | static_cast<char32_t>(digit);
          }
          break;
        }
        default:
          return {};
      }
      out.push_back({cp, line, column});
      i += length;
      column += static_cast<int>(length);
      continue;
    }
    char32_t cp = 0;
    const std::size_t n = utf8_length(file.substr(i), cp);
    if (n == 0) return {};
    out.push_back({cp, line, column});
    i += n;
    ++column;
  }
  return {};  // not closed
}

}  // namespace advert
