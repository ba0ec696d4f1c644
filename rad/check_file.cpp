// The structure the player walks must lie inside the bytes; what the player tolerates is named
// once as a warning. The texts are built in fixed buffers, without the C library.
#include "rad/check_file.h"

#include "console/decimal.h"
#include "rad/module.h"

namespace {

// Appends to a NUL-terminated text of a fixed capacity, cutting what does not fit.
class Text {
 public:
  // The capacity leaves out the final NUL, so the buffer must hold capacity + 1 chars, as
  // RadNote::text does.
  Text(char* out, int capacity) : out_(out), capacity_(capacity) { out_[0] = 0; }
  Text& operator<<(const char* s) {
    while (*s) put(*s++);
    return *this;
  }
  Text& operator<<(std::uint64_t n) {
    char digits[kDecimalChars];
    const int length = decimal_text(n, digits);
    for (int i = 0; i < length; ++i) put(digits[i]);
    return *this;
  }
  Text& operator<<(std::uint32_t n) { return *this << std::uint64_t{n}; }
  // Bytes promote to int, so they land here and print as numbers, not as characters. A negative
  // value would turn into a huge unsigned one; the callers pass none.
  Text& operator<<(int n) { return *this << static_cast<std::uint64_t>(n); }
  // At least `digits` hexadecimal digits, upper case, then "h".
  Text& hex(std::uint32_t v, int digits) {
    // Counts the digits the value needs, stopping at 8 because a shift by 32 would be undefined.
    // 1A5h needs 3, and with `digits` 4 it is padded to 01A5h.
    int count = 1;
    while (count < 8 && (v >> (4 * count)) != 0) ++count;
    if (count < digits) count = digits;
    for (int i = count - 1; i >= 0; --i) put("0123456789ABCDEF"[(v >> (4 * i)) & 15]);
    put('h');
    return *this;
  }

 private:
  void put(char c) {
    // The NUL is rewritten after each character, so the text is terminated even when it is cut; at
    // full length the NUL sits at out_[capacity_].
    if (length_ < capacity_) {
      out_[length_++] = c;
      out_[length_] = 0;
    }
  }
  char* out_;
  int capacity_;
  int length_ = 0;
};

// Goes through the module once in file order. Each check relies on the bounds the earlier ones
// proved, so the first fault ends the run, while warnings let it go on. The bytes, the fault note
// and the sink belong to the caller and must outlive the checker.
class Checker {
 public:
  Checker(const std::uint8_t* bytes, std::size_t length, RadNote& fault, RadWarnings& warnings)
      : b_(bytes), length_(length), fault_(fault), warnings_(warnings) {}

  // The bool that check returns only serves its early exits; the result is kind_. Without a fault
  // the note stays at offset 0 with an empty text.
  RadFault run() {
    fault_ = {};
    check();
    return kind_;
  }

 private:
  // The fault's note, to be written; the check that calls it then returns false.
  Text fail(RadFault fault, std::uint32_t offset) {
    // Recorded before the caller streams its text, which goes straight into fault_.text through
    // the returned Text.
    kind_ = fault;
    fault_.offset = offset;
    return Text(fault_.text, kRadNoteChars);
  }
  // A warning of a kind not yet reported (its bit in `reported` not yet set): its note, to be
  // written and then given to the sink by `warned`.
  bool first(std::uint32_t& reported, std::uint32_t bit) {
    if (reported & bit) return false;
    reported |= bit;
    return true;
  }
  // All warnings share note_, so each must go through warned() before the next one is begun, and
  // the sink sees a reference whose contents the next warning overwrites.
  Text warning(std::uint32_t offset) {
    note_.offset = offset;
    return Text(note_.text, kRadNoteChars);
  }
  void warned() { warnings_.warning(note_); }

  // The sum is made in 64 bits and cannot wrap here. A range may end exactly at the length: in 100
  // bytes, offset 99 with 1 byte is inside, offset 100 is not.
  bool inside(std::uint64_t offset, std::uint64_t bytes) const { return offset + bytes <= length_; }

  bool check() {
    // Must come first, since later steps narrow lengths and offsets to 32 and 16 bits.
    // rad_check_length writes the note itself, so kind_ is set directly instead of through fail.
    if ((kind_ = rad_check_length(length_, fault_)) != RadFault::none) return false;
    if (length_ < 18) {
      fail(RadFault::short_header, static_cast<std::uint32_t>(length_))
          << "file of " << static_cast<std::uint32_t>(length_)
          << (length_ == 1 ? " byte ends inside the 18-byte header"
                           : " bytes ends inside the 18-byte header");
      return false;
    }
    static constexpr char kSignature[] = "RAD ";
    for (std::uint32_t i = 0; i < 4; ++i) {
      if (b_[i] != static_cast<std::uint8_t>(kSignature[i])) {
        fail(RadFault::bad_signature, i) << "bad signature (not \"RAD \")";
        return false;
      }
    }
    if (b_[16] != kRadVersion) {
      (fail(RadFault::bad_version, 16) << "bad version ").hex(b_[16], 2) << " (not 10h)";
      return false;
    }
    const std::uint8_t flags = b_[17];
    std::uint32_t at = 18;
    if (flags & 0x80) {
      while (at < length_ && b_[at] != 0) ++at;
      if (at >= length_) {
        fail(RadFault::description_past_end, 18)
            << "description runs past the end (no 0 byte ends it)";
        return false;
      }
      ++at;
    }

    // Indexed by instrument number 1 to 31; entry 0 stays false. check_event looks instruments up
    // here, so the list must be read in full before any pattern.
    bool defined[32] = {};
    for (;;) {
      if (!inside(at, 1)) {
        fail(RadFault::instrument_list_past_end, at)
            << "instrument list runs past the end (no 0 byte ends it)";
        return false;
      }
      const std::uint8_t number = b_[at];
      if (number == 0) {
        ++at;
        break;
      }
      // A record takes 12 bytes, its number and 11 register bytes: at offset 30 of a 40-byte file
      // it would end at 42 and is a fault. This comes before the number's range check, so even an
      // ignored record must lie inside.
      if (!inside(at, 1 + kRadInstrumentBytes)) {
        fail(RadFault::instrument_list_past_end, at)
            << "instrument " << number << " runs past the end";
        return false;
      }
      if (number > kRadInstruments) {
        if (first(reported_, kInstrumentAbove31)) {
          warning(at) << "instrument number " << number << " is above 31 and is ignored";
          warned();
        }
      } else {
        defined[number] = true;
      }
      at += 1 + kRadInstrumentBytes;
    }

    if (!inside(at, 1)) {
      fail(RadFault::order_list_past_end, at) << "order length lies past the end";
      return false;
    }
    const std::uint8_t order_length = b_[at];
    const std::uint32_t order_list = at + 1;
    // With order length 0 as the file's last byte this still passes, as an empty range at the end;
    // the pattern table check then reports the fault.
    if (!inside(order_list, order_length)) {
      fail(RadFault::order_list_past_end, at)
          << "order list of " << order_length << " entries runs past the end";
      return false;
    }
    const std::uint32_t table = order_list + order_length;
    // Proves all 64 table bytes at once, so the loop below reads both bytes of each entry
    // unchecked.
    if (!inside(table, 2 * kRadPatterns)) {
      fail(RadFault::pattern_table_past_end, table) << "pattern table runs past the end";
      return false;
    }
    // Only warns, so it has no result to test. It follows the bounds checks because it reads the
    // order entries directly.
    check_orders(order_list, order_length);

    for (int p = 0; p < kRadPatterns; ++p) {
      const std::uint32_t entry = table + 2 * p;
      const std::uint32_t offset = b_[entry] | b_[entry + 1] << 8;
      // A pattern without stored lines has nothing to walk. The others are checked whether or not
      // the order list names them.
      if (offset == 0) continue;
      if (offset >= length_) {
        fail(RadFault::pattern_offset_outside, entry)
            << "pattern " << p << " offset " << offset << " lies outside the file";
        return false;
      }
      if (!check_pattern(p, offset, defined)) return false;
    }
    return true;
  }

  void check_orders(std::uint32_t order_list, std::uint8_t length) {
    const std::uint32_t at0 = order_list;
    if (length == 0) {
      if (first(reported_, kOrdersEmpty)) {
        // at0 - 1 is the order length byte. The return below matters: with no entries, b_[at0]
        // would already be the pattern table's first byte.
        warning(at0 - 1) << "order list is empty; nothing plays";
        warned();
      }
      return;
    }
    if (b_[at0] & kRadJumpMarker) {
      if (first(reported_, kOrderZeroJump)) {
        warning(at0) << "order entry 0 is a jump marker; it plays as an empty pattern";
        warned();
      }
    }
    for (std::uint32_t i = 0; i < length; ++i) {
      const std::uint8_t entry = b_[order_list + i];
      if (entry & kRadJumpMarker) {
        const std::uint8_t target = entry & 0x7F;
        // first() stands last because it marks the warning as reported; asked earlier, it would
        // use up the one report on a harmless jump. With length 10, entry 8Ah has target 10 and is
        // past the list.
        if (target >= length && first(reported_, kJumpPast)) {
          warning(order_list + i) << "order position " << i << " jumps to " << target
                                  << ", past the order list; playback goes on at position 0";
          warned();
        }
        // Tested apart from the target, so one marker can give both warnings.
        if (jump_cycles(order_list, length, static_cast<std::uint8_t>(i)) &&
            first(reported_, kJumpCycle)) {
          warning(order_list + i)
              << "order position " << i
              << " leads into a cycle of jump markers; playback goes on with order entry 0";
          warned();
        }
      } else if (entry >= kRadPatterns && first(reported_, kPatternAbove31)) {
        warning(order_list + i) << "order position " << i << " names pattern " << entry
                                << ", above 31; it plays as an empty pattern";
        warned();
      }
    }
  }

  // The chain of jumps that the sequencer follows from a position, with the same bounds.
  bool jump_cycles(std::uint32_t order_list, std::uint8_t length, std::uint8_t position) const {
    // Among N entries a chain that repeats no position makes at most N jumps, so a marker still
    // found after N jumps proves a cycle. With entries 05h, 82h, 81h, position 1 goes to 2, 1, 2
    // and the fourth test returns true.
    for (int jumps = 0; b_[order_list + position] & kRadJumpMarker; ++jumps) {
      if (jumps >= length) return true;
      position = b_[order_list + position] & 0x7F;
      // A target past the list goes on at position 0, so a chain can close into a cycle through
      // entry 0.
      if (position >= length) position = 0;
    }
    return false;
  }

  // The pattern's lines as the sequencer walks them (rad/module.h), with what it tolerates named.
  bool check_pattern(int p, std::uint32_t at, const bool (&defined)[32]) {
    const std::uint32_t bit = std::uint32_t{1} << p;
    // The length and the offset are below 65536: the length check came first.
    const RadModule module{b_, static_cast<std::uint16_t>(length_)};
    PatternWalk walk = pattern_walk(module, static_cast<std::uint16_t>(at));
    while (pattern_next_line(walk)) {
      for (;;) {
        // Kept before the read, which moves walk.at past the event; the warnings name where the
        // event starts.
        const std::uint32_t event_at = walk.at;
        PatternEvent event;
        // False at the end of a line and also for an event that runs past the end. In the second
        // case walk.end is set, so pattern_next_line returns false too and the outer loop stops.
        if (!pattern_next_event(walk, event)) break;
        check_event(p, walk.line, event_at, event, defined);
      }
    }
    switch (walk.end) {
      case PatternEnd::line_above_63:
        if (first(line_above_63_, bit)) {
          // walk.at still points at the unread header, and walk.line holds its number without bit
          // 7. The player tolerates this, so the check goes on with the next pattern.
          warning(walk.at) << "pattern " << p << ": line number " << walk.line
                           << " is above 63; it and the rest never play";
          warned();
        }
        return true;
      case PatternEnd::header_past_end:
        fail(RadFault::line_header_past_end, walk.at)
            << "pattern " << p << ": line header past the end";
        return false;
      case PatternEnd::event_past_end:
        fail(RadFault::event_past_end, walk.at)
            << "pattern " << p << " line " << walk.line << ": event runs past the end";
        return false;
      default:
        return true;
    }
  }

  void check_event(int p, std::uint8_t line, std::uint32_t at, const PatternEvent& event,
                   const bool (&defined)[32]) {
    const std::uint32_t bit = std::uint32_t{1} << p;
    // Bit 7 only marks the line's last event: 88h is channel 8 and passes, 89h is channel 9 and is
    // warned about.
    const std::uint8_t channel = event.channel & 0x7F;
    if (channel > 8 && first(channel_above_8_, bit)) {
      warning(at) << "pattern " << p << " line " << line << ": channel " << channel
                  << " is above 8; its events are skipped";
      warned();
    }
    const std::uint8_t note = event.note, effect = event.effect;
    // Five bits from two bytes: note 81h and effect 53h give 16 + 5 = 21. The result is at most
    // 31, so it can index `defined` and select a bit.
    const std::uint8_t instrument = (note >> 7) << 4 | effect >> 4;
    // Reported once per instrument in the whole module, not once per pattern, so the text names
    // only the first place that uses it.
    if (note != 0 && (effect & 0x0F) != 3 && instrument != 0 && !defined[instrument] &&
        first(undefined_instrument_, std::uint32_t{1} << instrument)) {
      warning(at) << "pattern " << p << " line " << line << ": instrument " << instrument
                  << " is not defined; it loads nothing";
      warned();
    }
    const std::uint8_t n = note & 0x0F;
    // Judges the low four bits of a note byte that is not 0, so 30h, an octave without a note, is
    // reported. Values 1 to 12 are notes and 15 is key off.
    if (note != 0 && (n == 13 || n == 14 || n == 0) && first(bad_note_, bit)) {
      warning(at) << "pattern " << p << " line " << line << ": note field " << n
                  << " starts no note";
      warned();
    }
  }

  // The kinds of warning reported once in all, as bits of reported_; and those reported once
  // for each pattern or instrument, by its number.
  static constexpr std::uint32_t kInstrumentAbove31 = 1, kOrdersEmpty = 2, kOrderZeroJump = 4,
                                 kJumpPast = 8, kJumpCycle = 16, kPatternAbove31 = 32;

  const std::uint8_t* b_;
  std::size_t length_;
  RadNote& fault_;
  RadWarnings& warnings_;
  RadFault kind_ = RadFault::none;
  RadNote note_{};
  std::uint32_t reported_ = 0;
  // undefined_instrument_ has a bit per instrument, the other three a bit per pattern; both
  // numbers stay below 32, so each fits one word.
  std::uint32_t line_above_63_ = 0, channel_above_8_ = 0, undefined_instrument_ = 0, bad_note_ = 0;
};

}  // namespace

RadFault rad_check_length(std::size_t length, RadNote& fault) {
  fault = {};
  // The limit itself is allowed: 65535 bytes pass, 65536 do not.
  if (length <= kRadMaxModuleBytes) return RadFault::none;
  fault.offset = kRadWholeFile;
  Text(fault.text, kRadNoteChars) << "too big for a module: " << static_cast<std::uint64_t>(length)
                                  << " bytes, at most " << std::uint32_t{kRadMaxModuleBytes};
  return RadFault::too_long;
}

RadFault rad_check_file(const std::uint8_t* bytes, std::size_t length, RadNote& fault,
                        RadWarnings& warnings) {
  // A new Checker for each call starts with no warning marked, so each file gets its own first
  // reports.
  return Checker(bytes, length, fault, warnings).run();
}

void rad_note_line(const RadNote& note, char (&line)[kRadNoteLineChars + 1]) {
  // Such a note would otherwise print the marker value as an offset. Others become, for example,
  // "bad version 11h (not 10h) at offset 16 (0010h)".
  if (note.offset == kRadWholeFile) {
    Text(line, kRadNoteLineChars) << note.text;
    return;
  }
  (Text(line, kRadNoteLineChars) << note.text << " at offset " << note.offset << " (")
          .hex(note.offset, 4)
      << ")";
}
