// Reading and checking an advert file, and writing its content block, each field as its entry
// in kAdvertFields says. The file's characters and nesting are checked first (toml_check.h),
// and only a file without a fault there is parsed, by toml11. Every fault is one line
// "FILE:LINE:COL: what is wrong" at the value (or key) that holds it; columns count characters.
#include "advert/advert_file.h"

#include <toml.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <tuple>
#include <vector>

#include "advert/toml_check.h"
#include "assets/cp437.h"
#include "assets/figure_font.h"
#include "assets/font_data.h"
#include "assets/strip_font.h"
#include "assets/tune.h"
#include "rad/validate.h"

namespace advert {
namespace {

constexpr std::size_t kMaxAdvertFileBytes = 1 << 20;

// A parsed TOML value; tables keep their keys in order, so that the first unknown key is the
// same on every run.
using Value = toml::basic_value<toml::discard_comments, std::map, std::vector>;

struct Fault {
  std::string text;
};

// --- Characters and fonts ----------------------------------------------------------------

// The code points of UTF-8 text (the check has made sure it is), each with its UTF-8 spelling.
std::vector<std::pair<char32_t, std::string>> code_points(const std::string& s) {
  std::vector<std::pair<char32_t, std::string>> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : n == 2 ? c & 0x1Fu : n == 3 ? c & 0x0Fu : c & 0x07u;
    for (std::size_t k = 1; k < n && i + k < s.size(); ++k)
      cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    out.emplace_back(cp, s.substr(i, n));
    i += n;
  }
  return out;
}

// Code page 437 by Unicode code point; the bytes the text screen acts on (bell, backspace, line
// feed, carriage return) and 0 are left out, so they count as missing.
const std::map<char32_t, std::uint8_t>& cp437_by_code_point() {
  static const std::map<char32_t, std::uint8_t> table = [] {
    std::map<char32_t, std::uint8_t> t;
    for (int b = 1; b < 256; ++b) {
      if (b == 7 || b == 8 || b == 10 || b == 13) continue;
      const char32_t cp =
          code_points(std::string(cp437_to_utf8(static_cast<std::uint8_t>(b)))).front().first;
      t.emplace(cp, static_cast<std::uint8_t>(b));
    }
    return t;
  }();
  return table;
}

// A character as a fault names it: itself in quotes, or a control code by its number.
std::string shown(const std::string& utf8, char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(cp));
    return hex;
  }
  return "'" + utf8 + "'";
}

std::set<std::uint8_t> scroller_codes() {
  std::set<std::uint8_t> codes{' '};  // the loader of the font adds a blank glyph
  const std::uint8_t* b = FontData.block;
  std::uint32_t at = 20;  // the block's header
  while (at + 3 <= kFontBlockBytes) {
    const std::uint32_t bytes = 3u + b[at + 1] * b[at + 2];
    if (at + bytes > kFontBlockBytes) break;
    codes.insert(b[at]);
    at += bytes;
  }
  return codes;
}

// The characters each font has, as the faults name them.
std::string strip_font_characters() { return "a-z, 0-9, the blank and . @ -"; }

std::string scroller_font_characters() {
  std::string s = "A-Z, 0-9, the blank and";
  for (std::uint8_t c : scroller_codes()) {
    const bool listed = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
    if (!listed) s += std::string(" ") + static_cast<char>(c);
  }
  return s;
}

// The code of a character in a font, or -1 where the font has none.
int font_code(Font font, char32_t cp) {
  switch (font) {
    case Font::kFigure:
      return cp <= 0x7F && figure_glyph(static_cast<char>(cp)) ? static_cast<int>(cp) : -1;
    case Font::kStrip:
      if (cp >= 'a' && cp <= 'z') return static_cast<int>(cp);
      if (cp < 0x80 && strip_sign_code(static_cast<char>(cp)) != 0)
        return strip_sign_code(static_cast<char>(cp));
      return -1;
    case Font::kScroller: {
      static const std::set<std::uint8_t> codes = scroller_codes();
      return cp <= 0xFF && codes.count(static_cast<std::uint8_t>(cp)) ? static_cast<int>(cp) : -1;
    }
    case Font::kTextScreen:
    case Font::kPipeCodes: {
      const auto& table = cp437_by_code_point();
      const auto it = table.find(cp);
      return it == table.end() ? -1 : it->second;
    }
    case Font::kNone:
      break;
  }
  return static_cast<int>(cp);
}

// "the strip font has no 'X' (it has ...)", for a character a font lacks.
std::string lacks(Font font, const std::string& utf8, char32_t cp) {
  const std::string c = shown(utf8, cp);
  switch (font) {
    case Font::kFigure:
      return "the figure's dot font has no " + c + " (it has A-Z and 0-9)";
    case Font::kStrip:
      return "the strip font has no " + c + " (it has " + strip_font_characters() + ")";
    case Font::kScroller:
      return "the scroller's font has no " + c + " (it has " + scroller_font_characters() + ")";
    case Font::kTextScreen:
    case Font::kPipeCodes:
      return "the text screen's font (code page 437) has no " + c;
    case Font::kNone:
      break;
  }
  return "no " + c;
}

// The fault of a text in pipe codes (the banner's): every '|' starts a code, as the banner's
// writer takes it: two digits set the colour, "|16" and two digits more write that many blanks,
// "|L" (or "|l") breaks the line and takes the character after it, which is not shown. The
// writer takes anything else too, as a stray colour that swallows what follows; here it is a
// fault, at the '|' of its code. `codes` are the text's characters as code page 437, `utf8`
// each as the file gives it. Empty when every code is whole; else the words, and `at` the
// character they are at.
std::string pipe_code_fault(const std::string& codes, const std::vector<std::string>& utf8,
                            std::size_t& at) {
  static const std::string kCodes =
      " (|NN sets the colour, |16NN writes NN blanks, |L breaks the line and takes the character "
      "after it)";
  const auto digit = [&](std::size_t i) {
    return i < codes.size() && codes[i] >= '0' && codes[i] <= '9';
  };
  const auto written = [&](std::size_t from, std::size_t n) {
    std::string s;
    for (std::size_t i = from; i < from + n && i < utf8.size(); ++i) s += utf8[i];
    return "'" + s + "'";
  };
  for (std::size_t i = 0; i < codes.size();) {
    if (codes[i] != '|') {
      ++i;
      continue;
    }
    at = i;
    if (i + 1 == codes.size()) return "a '|' at the end starts no code" + kCodes;
    if (codes[i + 1] == 'L' || codes[i + 1] == 'l') {
      const std::string code = "|" + utf8[i + 1];
      if (i + 2 == codes.size())
        return "'" + code +
               "' breaks the line and takes the character after it, but none "
               "follows (write " +
               code + "_)";
      if (codes[i + 2] == '|')
        return "'" + code +
               "' takes the character after it, here the '|' of the next code, "
               "which then shows as text (write " +
               code + "_|)";
      i += 3;
      continue;
    }
    if (!digit(i + 1) || !digit(i + 2)) return written(i, 3) + " is no pipe code" + kCodes;
    if (codes[i + 1] == '1' && codes[i + 2] == '6') {
      if (!digit(i + 3) || !digit(i + 4))
        return written(i, 5) +
               " is no pipe code: |16 writes blanks, as many as the two digits "
               "after it say (|1605 writes 5)";
      i += 5;
      continue;
    }
    i += 3;
  }
  return "";
}

// A field's words, with its limits in place of {min}, {max} and {width}.
std::string words(const Field& f, const char* text) {
  std::string s = text;
  for (const auto& [name, value] :
       {std::pair{"{min}", f.min}, {"{max}", f.max}, {"{width}", f.width}}) {
    for (std::size_t at = 0; (at = s.find(name, at)) != std::string::npos;)
      s.replace(at, std::strlen(name), std::to_string(value));
  }
  return s;
}

// The fields in the order they are read: the texts first, then the files they name.
std::vector<int> reading_order() {
  std::vector<int> order;
  for (const bool files : {false, true})
    for (int i = 0; i < kFieldCount; ++i)
      if ((kAdvertFields[i].kind == Kind::kModule) == files) order.push_back(i);
  return order;
}

// The keys, "letters, strip, banner, message, closing and tune".
std::string key_list() {
  const std::vector<int> order = reading_order();
  std::string s;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k > 0) s += k + 1 == order.size() ? " and " : ", ";
    s += kAdvertFields[order[k]].field.key;
  }
  return s;
}

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// --- Places in the file --------------------------------------------------------------------

// The column, in characters, of a byte column of a line.
int character_column(std::string_view line, std::size_t byte_column) {
  int column = 1;
  for (std::size_t b = 0; b + 1 < byte_column && b < line.size(); ++b)
    if ((static_cast<unsigned char>(line[b]) & 0xC0) != 0x80) ++column;
  return column;
}

// The line of a text, from 1.
std::string_view line_of(std::string_view text, int line) {
  std::size_t at = 0;
  for (int l = 1; l < line; ++l) {
    at = text.find('\n', at);
    if (at == std::string_view::npos) return {};
    ++at;
  }
  const std::size_t end = text.find('\n', at);
  return text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
}

struct Place {
  int line = 1, column = 1;
};

// toml11's lines are read by hand: they repeat a line of the file, which may be as long as the
// file, and a regular expression's matcher recurses for each character it takes.

// How many characters at the start of `s` are in `set`; they are taken off.
std::size_t take_all(std::string_view& s, std::string_view set) {
  const std::size_t n = std::min(s.find_first_not_of(set), s.size());
  s.remove_prefix(n);
  return n;
}

// " 12 | a line of the file": the number of the line it shows, or 0.
int shown_line_number(std::string_view s) {
  take_all(s, " ");
  const std::string_view digits =
      s.substr(0, std::min(s.find_first_not_of("0123456789"), s.size()));
  if (digits.empty() || digits.size() > 9 || s.substr(digits.size(), 3) != " | ") return 0;
  return std::stoi(std::string(digits));
}

// "   |     ^^^--- a hint": the column of the mark's first character (counted from the shown
// line's start, 1 first) and the hint; false for any other line.
bool mark_line(std::string_view s, std::size_t& column, std::string& hint) {
  take_all(s, " ");
  if (s.substr(0, 2) != "| ") return false;
  s.remove_prefix(2);
  const std::size_t before = take_all(s, " ");
  if (take_all(s, "^~") == 0) return false;
  if (!s.empty() && (take_all(s, "-") == 0 || s.substr(0, 1) != " ")) return false;
  hint = s.empty() ? std::string() : std::string(s.substr(1));
  column = before + 1;
  return true;
}

// The fault without the name of the function that found it ("toml::parse_value: ...").
std::string_view without_finder(std::string_view s) {
  const auto name = [](std::string_view t) {
    return std::min(t.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), t.size());
  };
  std::size_t at = name(s);
  if (at == 0) return s;
  std::vector<std::size_t> ends{at};  // after each part of a name a::b::c
  while (s.substr(at, 2) == "::" && name(s.substr(at + 2)) > 0) {
    at += 2 + name(s.substr(at + 2));
    ends.push_back(at);
  }
  for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
    if (s.substr(*end, 1) == ":") {
      s.remove_prefix(*end + 1);
      take_all(s, " ");
      return s;
    }
  }
  return s;
}

// A parser's fault as one line: toml11 describes it over several, naming the function that
// found it, then showing each line it concerns with a mark under the place and a hint beside
// the mark. The place is the later of the last mark and the place the fault is thrown with.
std::pair<Place, std::string> parse_fault(const toml::exception& e, std::string_view text) {
  std::istringstream lines(e.what());
  std::string first, line;
  std::getline(lines, first);
  Place at;
  std::string hint;
  int shown = 0;
  while (std::getline(lines, line)) {
    std::size_t column = 0;
    if (const int number = shown_line_number(line); number > 0) {
      shown = number;
    } else if (shown > 0 && mark_line(line, column, hint)) {
      at = {shown, character_column(line_of(text, shown), column)};
      shown = 0;
    }
  }
  const Place thrown{static_cast<int>(e.location().line()),
                     character_column(line_of(text, static_cast<int>(e.location().line())),
                                      e.location().column())};
  if (thrown.line > at.line || (thrown.line == at.line && thrown.column > at.column)) at = thrown;
  std::string what(without_finder(first.rfind("[error] ", 0) == 0 ? first.substr(8) : first));
  while (!what.empty() && (what.back() == '.' || what.back() == ' ')) what.pop_back();
  while (!hint.empty() && hint.back() == '.') hint.pop_back();
  if (what.empty()) {
    what = hint;
  } else if (!hint.empty() && hint != "here" && what.find(hint) == std::string::npos) {
    what += " (" + hint + ")";
  }
  if (what.empty()) what = "this is no TOML";
  return {at, what};
}

// --- Reading --------------------------------------------------------------------------------

class FileReader {
 public:
  // `defaults` fill what neither the file nor base gives, and a field still missing then is a
  // fault; without them, a field left out stays missing.
  FileReader(std::string path, const Advert& base, const Advert* defaults,
             const FileSource& source = read_plain_file)
      : path_(std::move(path)), advert_(base), defaults_(defaults), source_(source) {}

  ReadResult run(const std::string& text) {
    ReadResult r;
    text_ = text;
    try {
      read(parse());
      r.advert = std::move(advert_);
    } catch (const Fault& f) {
      r.error = f.text;
    }
    r.warnings = warnings_;
    return r;
  }

 private:
  std::string where(Place p) const {
    return path_ + ":" + std::to_string(p.line) + ":" + std::to_string(p.column) + ": ";
  }
  Place place_of(const Value& v) const {
    const toml::source_location l = v.location();
    return {static_cast<int>(l.line()), character_column(l.line_str(), l.column())};
  }
  // The key of a value of the root table: the first word of the value's line (its key, or the
  // name of the table it is).
  Place key_place(const Value& v) const {
    const toml::source_location l = v.location();
    const std::size_t first = l.line_str().find_first_not_of(" \t");
    return {static_cast<int>(l.line()),
            first == std::string::npos ? 1 : static_cast<int>(first) + 1};
  }
  [[noreturn]] void fail(Place p, const std::string& what) const { throw Fault{where(p) + what}; }
  [[noreturn]] void fail(const Value& v, const std::string& what) const { fail(place_of(v), what); }
  [[noreturn]] void fail_file(const std::string& what) const { throw Fault{path_ + ": " + what}; }

  // The file as TOML, parsed only once the check finds no fault in it.
  Value parse() {
    if (const TomlTextFault check = toml_text_fault(text_))
      fail(Place{check.line, check.column}, check.what);
    try {
      std::istringstream in(text_);
      return toml::parse<toml::discard_comments, std::map, std::vector>(in, path_);
    } catch (const toml::exception& e) {
      const auto [at, what] = parse_fault(e, text_);
      fail(at, what);
    }
  }

  void read(const Value& root) {
    for (const auto& [key, value] : root.as_table()) {
      bool known = false;
      for (const FieldEntry& f : kAdvertFields) known = known || key == f.field.key;
      if (!known)
        fail(key_place(value), "unknown key '" + key + "' (an advert has " + key_list() + ")");
    }
    for (const int i : reading_order()) {
      const FieldEntry& f = kAdvertFields[i];
      const auto given = root.as_table().find(f.field.key);
      if (given != root.as_table().end()) {
        advert_.fields[i] = read_field(f, given->second);
      } else if (f.kind == Kind::kFileText) {
        advert_.fields[i].clear();  // the file's own: none, whatever the base has
      } else if (advert_.fields[i].empty() && defaults_) {
        advert_.fields[i] = defaults_->fields[i];
      }
    }
    if (!defaults_) return;
    for (const int i : reading_order()) {
      const Field& f = kAdvertFields[i].field;
      if (advert_.fields[i].empty() && kAdvertFields[i].kind != Kind::kFileText)
        fail_file(std::string("no '") + f.key + "': the advert needs " + f.needs);
    }
  }

  std::vector<std::uint8_t> read_field(const FieldEntry& entry, const Value& v) {
    switch (entry.kind) {
      case Kind::kFigure:
        return read_figure(entry.field, v);
      case Kind::kLineRecords:
      case Kind::kLines:
        return read_lines(entry, v);
      case Kind::kText:
      case Kind::kJoinedText:
      case Kind::kFileText:
        return read_text(entry, v);
      case Kind::kModule:
        return read_module(entry.field, v);
      case Kind::kColour:
        return read_colour(entry.field, v);
    }
    return {};
  }

  const std::string& string_of(const Value& v, const std::string& what) const {
    if (!v.is_string()) fail(v, what + " must be a text in double quotes");
    return v.as_string().str;
  }

  // Where each character of the text v stands in the file, in order; empty where that cannot
  // be told (the places of the file's characters do not give the parser's text).
  std::vector<Place> character_places(const Value& v, const std::string& s) const {
    const toml::source_location l = v.location();
    std::size_t line_start = 0;
    for (std::uint_least32_t k = 1; k < l.line() && line_start != std::string::npos; ++k) {
      line_start = text_.find('\n', line_start);
      if (line_start != std::string::npos) ++line_start;
    }
    if (line_start == std::string::npos) return {};
    const Place open = place_of(v);
    const std::vector<TextCharacter> read =
        text_characters(text_, line_start + l.column() - 1, open.line, open.column);
    const auto given = code_points(s);
    if (read.size() != given.size()) return {};
    std::vector<Place> places;
    for (std::size_t k = 0; k < read.size(); ++k) {
      if (read[k].code_point != given[k].first) return {};
      places.push_back({read[k].line, read[k].column});
    }
    return places;
  }

  // The place of the k-th character of the text v, or of v itself where it cannot be told.
  Place character_place(const Value& v, const std::string& s, std::size_t k) const {
    const std::vector<Place> places = character_places(v, s);
    return k < places.size() ? places[k] : place_of(v);
  }

  // A text's characters as the codes of its field's font, or a fault at the first character
  // the font lacks, or (pipe codes) at the code that is not whole.
  std::string codes_of(const Field& f, const Value& v, const std::string& s,
                       const std::string& label) const {
    std::string codes;
    std::vector<std::string> utf8;
    for (const auto& [cp, spelled] : code_points(s)) {
      const int code = font_code(f.font, cp);
      if (code < 0)
        fail(character_place(v, s, codes.size()), label + ": " + lacks(f.font, spelled, cp));
      codes.push_back(static_cast<char>(code));
      utf8.push_back(spelled);
    }
    std::size_t at = 0;
    if (f.font == Font::kPipeCodes)
      if (const std::string fault = pipe_code_fault(codes, utf8, at); !fault.empty())
        fail(character_place(v, s, at), label + ": " + fault);
    return codes;
  }

  std::vector<std::uint8_t> read_figure(const Field& f, const Value& v) {
    const std::string& s = string_of(v, f.key);
    const std::size_t count = code_points(s).size();
    if (count < static_cast<std::size_t>(f.min) || count > static_cast<std::size_t>(f.max))
      fail(v, std::string(f.key) + " holds " + std::to_string(count) + " characters" +
                  words(f, f.count_words));
    codes_of(f, v, s, f.key);
    ObjectPoint points[kMaxFigurePoints];
    const int placed = figure_layout(s, points);
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(placed)};
    for (int i = 0; i < placed; ++i) {
      put16(out, static_cast<std::uint16_t>(points[i].x));
      put16(out, static_cast<std::uint16_t>(points[i].y));
    }
    advert_.letters = s;
    return out;
  }

  std::vector<std::uint8_t> read_lines(const FieldEntry& entry, const Value& v) {
    const Field& f = entry.field;
    if (!v.is_array())
      fail(v, std::string(f.key) + " must be an array of texts, one for each line");
    const auto& a = v.as_array();
    if (a.size() < static_cast<std::size_t>(f.min) || a.size() > static_cast<std::size_t>(f.max))
      fail(v, std::string(f.key) + " holds " + std::to_string(a.size()) + " lines" +
                  words(f, f.count_words));
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(a.size())};
    int number = 0;
    for (const Value& e : a) {
      const std::string label = std::string(f.item) + " " + std::to_string(++number);
      const std::string codes = codes_of(f, e, string_of(e, label), label);
      if (codes.size() > static_cast<std::size_t>(f.width))
        fail(e, label + " is " + std::to_string(codes.size()) + " characters long" +
                    words(f, f.long_words));
      out.push_back(static_cast<std::uint8_t>(codes.size()));
      out.insert(out.end(), codes.begin(), codes.end());
      if (entry.kind == Kind::kLineRecords) out.insert(out.end(), f.width - codes.size(), 0);
    }
    return out;
  }

  std::vector<std::uint8_t> read_text(const FieldEntry& entry, const Value& v) {
    const Field& f = entry.field;
    std::string codes;
    if (entry.kind == Kind::kJoinedText && !v.is_string()) {
      if (!v.is_array()) fail(v, std::string(f.key) + " must be a text or an array of texts");
      for (const Value& e : v.as_array())
        codes += codes_of(f, e, string_of(e, std::string(f.key) + "'s every element"), f.key);
    } else {
      codes = codes_of(f, v, string_of(v, f.key), f.key);
    }
    if (codes.size() < static_cast<std::size_t>(f.min))
      fail(v, std::string("the ") + f.key + " is empty; it needs a character at least");
    if (codes.size() > static_cast<std::size_t>(f.max))
      fail(v, std::string("the ") + f.key + " is " + std::to_string(codes.size()) +
                  " characters long" + words(f, f.long_words));
    std::vector<std::uint8_t> out;
    out.reserve(1 + codes.size());
    out.push_back(static_cast<std::uint8_t>(codes.size()));
    out.insert(out.end(), codes.begin(), codes.end());
    return out;
  }

  std::vector<std::uint8_t> read_module(const Field& f, const Value& v) {
    const std::string& name = string_of(v, f.key);
    const std::string key = f.key;
    if (name.empty()) fail(v, key + " names no file");
    // From the advert file's folder as its name gives it, "." and ".." taken as written: not
    // through a link to the file, nor through a link that ".." would climb out of.
    const std::filesystem::path file =
        (std::filesystem::path(path_).parent_path() / name).lexically_normal();
    // A tune named "-" is a file of that name, not standard input.
    const FileBytes read =
        source_(file == "-" ? "./-" : file.string(), "the " + key, kRadMaxModuleBytes);
    if (!read.error.empty()) fail(v, key + ": cannot read '" + file.string() + "': " + read.error);
    // Refused by its size when it states one, else as soon as the reading passes a module's.
    const RadValidation length = read.size   ? rad_validate_length(static_cast<std::size_t>(
                                                 std::min<std::uint64_t>(*read.size, SIZE_MAX)))
                                 : read.more ? rad_validate_more_than(kRadMaxModuleBytes)
                                             : RadValidation{};
    if (!length.ok())
      fail(v, key + " '" + file.string() + "': " + rad_finding_line(length.fault_at));
    const std::vector<std::uint8_t>& bytes = read.bytes;
    const RadValidation check = rad_validate(bytes.data(), bytes.size());
    if (!check.ok()) fail(v, key + " '" + file.string() + "': " + rad_finding_line(check.fault_at));
    for (const RadFinding& w : check.warnings)
      warnings_.push_back(where(place_of(v)) + "warning: " + key + " '" + file.string() +
                          "': " + rad_finding_line(w));
    std::vector<std::uint8_t> out;
    out.reserve(2 + bytes.size());
    put16(out, static_cast<std::uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
  }

  // "#RRGGBB": each 8-bit level v becomes the DAC's nearest, round(v * 63 / 255), which the
  // hosts show again as v (a level L as L * 4 + L div 16).
  std::vector<std::uint8_t> read_colour(const Field& f, const Value& v) {
    const std::string form =
        " a colour is \"#RRGGBB\": # and red, green and blue as two "
        "hexadecimal digits each, as in \"#A20000\"";
    if (!v.is_string()) fail(v, std::string(f.key) + " must be a text in double quotes;" + form);
    const std::string& s = v.as_string().str;
    const bool hex = s.size() == 7 && s[0] == '#' &&
                     s.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
    if (!hex) fail(v, std::string(f.key) + " is no colour;" + form);
    std::vector<std::uint8_t> out;
    for (int c = 0; c < 3; ++c) {
      const int level = std::stoi(s.substr(1 + 2 * c, 2), nullptr, 16);
      out.push_back(static_cast<std::uint8_t>((level * kMaxDacLevel + 127) / 255));
    }
    return out;
  }

  std::string path_;
  std::string text_;
  Advert advert_;
  const Advert* defaults_;
  const FileSource& source_;
  std::vector<std::string> warnings_;
};

}  // namespace

std::string board_name_cp437(const Advert& a) {
  for (int i = 0; i < kFieldCount; ++i)
    if (std::strcmp(kAdvertFields[i].field.key, "name") == 0 && !a.fields[i].empty())
      return std::string(a.fields[i].begin() + 1, a.fields[i].end());
  return "";
}

std::string board_name(const Advert& a) {
  std::string name;
  for (const char c : board_name_cp437(a)) name += cp437_to_utf8(static_cast<std::uint8_t>(c));
  return name;
}

const Advert& advert_defaults() {
  static const Advert defaults = [] {
    std::string text;
    for (const FieldEntry& f : kAdvertFields)
      if (f.field.fallback) text += std::string(f.field.key) + " = " + f.field.fallback + "\n";
    ReadResult r = FileReader("the fields' defaults", Advert{}, nullptr).run(text);
    for (int i = 0; i < kFieldCount; ++i) {
      if (kAdvertFields[i].kind != Kind::kModule) continue;
      std::vector<std::uint8_t>& module = r.advert.fields[i];
      put16(module, TuneModuleBytes);
      module.insert(module.end(), TuneModule, TuneModule + TuneModuleBytes);
    }
    return r.advert;
  }();
  return defaults;
}

Advert advert_from_block(const std::uint8_t* block, std::uint32_t bytes) {
  Advert a;
  if (!content_decode(block, bytes, nullptr, nullptr)) return a;
  // Each field's bytes run from where the decoder stands before it to where it stands after,
  // part by part as the block holds them.
  advert::Reader r{block + kContentHeaderBytes, block + content_block_bytes(block, bytes)};
  std::tuple<LoaderContent, ScrollerContent, NotInBlock> records{};
  for (const std::uint8_t part : {kContentLoaderPart, kContentScrollerPart}) {
    if (!(block[5] & part)) continue;
    int i = 0;
#define ADVERT_SPLIT_FIELD(kind, Record, count, data, field)                       \
  if (part == kPartOf<Record>) {                                                   \
    const std::uint8_t* from = r.at;                                               \
    Record& c = std::get<Record>(records);                                         \
    ADVERT_DECODE_##kind(r, c, count, data, field) a.fields[i].assign(from, r.at); \
  }                                                                                \
  ++i;
    ADVERT_FIELDS(ADVERT_SPLIT_FIELD)
#undef ADVERT_SPLIT_FIELD
  }
  return a;
}

FileBytes read_plain_file(const std::string& path, const std::string&, std::size_t max_bytes) {
  FileBytes f;
  const bool standard_input = path == "-";
  std::error_code error;
  if (!standard_input && std::filesystem::is_regular_file(path, error))
    f.size = std::filesystem::file_size(path, error);
  if (f.size && *f.size > max_bytes) return f;
  std::FILE* in = standard_input ? stdin : std::fopen(path.c_str(), "rb");
  if (!in) {
    f.error = std::strerror(errno);
    return f;
  }
  char buffer[65536];
  for (std::size_t n; !f.more && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
    f.bytes.insert(f.bytes.end(), buffer, buffer + n);
    if (f.bytes.size() > max_bytes) {
      f.bytes.resize(max_bytes);
      f.more = true;
    }
  }
  if (std::ferror(in)) f.error = std::strerror(errno);
  if (!standard_input) std::fclose(in);
  return f;
}

ReadResult read_advert_text(const std::string& text, const std::string& path, const Advert& base,
                            const FileSource& read) {
  return FileReader(path, base, &advert_defaults(), read).run(text);
}

ReadResult read_advert_file(const std::string& path, const Advert& base, const FileSource& read) {
  ReadResult r;
  // "-" is standard input, whose tune is named from the current folder.
  const std::string name = path == "-" ? "standard input" : path;
  const FileBytes f = read(path, "the advert file", kMaxAdvertFileBytes);
  if (!f.error.empty()) {
    r.error = name + ": cannot read: " + f.error;
  } else if (f.more || (f.size && *f.size > kMaxAdvertFileBytes)) {
    r.error = name + ": larger than an advert file can be (1 MB)";
  } else {
    r = read_advert_text(std::string(f.bytes.begin(), f.bytes.end()), name, base, read);
  }
  return r;
}

std::vector<std::uint8_t> content_block(const Advert& a, std::uint8_t parts) {
  std::vector<std::uint8_t> out(kContentHeaderBytes, 0);
  for (const std::uint8_t part : {kContentLoaderPart, kContentScrollerPart}) {
    if (!(parts & part)) continue;
    for (int i = 0; i < kFieldCount; ++i)
      if (kAdvertFields[i].part == part)
        out.insert(out.end(), a.fields[i].begin(), a.fields[i].end());
  }
  const std::uint32_t body = static_cast<std::uint32_t>(out.size() - kContentHeaderBytes);
  std::uint16_t sum = 0;
  for (std::size_t i = kContentHeaderBytes; i < out.size(); ++i)
    sum = static_cast<std::uint16_t>(sum + out[i]);
  const std::uint8_t header[kContentHeaderBytes] = {'A',
                                                    'D',
                                                    'V',
                                                    'T',
                                                    kContentVersion,
                                                    parts,
                                                    static_cast<std::uint8_t>(sum),
                                                    static_cast<std::uint8_t>(sum >> 8),
                                                    static_cast<std::uint8_t>(body),
                                                    static_cast<std::uint8_t>(body >> 8),
                                                    static_cast<std::uint8_t>(body >> 16),
                                                    static_cast<std::uint8_t>(body >> 24)};
  std::copy(header, header + kContentHeaderBytes, out.begin());
  return out;
}

Content::Content(const Advert& advert)
    : block(content_block(advert, kContentLoaderPart | kContentScrollerPart)) {
  content_decode(block.data(), static_cast<std::uint32_t>(block.size()), &loader, &scroller);
}

}  // namespace advert
