// radbuild: turns a text score into a RAD version 1 module; the build runs it on the loader's
// own tune, and a sysop on one of theirs (docs/tune.md describes the score).
//
//   radbuild SCORE [--rad FILE] [--cpp FILE] [--stats]     (SCORE "-": standard input)
//
// --rad writes the module bytes, --cpp a C++ source that defines TuneModule and TuneModuleBytes
// (assets/tune.h), --stats prints the size of every part of the module (its options are in
// tools/radbuild_options.cpp). The score is checked first; on an error the builder prints
// "SCORE:LINE: message" for every fault it finds, writes nothing and exits with 1.
//
// The score is line oriented. A '#' at the start of a line or after a blank starts a comment.
//
//   description "text"        one line of the description (lines are joined by byte 1)
//   speed 2                   initial speed, ticks per line, 0-31
//   timer slow                slow: the standard timer (about 18.2 Hz); fast: 50 Hz
//   instrument 1 "name"  mod: mult=1 tl=20 ar=15 dr=4 ...  car: ...  fb=3 con=fm
//                             lines that begin with a blank continue the instrument
//   order 0 1 2 >0*27         pattern numbers, ">N" a jump to position N, "*K" repeats
//   pattern 0                 then one row per line:
//   00 | C-4 01 | --- .. | OFF .. | ...      line number and nine channel cells
//
// Operator fields (register value ranges): am vib sus ksr 0-1 (tremolo, vibrato, sustained
// envelope, key-scale rate), mult 0-15, ksl 0-3 (raw register bits), tl 0-63 (attenuation),
// ar dr sl rr 0-15, wave 0-3. Channel fields: fb 0-7, con fm|add. Fields left out are 0.
//
// A cell is a note and an instrument, optionally an effect: "C-4 01", "OFF ..", "--- ..",
// "A#3 02 F06" (effect F, parameter 06). Note names are scientific pitch: C-4 is middle C and
// A-4 the A above it. The format numbers the notes of a block C#, D, ..., B, C (1-12), so C
// belongs to the block below its name: C-4 is stored as note 12 of block 3. Notes run from
// C#0 to C-8. OFF is the key-off (note 15). The instrument is two decimal digits 01-31 or
// "..": keep the channel's instrument. Effects are one hex digit 1-F and a parameter 00-99.
// Rows are numbered 00-63 in ascending order; a row whose cells are all empty is not stored.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/command_line.h"
#include "tools/build_file.h"
#include "tools/radbuild_options.h"

namespace {

// Reads a score into one Score, checks it and packs it into module bytes, passing errors along
// through a shared Diagnostics. Parser fills the Score line by line and drops statements it
// rejects, but it keeps going so that later faults are reported too. Facts that need the whole
// score, such as whether a referenced pattern or instrument exists, wait for check, since
// definitions may come after their use. assemble relies on the ranges the parser and check enforce
// and packs fields without testing them again, so it must run only when the error count is zero.
// The size limit is tested on the finished bytes, before any file is written.
constexpr int kChannels = 9;
constexpr int kLinesPerPattern = 64;
constexpr int kMaxInstrument = 31;
// Patterns 0-31 match the 32 two-byte slots of the offset table that assemble reserves; raising
// this needs a larger table.
constexpr int kMaxPattern = 31;
constexpr int kNoteOff = 15;
// Pattern offsets are stored in two bytes and the generated length is a std::uint16_t, so a larger
// module could not be described.
constexpr std::size_t kMaxModuleBytes = 65535;

// The values are raw register fields. reg20 and rad_instrument shift and OR them together
// unmasked, so a value above its range would spill into a neighbouring field.
struct Operator {
  int am = 0, vib = 0, sus = 0, ksr = 0, mult = 0, ksl = 0, tl = 0, ar = 0, dr = 0, sl = 0, rr = 0,
      wave = 0;
};

struct Instrument {
  int number = 0;
  std::string name;
  Operator mod, car;
  int fb = 0, con = 0;
  int line = 0;
};

// octave is the block as stored, not the octave in the note's name: C-4 is held as note 12, octave
// 3.
struct Cell {
  int note = 0;  // 0 none, 1-12 C#..C, 15 key-off
  int octave = 0;
  int instrument = 0;  // 0 keeps the channel's instrument
  int effect = 0;
  int param = 0;
  // octave and param are left out because they mean nothing without a note or an effect. assemble
  // uses this to leave out cells and whole rows.
  bool empty() const { return note == 0 && instrument == 0 && effect == 0; }
};

struct Row {
  int number = 0;
  std::array<Cell, kChannels> cells;
  int line = 0;
};

struct Pattern {
  int number = 0;
  std::vector<Row> rows;
  int line = 0;
};

// For a jump, value is a position in the order list counted after repeats are expanded; otherwise
// it is a pattern number.
struct OrderEntry {
  bool jump = false;
  int value = 0;
  int line = 0;
};

// The maps are keyed by number, so assemble writes instruments and patterns in ascending order
// whatever their order in the score. An order_line of 0 means that no order statement was seen, as
// lines count from 1.
struct Score {
  std::vector<std::string> description;
  bool has_description = false;
  int speed = 6;
  bool slow_timer = false;
  std::map<int, Instrument> instruments;
  std::vector<OrderEntry> order;
  int order_line = 0;
  std::map<int, Pattern> patterns;
  int last_line = 0;
};

// Reporting a fault does not stop the run. main looks at the count after both the parser and check
// are done, so one run can show many faults.
class Diagnostics {
 public:
  explicit Diagnostics(std::string file) : file_(std::move(file)) {}
  void error(int line, const std::string& message) {
    std::cerr << file_ << ':' << line << ": " << message << '\n';
    ++count_;
  }
  int count() const { return count_; }

 private:
  std::string file_;
  int count_ = 0;
};

// Splits a line into blank-separated words; a quoted string is one word, quotes kept.
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size()) break;
    std::size_t start = i;
    if (text[i] == '"') {
      // Without a closing quote the word runs to the end of the line. Otherwise the search ends
      // the word right after the closing quote, even if no blank follows.
      std::size_t close = text.find('"', i + 1);
      i = close == std::string_view::npos ? text.size() : close + 1;
    } else {
      while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    }
    words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// The line without its comment: '#' at the start or after a blank, outside quotes.
std::string strip_comment(const std::string& line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // The blank rule is what keeps sharps intact: in "C#4 01 # lead" the first '#' follows a
    // letter and stays, the second follows a blank and starts the comment.
    if (line[i] == '"') quoted = !quoted;
    if (!quoted && line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
      return line.substr(0, i);
    }
  }
  return line;
}

// Takes unsigned decimal digits and nothing else, so a sign or a blank gives nullopt. The limit of
// five digits caps the result at 99999, which cannot overflow an int; callers test the upper bound
// themselves.
std::optional<int> parse_int(std::string_view s) {
  if (s.empty() || s.size() > 5) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// "C-4", "C#4", "OFF", "---" into note and octave (the block). Returns an error message or "".
std::string parse_note(const std::string& word, Cell& cell) {
  if (word == "---") return "";
  if (word == "OFF") {
    cell.note = kNoteOff;
    return "";
  }
  // Semitones above C within a scientific octave; the format's note is that plus 0 for C#..B
  // and 12 for C, which it counts in the octave below.
  static constexpr std::string_view kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                  "F#", "G-", "G#", "A-", "A#", "B-"};
  if (word.size() == 3 && word[2] >= '0' && word[2] <= '9') {
    for (int semitone = 0; semitone < 12; ++semitone) {
      if (word.compare(0, 2, kNames[semitone]) != 0) continue;
      int octave = word[2] - '0';
      // C moves down one block: C-4 becomes note 12, octave 3, and C-0 has no block to go to. The
      // other names keep their octave, so C#4 becomes note 1, octave 4.
      if (semitone == 0) {
        if (octave < 1 || octave > 8) return "note " + in_quotes(word) + " is out of range C#0-C-8";
        cell.note = 12;
        cell.octave = octave - 1;
      } else {
        if (octave > 7) return "note " + in_quotes(word) + " is out of range C#0-C-8";
        cell.note = semitone;
        cell.octave = octave;
      }
      return "";
    }
  }
  return "unknown note " + in_quotes(word);
}

// A word of the score and the line it stands on.
struct Word {
  std::string text;
  int line;
};

class Parser {
 public:
  Parser(Score& score, Diagnostics& diag) : score_(score), diag_(diag) {}

  // An instrument can span several lines, so its words are held back until the next statement that
  // does not continue it, or the end of the input. Other statements are handled at once.
  void parse(std::istream& in) {
    std::string raw;
    int line = 0;
    std::vector<Word> pending;  // an instrument statement and its continuation lines
    while (std::getline(in, raw)) {
      ++line;
      // getline leaves the carriage return of a CRLF file in place; it would otherwise stick to
      // the last word.
      if (!raw.empty() && raw.back() == '\r') raw.pop_back();
      std::string text = strip_comment(raw);
      std::vector<std::string> words = split_words(text);
      // Blank and comment lines are skipped before the pending instrument is looked at, so they
      // may stand between its continuation lines. From here on raw has at least one character,
      // which the raw[0] test below needs.
      if (words.empty()) continue;
      // A leading blank matters only while an instrument is pending; elsewhere an indented line is
      // an ordinary statement, so pattern rows may be indented.
      bool continues = (raw[0] == ' ' || raw[0] == '\t') && !pending.empty();
      if (continues) {
        for (auto& w : words) pending.push_back({w, line});
        continue;
      }
      if (!pending.empty()) {
        // Must run before the new line is handled, so that faults come out in score order and the
        // new statement does not end up among the instrument's words.
        instrument(pending);
        pending.clear();
      }
      if (words[0] == "instrument") {
        for (auto& w : words) pending.push_back({w, line});
        section_ = Section::none;
        continue;
      }
      statement(words, text, line);
    }
    // An instrument that ends the score has no following statement to close it.
    if (!pending.empty()) instrument(pending);
    score_.last_line = line;
  }

 private:
  // Says whether a line that begins with a digit can be a row. A valid pattern statement sets it
  // to pattern and the other known statements set it back to none.
  enum class Section { none, pattern };

  void statement(const std::vector<std::string>& words, const std::string& text, int line) {
    const std::string& key = words[0];
    if (key == "description") {
      section_ = Section::none;
      description(words, line);
    } else if (key == "speed") {
      section_ = Section::none;
      auto v = words.size() == 2 ? parse_int(words[1]) : std::nullopt;
      if (!v || *v > 31) {
        diag_.error(line, "speed must be one number 0-31");
        return;
      }
      score_.speed = *v;
    } else if (key == "timer") {
      section_ = Section::none;
      if (words.size() == 2 && words[1] == "slow") {
        score_.slow_timer = true;
      } else if (words.size() == 2 && words[1] == "fast") {
        score_.slow_timer = false;
      } else {
        diag_.error(line, "timer must be slow or fast");
      }
    } else if (key == "order") {
      section_ = Section::none;
      order(words, line);
    } else if (key == "pattern") {
      pattern(words, line);
    } else if (key[0] >= '0' && key[0] <= '9') {
      if (section_ == Section::pattern) {
        // The row gets the comment-free text rather than the words, because its cells are
        // separated by '|' and not by blanks alone.
        row(text, line);
      } else {
        diag_.error(line, "row outside a pattern");
      }
    } else {
      diag_.error(line, "unknown statement " + in_quotes(key));
    }
  }

  void description(const std::vector<std::string>& words, int line) {
    if (words.size() != 2 || words[1].size() < 2 || words[1].front() != '"' ||
        words[1].back() != '"') {
      diag_.error(line, "description takes one quoted text");
      return;
    }
    std::string body = words[1].substr(1, words[1].size() - 2);
    // Rejecting bytes below 32 also keeps 0 and 1 out of the text, which assemble uses as the
    // terminator and the line separator.
    for (unsigned char c : body) {
      if (c < 32 || c > 126) {
        diag_.error(line, "description holds a byte outside printable ASCII");
        return;
      }
    }
    score_.has_description = true;
    score_.description.push_back(body);
  }

  // Takes the number, an optional quoted name, then fields in any order. A bad field clears ok but
  // the loop goes on, so the remaining fields are still checked. words must hold at least the
  // keyword, whose line is used for faults in the number.
  void instrument(const std::vector<Word>& words) {
    Instrument ins;
    int line = words[0].line;
    ins.line = line;
    auto number = words.size() >= 2 ? parse_int(words[1].text) : std::nullopt;
    if (!number || *number < 1 || *number > kMaxInstrument) {
      diag_.error(line, "instrument number must be 1-31");
      return;
    }
    ins.number = *number;
    if (score_.instruments.count(ins.number)) {
      diag_.error(line, "instrument " + std::to_string(ins.number) + " is defined twice");
      return;
    }
    std::size_t i = 2;
    if (i < words.size() && words[i].text.front() == '"') ins.name = words[i++].text;
    // The operator that the following fields belong to. It stays null until mod: or car: appears;
    // con and fb belong to the channel and are accepted before that.
    Operator* op = nullptr;
    std::map<std::string, bool> seen;  // "mod.tl", "fb", ...
    bool ok = true;
    for (; i < words.size(); ++i) {
      const std::string& w = words[i].text;
      line = words[i].line;
      if (w == "mod:" || w == "car:") {
        op = w == "mod:" ? &ins.mod : &ins.car;
        continue;
      }
      std::size_t eq = w.find('=');
      if (eq == std::string::npos) {
        diag_.error(line, "expected name=value, found " + in_quotes(w));
        ok = false;
        continue;
      }
      std::string name = w.substr(0, eq), value = w.substr(eq + 1);
      if (name == "con") {
        if (value == "fm") {
          ins.con = 0;
        } else if (value == "add") {
          ins.con = 1;
        } else {
          diag_.error(line, "con must be fm or add");
          ok = false;
        }
        ok &= once(seen, "con", line);
        continue;
      }
      auto v = parse_int(value);
      if (name == "fb") {
        // The && means a value out of range is not marked as seen, so a corrected repeat of it
        // gives one message and not two. Storing a bad fb below does no harm, as ok is then false
        // and the instrument is dropped.
        ok &= range(line, "fb", v, 7, value) && once(seen, "fb", line);
        if (v) ins.fb = *v;
        continue;
      }
      // Ties a field name to its member and its largest value, so one lookup serves both operators
      // through op->*member. A new operator field needs an entry here and a place in reg20 or
      // rad_instrument.
      struct Field {
        const char* name;
        int Operator::*member;
        int max;
      };
      static constexpr Field kFields[] = {
          {"am", &Operator::am, 1},   {"vib", &Operator::vib, 1},    {"sus", &Operator::sus, 1},
          {"ksr", &Operator::ksr, 1}, {"mult", &Operator::mult, 15}, {"ksl", &Operator::ksl, 3},
          {"tl", &Operator::tl, 63},  {"ar", &Operator::ar, 15},     {"dr", &Operator::dr, 15},
          {"sl", &Operator::sl, 15},  {"rr", &Operator::rr, 15},     {"wave", &Operator::wave, 3},
      };
      const Field* field = nullptr;
      for (const auto& f : kFields) {
        if (name == f.name) field = &f;
      }
      if (!field) {
        diag_.error(line, "unknown instrument field " + in_quotes(name));
        ok = false;
        continue;
      }
      if (!op) {
        diag_.error(line, "field " + in_quotes(name) + " before mod: or car:");
        ok = false;
        continue;
      }
      // The operator prefix lets tl be given for both mod and car, yet catches a second mod.tl
      // even when the score switches to car: in between.
      std::string key = std::string(op == &ins.mod ? "mod." : "car.") + name;
      if (range(line, name, v, field->max, value) && once(seen, key, line)) {
        op->*(field->member) = *v;
      } else {
        ok = false;
      }
    }
    // An instrument with any fault is not stored, so check will also report the cells that use it
    // as undefined.
    if (ok) score_.instruments[ins.number] = ins;
  }

  bool range(int line, const std::string& name, std::optional<int> v, int max,
             const std::string& text) {
    if (!v || *v > max) {
      diag_.error(line, name + "=" + text + " is out of range 0-" + std::to_string(max));
      return false;
    }
    return true;
  }

  // Looking up a new key with [] inserts it as false, so the first call for a key passes and marks
  // it.
  bool once(std::map<std::string, bool>& seen, const std::string& key, int line) {
    if (seen[key]) {
      diag_.error(line, "field " + in_quotes(key) + " given twice");
      return false;
    }
    seen[key] = true;
    return true;
  }

  // Several order statements add to one list. For ">0*27" the star splits off repeat 27, the '>'
  // marks a jump, and 27 equal entries with value 0 are appended.
  void order(const std::vector<std::string>& words, int line) {
    if (score_.order_line == 0) score_.order_line = line;
    for (std::size_t i = 1; i < words.size(); ++i) {
      std::string w = words[i];
      int repeat = 1;
      if (auto star = w.find('*'); star != std::string::npos) {
        auto r = parse_int(std::string_view(w).substr(star + 1));
        if (!r || *r < 1) {
          diag_.error(line, "bad repeat in order entry " + in_quotes(w));
          continue;
        }
        repeat = *r;
        w = w.substr(0, star);
      }
      OrderEntry e;
      e.line = line;
      e.jump = !w.empty() && w[0] == '>';
      auto v = parse_int(e.jump ? std::string_view(w).substr(1) : std::string_view(w));
      // A jump is stored as 0x80 | position in one byte, which leaves seven bits for the position
      // and so a limit of 127.
      if (!v || (!e.jump && *v > kMaxPattern) || (e.jump && *v > 127)) {
        diag_.error(line, "order entry " + in_quotes(words[i]) +
                              " is neither a pattern 0-31 nor a jump >0 to >127");
        continue;
      }
      e.value = *v;
      for (int k = 0; k < repeat; ++k) score_.order.push_back(e);
    }
  }

  void pattern(const std::vector<std::string>& words, int line) {
    // Cleared first, so that rows after a rejected pattern statement are reported and not added to
    // the pattern before it.
    section_ = Section::none;
    auto v = words.size() == 2 ? parse_int(words[1]) : std::nullopt;
    if (!v || *v > kMaxPattern) {
      diag_.error(line, "pattern number must be 0-31");
      return;
    }
    if (score_.patterns.count(*v)) {
      diag_.error(line, "pattern " + std::to_string(*v) + " is defined twice");
      return;
    }
    Pattern p;
    p.number = *v;
    p.line = line;
    current_ = *v;
    score_.patterns[*v] = p;
    section_ = Section::pattern;
  }

  // Relies on section_ being pattern, which guarantees that current_ names an existing pattern. A
  // row with a fault is dropped whole.
  void row(const std::string& text, int line) {
    Pattern& p = score_.patterns[current_];
    // Fields are separated by '|': the line number, then nine cells; a final '|' is allowed.
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
      std::size_t bar = text.find('|', start);
      fields.push_back(
          text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    // A final '|' leaves one empty field at the end. With the line number and nine cells that
    // makes 11 fields, and dropping the last gives the expected 10.
    if (fields.size() > 1 && split_words(fields.back()).empty()) fields.pop_back();
    auto number_words = split_words(fields[0]);
    auto number = number_words.size() == 1 ? parse_int(number_words[0]) : std::nullopt;
    if (!number) {
      diag_.error(line, "row must begin with its line number");
      return;
    }
    if (*number >= kLinesPerPattern) {
      diag_.error(line, "line " + std::to_string(*number) + " is beyond line 63");
      return;
    }
    // The comparison is with the last accepted row. Equal numbers are refused as well, so rows are
    // strictly ascending and assemble can write them in the order they are held.
    if (!p.rows.empty() && *number <= p.rows.back().number) {
      diag_.error(line, "line " + std::to_string(*number) + " does not follow line " +
                            std::to_string(p.rows.back().number));
      return;
    }
    int channels = static_cast<int>(fields.size()) - 1;
    if (channels != kChannels) {
      diag_.error(line, "row has " + std::to_string(channels) + " channels, expected 9");
      return;
    }
    Row r;
    r.number = *number;
    r.line = line;
    bool ok = true;
    // &= evaluates its right side even when ok is already false, so a fault in one cell does not
    // hide those in later channels.
    for (int c = 0; c < kChannels; ++c) ok &= cell(split_words(fields[c + 1]), r.cells[c], line);
    if (ok) p.rows.push_back(r);
  }

  bool cell(const std::vector<std::string>& words, Cell& cell, int line) {
    if (words.size() < 2 || words.size() > 3) {
      diag_.error(line, "a cell is a note and an instrument, and optionally an effect");
      return false;
    }
    if (std::string message = parse_note(words[0], cell); !message.empty()) {
      diag_.error(line, message);
      return false;
    }
    if (words[1] != "..") {
      // The length test demands both digits: "01" is accepted and "1" is not.
      auto v = words[1].size() == 2 ? parse_int(words[1]) : std::nullopt;
      if (!v || *v < 1 || *v > kMaxInstrument) {
        diag_.error(line, "instrument " + in_quotes(words[1]) + " is not 01-31");
        return false;
      }
      cell.instrument = *v;
      // Kept with its line because the instrument may be defined further down; check looks it up
      // once parsing has ended.
      used_.push_back({*v, line});
    }
    if (words.size() == 3 && words[2] != "...") {
      const std::string& e = words[2];
      auto param = e.size() == 3 ? parse_int(std::string_view(e).substr(1)) : std::nullopt;
      // The position in the string is the digit's value, so 'F' gives 15. Lower-case digits are
      // not found, and 0 is refused because an effect of 0 in the module means that no parameter
      // byte follows.
      std::size_t digit = std::string_view("0123456789ABCDEF").find(e[0]);
      if (!param || digit == 0 || digit == std::string_view::npos) {
        diag_.error(line, "effect " + in_quotes(e) + " is not 1-F with a parameter 00-99");
        return false;
      }
      cell.effect = static_cast<int>(digit);
      cell.param = *param;
    }
    if (cell.note == 0 && cell.instrument != 0) {
      diag_.error(line, "instrument " + words[1] + " without a note loads nothing");
      return false;
    }
    return true;
  }

 public:
  struct Use {
    int instrument;
    int line;
  };
  const std::vector<Use>& used_instruments() const { return used_; }

 private:
  Score& score_;
  Diagnostics& diag_;
  Section section_ = Section::none;
  int current_ = 0;
  std::vector<Use> used_;
};

// Runs after the whole score is parsed and before assemble, and covers what a single line cannot
// show.
void check(const Score& score, const Parser& parser, Diagnostics& diag) {
  for (const auto& use : parser.used_instruments()) {
    if (!score.instruments.count(use.instrument)) {
      diag.error(use.line, "instrument " + std::to_string(use.instrument) + " is not defined");
    }
  }
  if (score.order.empty()) {
    diag.error(score.order_line ? score.order_line : std::max(score.last_line, 1),
               "the order list is empty");
    // The tests below read order[0], so an empty list must stop here.
    return;
  }
  // The length is written as a single byte, which cannot hold more than 255.
  if (score.order.size() > 255) {
    diag.error(score.order_line, "the order list holds more than 255 entries");
  }
  if (score.order[0].jump) {
    diag.error(score.order[0].line, "order entry 0 must be a pattern");
  }
  for (const auto& e : score.order) {
    if (e.jump && e.value >= static_cast<int>(score.order.size())) {
      diag.error(e.line,
                 "jump to position " + std::to_string(e.value) + " is beyond the order list");
    }
    if (!e.jump && !score.patterns.count(e.value)) {
      diag.error(e.line, "pattern " + std::to_string(e.value) + " is not defined");
    }
  }
}

// Packs four flags above the four-bit mult: am=1 sus=1 mult=1 gives 0x80 | 0x20 | 0x01 = 0xA1.
std::uint8_t reg20(const Operator& o) {
  return static_cast<std::uint8_t>(o.am << 7 | o.vib << 6 | o.sus << 5 | o.ksr << 4 | o.mult);
}

// The RadInstrument: carrier before modulator in each register group, then C0h, then E0h.
std::array<std::uint8_t, 11> rad_instrument(const Instrument& ins) {
  const Operator& m = ins.mod;
  const Operator& c = ins.car;
  // With ksl=1 tl=20 the level byte is 0x40 | 0x14 = 0x54, ar=15 dr=4 gives 0xF4, and fb=3 con=fm
  // gives 0x06. The order of the bytes is the file format and must not change.
  return {reg20(c),
          reg20(m),
          static_cast<std::uint8_t>(c.ksl << 6 | c.tl),
          static_cast<std::uint8_t>(m.ksl << 6 | m.tl),
          static_cast<std::uint8_t>(c.ar << 4 | c.dr),
          static_cast<std::uint8_t>(m.ar << 4 | m.dr),
          static_cast<std::uint8_t>(c.sl << 4 | c.rr),
          static_cast<std::uint8_t>(m.sl << 4 | m.rr),
          static_cast<std::uint8_t>(ins.fb << 1 | ins.con),
          static_cast<std::uint8_t>(c.wave),
          static_cast<std::uint8_t>(m.wave)};
}

// offset 0 stands for a pattern with no stored rows, which is unambiguous because the header comes
// first in the module. last_line is then -1.
struct PatternStats {
  int number, lines, events, last_line, offset, bytes;
};

// Writes header, description, instruments, order list, offset table and pattern data in that
// order. The score must have passed check.
std::vector<std::uint8_t> assemble(const Score& score, std::vector<PatternStats>& stats) {
  std::vector<std::uint8_t> out;
  for (char c : std::string_view("RAD by REALiTY!!")) out.push_back(static_cast<std::uint8_t>(c));
  out.push_back(0x10);
  // Speed takes the low five bits and the flags sit above it: a description, the slow timer and
  // speed 2 give 0x80 | 0x40 | 0x02 = 0xC2.
  out.push_back(static_cast<std::uint8_t>((score.has_description ? 0x80 : 0) |
                                          (score.slow_timer ? 0x40 : 0) | score.speed));
  if (score.has_description) {
    for (std::size_t i = 0; i < score.description.size(); ++i) {
      if (i > 0) out.push_back(1);
      for (char c : score.description[i]) out.push_back(static_cast<std::uint8_t>(c));
    }
    out.push_back(0);
  }
  for (const auto& [number, ins] : score.instruments) {
    out.push_back(static_cast<std::uint8_t>(number));
    for (auto b : rad_instrument(ins)) out.push_back(b);
  }
  // Ends the instrument list. A reader can tell it from an entry because instrument numbers start
  // at 1.
  out.push_back(0);
  out.push_back(static_cast<std::uint8_t>(score.order.size()));
  for (const auto& e : score.order) {
    out.push_back(static_cast<std::uint8_t>(e.jump ? 0x80 | e.value : e.value));
  }
  std::size_t table = out.size();
  // Room for 32 two-byte offsets, zeroed so that patterns without data keep offset 0. They are
  // filled in below once the position of each pattern is known.
  out.resize(out.size() + 64, 0);
  for (const auto& [number, p] : score.patterns) {
    PatternStats s{number, 0, 0, -1, 0, 0};
    // The rows to write are collected first, because the last of them carries an end mark and
    // empty rows must not receive it. The pointers stay valid as the score is const here.
    std::vector<const Row*> stored;
    for (const auto& r : p.rows) {
      for (const auto& c : r.cells) {
        if (!c.empty()) {
          stored.push_back(&r);
          break;
        }
      }
    }
    if (!stored.empty()) {
      s.offset = static_cast<int>(out.size());
      // Offsets count from the start of the module, low byte first: 300 is stored as 2C 01. One
      // too large for two bytes would be cut here, but main then refuses the module for its size.
      out[table + 2 * number] = static_cast<std::uint8_t>(s.offset & 0xFF);
      out[table + 2 * number + 1] = static_cast<std::uint8_t>(s.offset >> 8);
    }
    for (std::size_t i = 0; i < stored.size(); ++i) {
      const Row& r = *stored[i];
      // Bit 7 marks the pattern's last row; row 63 as the last is 0xBF.
      out.push_back(static_cast<std::uint8_t>(r.number | (i + 1 == stored.size() ? 0x80 : 0)));
      // Bit 7 of the channel byte marks the last event of a row, so that channel has to be found
      // before writing. A stored row has at least one cell that is not empty, so the search
      // succeeds.
      int last = 0;
      for (int ch = 0; ch < kChannels; ++ch) {
        if (!r.cells[ch].empty()) last = ch;
      }
      for (int ch = 0; ch < kChannels; ++ch) {
        const Cell& c = r.cells[ch];
        if (c.empty()) continue;
        out.push_back(static_cast<std::uint8_t>(ch | (ch == last ? 0x80 : 0)));
        // The instrument's fifth bit does not fit beside the effect and goes into bit 7 of the
        // note byte. "C-4 17 F06" gives 0x0C | 0x30 | 0x80 = 0xBC, then 0x1F, then the parameter
        // 0x06.
        int note_byte = c.note == 0 ? 0 : (c.note | c.octave << 4);
        out.push_back(static_cast<std::uint8_t>(note_byte | (c.instrument & 0x10 ? 0x80 : 0)));
        out.push_back(static_cast<std::uint8_t>((c.instrument & 0x0F) << 4 | c.effect));
        if (c.effect != 0) out.push_back(static_cast<std::uint8_t>(c.param));
        ++s.events;
      }
      ++s.lines;
      s.last_line = r.number;
    }
    s.bytes = s.offset ? static_cast<int>(out.size()) - s.offset : 0;
    stats.push_back(s);
  }
  // The module closes with one 0 byte after the pattern data.
  out.push_back(0);
  return out;
}

// Drops the directory, so messages and the generated source do not depend on where the score lies.
std::string base_name(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The length goes into a std::uint16_t, so bytes must already have passed the limit of 65535.
std::string cpp_source(const std::vector<std::uint8_t>& bytes, const std::string& score_name) {
  std::ostringstream s;
  s << "// Generated by radbuild from " << score_name << ". Change the score, not this file.\n"
    << "#include \"assets/tune.h\"\n\n"
    << "const std::uint8_t TuneModule[" << bytes.size() << "] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) s << "\n   ";
    // An entry such as " 0xFF," takes six characters and the terminating zero, which fits in
    // eight.
    char hex[8];
    std::snprintf(hex, sizeof hex, " 0x%02X,", bytes[i]);
    s << hex;
  }
  s << "\n};\nconst std::uint16_t TuneModuleBytes = " << bytes.size() << ";\n";
  return s.str();
}

bool write_file(const std::string& path, const std::string& data) {
  errno = 0;
  if (tools::write_built_file(path, data)) return true;
  std::cerr << "radbuild: cannot write " << path << (errno ? ": " : "")
            << (errno ? std::strerror(errno) : "") << '\n';
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  RadbuildOptions o;
  if (const std::string error = parse_radbuild(argc, argv, o); !error.empty()) {
    std::cerr << "radbuild: " << error << '\n';
    return 2;
  }
  if (o.help || o.version) return host::cli::answer(radbuild_command(), o.help);
  const std::string score_path = o.score_path == "-" ? "/dev/stdin" : o.score_path;
  const std::string &cpp_path = o.cpp_path, &rad_path = o.rad_path;
  const bool print_stats = o.print_stats;
  std::ifstream in(score_path);
  std::error_code ec;
  if (!in || std::filesystem::is_directory(score_path, ec)) {
    std::cerr << "radbuild: cannot read " << o.score_path << ": "
              << std::strerror(in ? EISDIR : errno) << '\n';
    return 1;
  }
  Score score;
  Diagnostics diag(o.score_path == "-" ? "standard input" : base_name(score_path));
  Parser parser(score, diag);
  parser.parse(in);
  check(score, parser, diag);
  if (diag.count() > 0) return 1;

  std::vector<PatternStats> stats;
  std::vector<std::uint8_t> bytes = assemble(score, stats);
  if (bytes.size() > kMaxModuleBytes) {
    std::cerr << base_name(score_path) << ": the module is " << bytes.size()
              << " bytes, more than 65535\n";
    return 1;
  }
  if (print_stats) {
    std::cout << "module " << bytes.size() << " bytes, order length " << score.order.size() << ", "
              << score.instruments.size() << " instruments\n";
    for (const auto& s : stats) {
      std::cout << "pattern " << s.number << ": offset " << s.offset << ", " << s.bytes
                << " bytes, " << s.lines << " lines, " << s.events << " events, last line "
                << s.last_line << '\n';
    }
    // Sizes that could not be printed are a fault, and then nothing is written.
    errno = 0;
    if (!std::cout.flush()) {
      std::cerr << "radbuild: cannot write standard output" << (errno ? ": " : "")
                << (errno ? std::strerror(errno) : "") << '\n';
      return 1;
    }
  }
  if (!rad_path.empty() && !write_file(rad_path, std::string(bytes.begin(), bytes.end()))) {
    return 1;
  }
  if (!cpp_path.empty() && !write_file(cpp_path, cpp_source(bytes, base_name(score_path)))) {
    // The module just written goes again; what was written through in place (a device, a link
    // such as /dev/null or /dev/stdout) is no file of the run's and stays.
    std::error_code kept;
    if (!rad_path.empty() &&
        std::filesystem::is_regular_file(std::filesystem::symlink_status(rad_path, kept)))
      std::remove(rad_path.c_str());
    return 1;
  }
  return 0;
}
