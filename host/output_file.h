// Every file that a host or a tool writes goes through OutputFile, so that a run leaves, under
// each name it was given, either a whole file or the file that was there before.
//
// A name that leads to a regular file (or to nothing yet) is written under a temporary name in
// the same folder, "NAME.XXXXXX", which takes the file's name only on commit(); discard(), or
// the destructor of a file that was not committed, removes it. A name that leads to a device or
// a pipe (a terminal, /dev/null, /dev/stdout) is written in place: there is nothing to keep.
//
// Writes are buffered and handed to the system as the buffer fills, so that a full disk or a
// closed pipe is noticed when it happens: the file fails, keeps the first error and takes no
// more writes. Errors read "cannot write NAME: reason", NAME as the user gave it. A device or a
// pipe that cannot take more yet is waited for in a poll that a signal ends (host/signals.h):
// the file then fails as stopped(), which is the signal's doing, not the file's.
//
// The files a run reads are noted beside its outputs (note_input; host/input_file.h does it for
// every input it opens): an output whose name leads to one of them is refused, by
// find_shared_output before anything is opened, and by OutputFile::open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace host {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file (or opens the device): false, with error(), when the folder
  // cannot be written, the name is a folder, or an existing file of that name is read-only.
  bool open(const std::string& path);
  // Writes to a descriptor that is already open (an opened FILE's), in place; it stays open.
  void adopt(int fd, const std::string& name);

  bool write(const void* data, std::size_t bytes);
  // Writes over bytes already written (a header filled in at the end); needs seekable().
  bool write_at(std::uint64_t offset, const void* data, std::size_t bytes);
  // Reads back what was written; a device in place may give fewer bytes.
  bool read_at(std::uint64_t offset, void* data, std::size_t bytes);
  // Records a failure of the caller's own (a format's limit), if the file has none yet.
  bool fail(const std::string& reason);

  // Flushes and closes: the file is complete but keeps its temporary name.
  bool close();
  // Closes our descriptor and gives the path that another writer (a library that opens files
  // by name) is to write to: the temporary file, or the device.
  std::string hand_over();
  // Gives the file its name; a file written in place just closes.
  bool commit();
  // Closes and removes the temporary file; an existing file of the name is left as it was.
  void discard();

  bool is_open() const { return state_ == State::open || state_ == State::handed_over; }
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // A signal ended a wait for the device or the pipe (a FIFO's reader, room in a pipe).
  bool stopped() const { return stopped_; }
  const std::string& path() const { return path_; }
  bool in_place() const { return in_place_; }
  bool seekable() const { return seekable_; }
  bool is_regular_file() const { return !in_place_; }
  std::uint64_t size() const { return size_; }  // bytes written so far

 private:
  enum class State { closed, open, handed_over, committed };
  bool flush();
  bool fail_errno(int error_number);
  bool write_all(const std::uint8_t* data, std::size_t bytes, int& error_number);
  bool open_fifo(const std::string& path);

  State state_ = State::closed;
  int fd_ = -1;
  bool owned_ = true;
  bool in_place_ = false;
  bool seekable_ = false;
  bool stream_ = false;  // a pipe, a FIFO, a terminal: waited for before each write
  bool stopped_ = false;
  std::string path_;    // as given, for messages
  std::string target_;  // the file that the name leads to (links followed)
  std::string temp_;    // the temporary file, while it exists
  std::vector<std::uint8_t> buffer_;
  std::uint64_t size_ = 0;
  std::string error_;
};

// The files of one run: each opened before the run starts, all given their names together when
// the run ended well, all removed when it did not.
class Outputs {
 public:
  // A file of the run, not yet opened. The reference stays valid while the set lives.
  OutputFile& add() { return files_.emplace_back(); }
  // The first failure of any file, empty while there is none.
  std::string error() const;
  bool ok() const;
  // Whether a signal stopped a file's wait (its failure is then the signal's).
  bool stopped() const;
  // Commits every file; the first error, or empty.
  std::string commit();
  void discard();

 private:
  std::deque<OutputFile> files_;
};

// What a name given for an output is, for finding two outputs of one file before anything is
// written: --OPTION and the name, or a --png pattern, whose %d stands for any frame number.
struct OutputName {
  std::string option;
  std::string path;
  bool pattern = false;
};

// "OPTION and OPTION name the same file: NAME" for the first two that do (links followed,
// folders resolved, a pattern matched against the names), or "WHAT and OPTION name the same
// file: NAME" for the first that leads to a file the run reads; else empty. /dev/null takes any
// number.
std::string find_shared_output(const std::vector<OutputName>& names);

// Notes the file open at `fd`, of that name, as an input of the run, `what` saying what it is in
// messages ("the module", "standard input"). Only a regular file is noted: a pipe or a device
// is not replaced by writing.
void note_input(const std::string& what, const std::string& name, int fd);
// What the run reads at that name ("the advert file"), or empty when it reads nothing there.
std::string input_at(const std::string& path);
// Forgets the inputs noted (a test's runs, one after another in one process).
void forget_inputs();

// Whether a name is the file that a descriptor has open (standard output, for example).
bool names_open_file(const std::string& path, int fd);

}  // namespace host
