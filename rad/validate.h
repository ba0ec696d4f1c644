// Validation of a module that comes from outside the program (a file): a pure function over
// its bytes. A fault rejects the module; a warning names something the player tolerates and
// plays in its own way (see the sequencer's bounds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

struct RadFinding {
  std::uint32_t offset;
  std::string text;
};

struct RadValidation {
  RadFault fault = RadFault::none;
  RadFinding fault_at;  // when fault is not none: where and what
  std::vector<RadFinding> warnings;
  bool ok() const { return fault == RadFault::none; }
};

// The most bytes a module can hold: its offsets are 16-bit.
inline constexpr std::size_t kRadMaxModuleBytes = 0xFFFF;

RadValidation rad_validate(const std::uint8_t* bytes, std::size_t length);

// The fault of a file too long to be a module, which its size alone shows: a file's size can be
// checked before the file is read. ok() for a size a module may have.
RadValidation rad_validate_length(std::size_t length);

// "offset 1234 (04D2h)"-style one-line text of a finding: "TEXT at offset N".
std::string rad_finding_line(const RadFinding& finding);
