// Validation of a module that comes from outside the program (a file), with the findings as
// strings and lists: rad/check_file.h's checks for the host's tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rad/check_file.h"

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

RadValidation rad_validate(const std::uint8_t* bytes, std::size_t length);

// The fault of a file too long to be a module, which its size alone shows: a file's size can be
// checked before the file is read. ok() for a size a module may have.
RadValidation rad_validate_length(std::size_t length);
// The same fault for a file read from a pipe or a device whose reading stopped after
// `read_bytes` (at least the most a module may have), with more to come.
RadValidation rad_validate_more_than(std::size_t read_bytes);

// "offset 1234 (04D2h)"-style one-line text of a finding: "TEXT at offset N".
std::string rad_finding_line(const RadFinding& finding);
