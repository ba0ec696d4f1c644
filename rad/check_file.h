// The checks of a module that comes from outside the program (a file): a pure function over
// its bytes, made of plain C++ that builds for DOS too, so that RADPLAY.COM and radplay report
// the same faults in the same words. A fault rejects the module; a warning names something the
// player tolerates and plays in its own way (see the sequencer's bounds). rad/validate.h gives
// the findings as strings and lists.
#pragma once

#include <cstddef>
#include <cstdint>

enum class RadFault : std::uint8_t {
  none,
  too_long,              // more than 65535 bytes: offsets are 16-bit
  short_header,          // shorter than signature, version and flags
  bad_signature,         // first four bytes are not "RAD "
  bad_version,           // version byte is not 10h
  description_past_end,  // no 0 byte ends the description
  instrument_list_past_end,
  order_list_past_end,
  pattern_table_past_end,
  pattern_offset_outside,  // a pattern table entry points at or past the end
  line_header_past_end,
  event_past_end,
};

// The most bytes a module can hold: its offsets are 16-bit.
inline constexpr std::size_t kRadMaxModuleBytes = 0xFFFF;

// One finding: the offset it names and its text.
inline constexpr int kRadNoteChars = 111;
// The offset of a finding about the whole file (its length), which names no place in it.
inline constexpr std::uint32_t kRadWholeFile = 0xFFFFFFFF;
struct RadNote {
  std::uint32_t offset;
  char text[kRadNoteChars + 1];  // NUL-terminated
};

// Where the checks report their warnings: each kind once, at its first occurrence, in the order
// found.
class RadWarnings {
 public:
  virtual void warning(const RadNote& note) { (void)note; }

 protected:
  ~RadWarnings() = default;
};

// Checks the module; the fault, with its note in `fault` (RadFault::none: it may play).
RadFault rad_check_file(const std::uint8_t* bytes, std::size_t length, RadNote& fault,
                        RadWarnings& warnings);

// The fault of a file too long to be a module, which its size alone shows (the first check of
// rad_check_file): a file's size can be checked before the file is read. RadFault::none for a
// size a module may have.
RadFault rad_check_length(std::size_t length, RadNote& fault);

// A finding as one line: "TEXT at offset N (XXXXh)", or the text alone for one about the whole
// file; NUL-terminated.
inline constexpr int kRadNoteLineChars = kRadNoteChars + 32;
void rad_note_line(const RadNote& note, char (&line)[kRadNoteLineChars + 1]);
