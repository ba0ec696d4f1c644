// Reading and checking an advert file with toml++, and writing its content block. Every fault
// is one line "FILE:LINE:COL: what is wrong" at the value (or key) that holds it.
#include "host/advert_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "assets/figure_font.h"
#include "assets/font_data.h"
#include "assets/strip_font.h"
#include "host/cp437.h"
#include "rad/validate.h"

namespace advert {
namespace {

// Both a file's stated size and the bytes read from a source without one are held to this; a file
// of exactly 1048576 bytes is still accepted.
constexpr std::size_t kMaxAdvertFileBytes = 1 << 20;
// read() refuses a key that is not listed here before it looks at any value, so a new key needs an
// entry here as well as its own table.get line there.
constexpr const char* kKeys[] = {"letters", "strip", "banner", "message", "closing", "tune"};

// Thrown by fail and fail_file with the whole message, place included, and caught in Reader::run,
// which turns it into ReadResult::error.
struct Fault {
  std::string text;
};

// Code page 437 by Unicode code point; the bytes the text screen acts on (bell, backspace, line
// feed, carriage return) and 0 are left out, so they count as missing.
const std::map<char32_t, std::uint8_t>& cp437_by_code_point() {
  // Built by the first call and kept for the rest of the run.
  static const std::map<char32_t, std::uint8_t> table = [] {
    std::map<char32_t, std::uint8_t> t;
    for (int b = 1; b < 256; ++b) {
      if (b == 7 || b == 8 || b == 10 || b == 13) continue;
      const std::string_view u = host::cp437_to_utf8(static_cast<std::uint8_t>(b));
      char32_t cp = 0;
      const auto c0 = static_cast<unsigned char>(u[0]);
      // The number of bytes gives the spelling's form: C3 A9 makes 3 << 6 | 29h = E9h, and E2 96
      // 88 makes 2000h | 580h | 8 = 2588h. Three bytes are enough, as code page 437 has no
      // character above U+FFFF.
      if (u.size() == 1) {
        cp = c0;
      } else if (u.size() == 2) {
        cp = (c0 & 0x1Fu) << 6 | (static_cast<unsigned char>(u[1]) & 0x3Fu);
      } else {
        cp = (c0 & 0x0Fu) << 12 | (static_cast<unsigned char>(u[1]) & 0x3Fu) << 6 |
             (static_cast<unsigned char>(u[2]) & 0x3Fu);
      }
      // emplace keeps the first entry, so if two bytes had the same code point, the lower byte
      // would stand for it.
      t.emplace(cp, static_cast<std::uint8_t>(b));
    }
    return t;
  }();
  return table;
}

// The code points of UTF-8 text (toml++ has checked it), each with its UTF-8 spelling.
std::vector<std::pair<char32_t, std::string>> code_points(const std::string& s) {
  std::vector<std::pair<char32_t, std::string>> out;
  for (std::size_t i = 0; i < s.size();) {
    // Unsigned, since a plain char may be negative from 80h on and would then pass for ASCII in
    // the next test.
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte tells the length: below 80h one byte, below E0h two, below F0h three,
    // otherwise four. The mask that follows keeps the lead byte's own bits of the code point, and
    // each further byte adds six.
    const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : n == 2 ? c & 0x1Fu : n == 3 ? c & 0x0Fu : c & 0x07u;
    for (std::size_t k = 1; k < n && i + k < s.size(); ++k)
      cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    out.emplace_back(cp, s.substr(i, n));
    i += n;
  }
  return out;
}

// A control character is given by its number, a line feed as U+000A, because the character itself
// would break the fault's single line.
std::string shown(const std::string& utf8, char32_t cp) {
  if (cp < 0x20 || cp == 0x7F) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(cp));
    return hex;
  }
  return "'" + utf8 + "'";
}

// Walks the font block's glyph records to learn which codes have a glyph. A record is the code,
// two size bytes and as many data bytes as their product, so sizes 2 and 16 take 3 + 32 = 35
// bytes.
std::set<std::uint8_t> scroller_codes() {
  std::set<std::uint8_t> codes{' '};  // the loader of the font adds a blank glyph
  const std::uint8_t* b = FontData.block;
  std::uint32_t at = 20;  // the block's header
  // The three leading bytes must lie inside the block before the sizes are read, and the whole
  // record before its code counts; a record cut short ends the walk.
  while (at + 3 <= kFontBlockBytes) {
    const std::uint32_t bytes = 3u + b[at + 1] * b[at + 2];
    if (at + bytes > kFontBlockBytes) break;
    codes.insert(b[at]);
    at += bytes;
  }
  return codes;
}

// Checks one advert text and builds the advert from it. advert_ starts as a copy of the base and
// each key present replaces its own field, so a key left out keeps the base's value. A Reader
// serves for one run, since run moves the advert and the warnings out.
class Reader {
 public:
  Reader(std::string path, const Advert& base, const FileReader& read)
      : path_(std::move(path)), advert_(base), read_(read) {}

  ReadResult run(const std::string& text) {
    ReadResult r;
    try {
      const toml::table table = toml::parse(text, path_);
      read(table);
      // Reached only when every key passed, so a failed run never hands on a half-replaced advert.
      r.advert = std::move(advert_);
    } catch (const toml::parse_error& e) {
      r.error = where(e.source()) + std::string(e.description());
    } catch (const Fault& f) {
      r.error = f.text;
    }
    // Outside the try, so that the tune's warnings are handed on even when a later check in read()
    // fails.
    r.warnings = std::move(warnings_);
    return r;
  }

 private:
  std::string where(const toml::source_region& s) const {
    return path_ + ":" + std::to_string(s.begin.line) + ":" + std::to_string(s.begin.column) + ": ";
  }
  // Never returns, which is why the callers can use a pointer straight after the test for null
  // that calls it.
  [[noreturn]] void fail(const toml::source_region& s, const std::string& what) const {
    throw Fault{where(s) + what};
  }
  // For a key that is absent: there is no place in the text to point at, so only the file is
  // named.
  [[noreturn]] void fail_file(const std::string& what) const { throw Fault{path_ + ": " + what}; }

  void read(const toml::table& table) {
    for (auto&& [key, value] : table) {
      bool known = false;
      for (const char* k : kKeys) known = known || key.str() == k;
      if (!known)
        fail(key.source(),
             "unknown key '" + std::string(key.str()) +
                 "' (an advert has letters, strip, banner, message, closing and tune)");
    }
    // The fields are read in this fixed order, whatever their order in the file, so of several
    // faults the first in this order is the one reported. The tune comes last, and its file is
    // opened only when the other keys are good.
    if (const toml::node* n = table.get("letters")) read_letters(*n);
    if (const toml::node* n = table.get("strip")) read_strip(*n);
    if (const toml::node* n = table.get("banner")) read_banner(*n);
    if (const toml::node* n = table.get("message")) read_message(*n);
    if (const toml::node* n = table.get("closing")) read_closing(*n);
    if (const toml::node* n = table.get("tune")) read_tune(*n);
    // These four fail only when neither the file nor the base supplies the field. The banner and
    // the closing lines may stay empty.
    if (advert_.points.empty()) fail_file("no 'letters': the advert needs the figure's letters");
    if (advert_.strip.empty()) fail_file("no 'strip': the advert needs the strip's lines");
    if (advert_.message.empty()) fail_file("no 'message': the advert needs the scroller's message");
    if (advert_.tune.empty()) fail_file("no 'tune': the advert needs a RAD 1.0 module");
  }

  // The reference points into the parsed table, which lives until the end of the try block in run;
  // what must outlast that has to be copied.
  const std::string& string_of(const toml::node& n, const std::string& what) const {
    const toml::value<std::string>* s = n.as_string();
    if (!s) fail(n.source(), what + " must be a text in double quotes");
    return s->get();
  }
  // A text, or an array of texts; each text with its own node.
  std::vector<std::pair<const toml::node*, std::string>> texts_of(const toml::node& n,
                                                                  const std::string& what) const {
    // The node kept beside each text lets a fault point at the array element that holds it instead
    // of at the whole array. An empty array gives an empty list, which the caller has to judge.
    std::vector<std::pair<const toml::node*, std::string>> out;
    if (n.is_string()) {
      out.emplace_back(&n, n.as_string()->get());
      return out;
    }
    const toml::array* a = n.as_array();
    if (!a) fail(n.source(), what + " must be a text or an array of texts");
    for (const toml::node& e : *a) out.emplace_back(&e, string_of(e, what + "'s every element"));
    return out;
  }

  void read_letters(const toml::node& n) {
    const std::string& s = string_of(n, "letters");
    // Counts characters, not UTF-8 bytes. The limit has to hold before figure_layout runs, as the
    // points go to an array of fixed size.
    const std::size_t count = code_points(s).size();
    if (count < 1 || count > kMaxFigureLetters)
      fail(n.source(),
           "letters holds " + std::to_string(count) + " characters; the figure has 1 to 4 letters");
    for (const auto& [cp, utf8] : code_points(s)) {
      // The range is tested before the cast, which would cut U+0141 down to 41h and take it for an
      // 'A'.
      if (cp > 0x7F || !figure_glyph(static_cast<char>(cp)))
        fail(n.source(),
             "letters: the figure's dot font has no " + shown(utf8, cp) + " (it has A-Z and 0-9)");
    }
    ObjectPoint points[kMaxFigurePoints];
    const int placed = figure_layout(s, points);
    advert_.points.assign(points, points + placed);
    // The name is kept in the advert only: content_block writes the points made from it, not the
    // letters.
    advert_.letters = s;
  }

  // Turns each line into the strip font's codes and replaces the base's strip only when all the
  // lines have passed.
  void read_strip(const toml::node& n) {
    const toml::array* a = n.as_array();
    if (!a) fail(n.source(), "strip must be an array of texts, one for each line");
    if (a->empty() || a->size() > kMaxStripLines)
      fail(n.source(),
           "strip holds " + std::to_string(a->size()) + " lines; the strip shows 1 to 64 lines");
    std::vector<std::string> lines;
    int number = 0;
    for (const toml::node& e : *a) {
      ++number;
      const std::string label = "strip line " + std::to_string(number);
      const std::string& s = string_of(e, label);
      std::string codes;
      for (const auto& [cp, utf8] : code_points(s)) {
        std::uint8_t code = 0;
        // Lower-case letters are their own codes; other ASCII characters go through
        // strip_sign_code, where 0 means that the font has none. A code point from 80h up keeps
        // the 0 and is refused too.
        if (cp >= 'a' && cp <= 'z') code = static_cast<std::uint8_t>(cp);
        if (cp < 0x80 && code == 0) code = strip_sign_code(static_cast<char>(cp));
        if (code == 0)
          fail(e.source(), label + ": the strip font has no " + shown(utf8, cp) + " (it has " +
                               strip_font_characters() + ")");
        codes.push_back(static_cast<char>(code));
      }
      // Measured after the conversion, so a line's length is in characters; content_block relies
      // on this limit when it pads the line.
      if (codes.size() > kStripLineChars)
        fail(e.source(), label + " is " + std::to_string(codes.size()) +
                             " characters long; a strip line holds 60 at most");
      lines.push_back(std::move(codes));
    }
    advert_.strip = std::move(lines);
  }

  // Code page 437 bytes of a text for the text screen, or a fault at n.
  std::string text_screen_bytes(const toml::node& n, const std::string& s,
                                const std::string& label) const {
    // Gives one byte for each character, so the size of the result is both the width on the screen
    // and the length that the block stores.
    std::string out;
    for (const auto& [cp, utf8] : code_points(s)) {
      const auto& table = cp437_by_code_point();
      const auto it = table.find(cp);
      if (it == table.end())
        fail(n.source(),
             label + ": the text screen's font (code page 437) has no " + shown(utf8, cp));
      out.push_back(static_cast<char>(it->second));
    }
    return out;
  }

  void read_banner(const toml::node& n) {
    const std::string bytes = text_screen_bytes(n, string_of(n, "banner"), "banner");
    // The block stores the banner's length in one byte. An empty banner passes and replaces the
    // base's.
    if (bytes.size() > 255)
      fail(n.source(), "the banner is " + std::to_string(bytes.size()) +
                           " characters long with its colour codes; it holds 255 at most");
    advert_.banner = bytes;
  }

  void read_message(const toml::node& n) {
    static const std::set<std::uint8_t> codes = scroller_codes();
    std::string message;
    // The texts of an array are joined with nothing between them: ["AB", "CD"] gives ABCD, so a
    // blank between two parts must be written in one of them.
    for (const auto& [node, s] : texts_of(n, "message")) {
      for (const auto& [cp, utf8] : code_points(s)) {
        // The code point itself is the glyph's code here, without code page 437. Values above FFh
        // are refused first, as the cast would turn U+0120 into 20h, the blank.
        if (cp > 0xFF || !codes.count(static_cast<std::uint8_t>(cp)))
          fail(node->source(), "message: the scroller's font has no " + shown(utf8, cp) +
                                   " (it has " + scroller_font_characters() + ")");
        message.push_back(static_cast<char>(cp));
      }
    }
    // Catches an empty text, an empty array and an array of empty texts alike.
    if (message.empty()) fail(n.source(), "the message is empty; it needs a character at least");
    if (message.size() > 255)
      fail(n.source(), "the message is " + std::to_string(message.size()) +
                           " characters long; the scroller holds 255 at most");
    advert_.message = std::move(message);
  }

  // An empty array is accepted and removes the base's closing lines, whereas leaving the key out
  // keeps them.
  void read_closing(const toml::node& n) {
    const toml::array* a = n.as_array();
    if (!a) fail(n.source(), "closing must be an array of texts, one for each line");
    if (a->size() > kMaxClosingLines)
      fail(n.source(), "closing holds " + std::to_string(a->size()) +
                           " lines; the text screen shows 23 at most under the prompt");
    std::vector<std::string> lines;
    int number = 0;
    for (const toml::node& e : *a) {
      ++number;
      const std::string label = "closing line " + std::to_string(number);
      std::string bytes = text_screen_bytes(e, string_of(e, label), label);
      if (bytes.size() > kClosingLineChars)
        fail(e.source(), label + " is " + std::to_string(bytes.size()) +
                             " characters long; a line of the text screen holds 80");
      lines.push_back(std::move(bytes));
    }
    advert_.closing = std::move(lines);
  }

  void read_tune(const toml::node& n) {
    const std::string& name = string_of(n, "tune");
    if (name.empty()) fail(n.source(), "tune names no file");
    // The name is taken from the advert file's folder: "t.rad" in ads/x.toml is ads/t.rad. An
    // absolute name replaces the folder.
    const std::filesystem::path file = std::filesystem::path(path_).parent_path() / name;
    // A tune named "-" is a file of that name, not standard input.
    const FileBytes f = read_(file == "-" ? "./-" : file.string(), "the tune", kRadMaxModuleBytes);
    if (!f.error.empty()) fail(n.source(), "tune: cannot read '" + file.string() + "': " + f.error);
    // Refused by its size when it states one, else as soon as the reading passes a module's.
    const RadValidation length = f.size   ? rad_validate_length(static_cast<std::size_t>(
                                              std::min<std::uint64_t>(*f.size, SIZE_MAX)))
                                 : f.more ? rad_validate_more_than(kRadMaxModuleBytes)
                                          : RadValidation{};
    // Must come before the contents are checked: read_plain_file returns no bytes when the stated
    // size is over the limit, and only the first max_bytes when an unsized source runs past it.
    if (!length.ok())
      fail(n.source(), "tune '" + file.string() + "': " + rad_finding_line(length.fault_at));
    const std::vector<std::uint8_t>& bytes = f.bytes;
    const RadValidation v = rad_validate(bytes.data(), bytes.size());
    if (!v.ok()) fail(n.source(), "tune '" + file.string() + "': " + rad_finding_line(v.fault_at));
    // Warnings do not stop the reading; each is placed at the tune's value, like a fault.
    for (const RadFinding& w : v.warnings)
      warnings_.push_back(where(n.source()) + "warning: tune '" + file.string() +
                          "': " + rad_finding_line(w));
    advert_.tune = bytes;
  }

  std::string path_;
  Advert advert_;
  // Only a reference, so the caller's FileReader must live as long as the Reader does.
  const FileReader& read_;
  std::vector<std::string> warnings_;
};

// Low byte first, with anything above 16 bits dropped: 1234h is written as 34h, 12h.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

// A fixed text for the fault message; it has to be kept in step with what read_strip accepts.
std::string strip_font_characters() { return "a-z, 0-9, the blank and . @ -"; }

// Everything beyond the fixed first part comes from the same set that read_message checks against,
// in ascending order of code.
std::string scroller_font_characters() {
  std::string s = "A-Z, 0-9, the blank and";
  for (std::uint8_t c : scroller_codes()) {
    const bool listed = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
    if (!listed) s += std::string(" ") + static_cast<char>(c);
  }
  return s;
}

// The way back from decoded records to an advert. The counts and length bytes are used as they
// stand, so the records must have been filled in properly first. The letters stay empty, because
// the records hold only points.
Advert advert_from_content(const LoaderContent& loader, const ScrollerContent& scroller) {
  Advert a;
  a.points.assign(loader.ObjectPoints, loader.ObjectPoints + loader.point_count);
  for (int k = 0; k < loader.line_count; ++k) {
    // Strip lines lie at a fixed distance from each other, each with its length in the first byte;
    // the padding after the text is left out of the string.
    const std::uint8_t* r = loader.TextLines + kStripLineBytes * k;
    a.strip.emplace_back(reinterpret_cast<const char*>(r + 1), r[0]);
  }
  a.banner = std::string(content_text(loader.ExitBanner).view());
  a.tune.assign(loader.TuneModule, loader.TuneModule + loader.tune_bytes);
  a.message = std::string(content_text(scroller.ScrollMessage).view());
  const std::uint8_t* p = scroller.ClosingLines;
  for (int k = 0; k < scroller.closing_line_count; ++k) {
    a.closing.emplace_back(reinterpret_cast<const char*>(p + 1), p[0]);
    // Closing lines are packed without padding, so each length leads to the next line: after a
    // line of 3 characters, the next begins 4 bytes on.
    p += 1 + p[0];
  }
  return a;
}

// Only a regular file gets a size; standard input, a pipe or a device leaves it unset and is
// measured by reading.
FileBytes read_plain_file(const std::string& path, const std::string&, std::size_t max_bytes) {
  FileBytes f;
  const bool standard_input = path == "-";
  std::error_code error;
  if (!standard_input && std::filesystem::is_regular_file(path, error))
    f.size = std::filesystem::file_size(path, error);
  // Over the limit by its stated size: returned with no bytes and no error, so the caller must
  // look at size before using bytes.
  if (f.size && *f.size > max_bytes) return f;
  std::FILE* in = standard_input ? stdin : std::fopen(path.c_str(), "rb");
  if (!in) {
    f.error = std::strerror(errno);
    return f;
  }
  char buffer[65536];
  // more is tested before fread, so nothing further is read, or waited for, once the limit is
  // passed.
  for (std::size_t n; !f.more && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
    f.bytes.insert(f.bytes.end(), buffer, buffer + n);
    // With a limit of 100, a first read of 120 bytes keeps 100 and sets more, while exactly 100
    // bytes leave it false.
    if (f.bytes.size() > max_bytes) {
      f.bytes.resize(max_bytes);
      f.more = true;
    }
  }
  // fread returns 0 both at the end and on a failure; only ferror tells them apart.
  if (std::ferror(in)) f.error = std::strerror(errno);
  // Standard input was not opened here, so it stays open.
  if (!standard_input) std::fclose(in);
  return f;
}

// path is not opened: it begins the messages and gives the folder from which the tune is named.
ReadResult read_advert_text(const std::string& text, const std::string& path, const Advert& base,
                            const FileReader& read) {
  return Reader(path, base, read).run(text);
}

ReadResult read_advert_file(const std::string& path, const Advert& base, const FileReader& read) {
  ReadResult r;
  // "-" is standard input, whose tune is named from the current folder.
  const std::string name = path == "-" ? "standard input" : path;
  // The reader gets path and not name, since "-" is what it knows as standard input.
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

// Writes the parts asked for behind a header. The counts and text lengths take one byte each and
// the tune's length two, so the advert must keep the limits that Reader enforces; they are not
// checked again here.
std::vector<std::uint8_t> content_block(const Advert& a, std::uint8_t parts) {
  // Room for the header, which is filled in last because its sum and length are known only when
  // the body is complete.
  std::vector<std::uint8_t> out(kContentHeaderBytes, 0);
  if (parts & kContentLoaderPart) {
    out.push_back(static_cast<std::uint8_t>(a.points.size()));
    for (const ObjectPoint& p : a.points) {
      // A negative coordinate goes out in two's complement: -5 becomes FFFBh, written as FBh, FFh.
      put16(out, static_cast<std::uint16_t>(p.x));
      put16(out, static_cast<std::uint16_t>(p.y));
    }
    out.push_back(static_cast<std::uint8_t>(a.strip.size()));
    for (const std::string& line : a.strip) {
      out.push_back(static_cast<std::uint8_t>(line.size()));
      out.insert(out.end(), line.begin(), line.end());
      // Zeros fill each line up to the full width, so all strip lines take the same space. A line
      // longer than kStripLineChars would make this unsigned difference wrap round to a huge
      // count.
      out.insert(out.end(), kStripLineChars - line.size(), 0);
    }
    out.push_back(static_cast<std::uint8_t>(a.banner.size()));
    out.insert(out.end(), a.banner.begin(), a.banner.end());
    put16(out, static_cast<std::uint32_t>(a.tune.size()));
    out.insert(out.end(), a.tune.begin(), a.tune.end());
  }
  if (parts & kContentScrollerPart) {
    out.push_back(static_cast<std::uint8_t>(a.message.size()));
    out.insert(out.end(), a.message.begin(), a.message.end());
    out.push_back(static_cast<std::uint8_t>(a.closing.size()));
    for (const std::string& line : a.closing) {
      out.push_back(static_cast<std::uint8_t>(line.size()));
      out.insert(out.end(), line.begin(), line.end());
    }
  }
  const std::uint32_t body = static_cast<std::uint32_t>(out.size() - kContentHeaderBytes);
  // The sum of the body's bytes modulo 65536, without the header: bytes 1, 200 and 100 give 301 =
  // 012Dh, stored as 2Dh, 01h.
  std::uint16_t sum = 0;
  for (std::size_t i = kContentHeaderBytes; i < out.size(); ++i)
    sum = static_cast<std::uint16_t>(sum + out[i]);
  // The sum and the four-byte body length are stored low byte first; a body of 70000 bytes
  // (11170h) has the length bytes 70h, 11h, 01h, 00h.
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

}  // namespace advert
