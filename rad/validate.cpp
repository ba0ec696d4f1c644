// The findings of rad/check_file.h as strings and lists.
#include "rad/validate.h"

namespace {

// Copies each reported note's text into a std::string, in the order reported, so the findings
// outlive the notes.
class Collected : public RadWarnings {
 public:
  explicit Collected(std::vector<RadFinding>& out) : out_(out) {}
  void warning(const RadNote& note) override { out_.push_back({note.offset, note.text}); }

 private:
  // Refers to the caller's list, which must outlive this object; rad_validate declares its result
  // first for that reason.
  std::vector<RadFinding>& out_;
};

}  // namespace

RadValidation rad_validate(const std::uint8_t* bytes, std::size_t length) {
  RadValidation v;
  Collected warnings(v.warnings);
  RadNote fault;
  v.fault = rad_check_file(bytes, length, fault, warnings);
  if (!v.ok()) v.fault_at = {fault.offset, fault.text};
  return v;
}

RadValidation rad_validate_length(std::size_t length) {
  RadValidation v;
  RadNote fault;
  v.fault = rad_check_length(length, fault);
  if (!v.ok()) v.fault_at = {fault.offset, fault.text};
  return v;
}

RadValidation rad_validate_more_than(std::size_t read_bytes) {
  RadValidation v;
  v.fault = RadFault::too_long;
  // The exact length is unknown here, so the text gives only the bytes read so far.
  v.fault_at = {kRadWholeFile,
                "too big for a module: more than " + std::to_string(read_bytes) + " bytes"};
  return v;
}

std::string rad_finding_line(const RadFinding& finding) {
  RadNote note{finding.offset, {}};
  // copy cuts text beyond kRadNoteChars and adds no terminating zero; after a shorter text the
  // zeros from {} above end it.
  finding.text.copy(note.text, kRadNoteChars);
  char line[kRadNoteLineChars + 1];
  rad_note_line(note, line);
  return line;
}
