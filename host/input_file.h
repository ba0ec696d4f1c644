// Every file that a host or a tool reads goes through InputFile: a module, a capture, an advert
// file and the tune it names, standard input given as "-".
//
// A name is opened without waiting (a FIFO that no one writes yet opens at once), and read as
// it comes, each wait for more (a FIFO's writer, a slow pipe, a terminal) a poll that a signal
// ends at once (host/signals.h), so that a signal ends the run whatever it is waiting on. A
// regular file is noted as an input of the run as it is opened (host/output_file.h): no output
// of the run may then replace it. Errors are the system's reasons ("Is a directory").
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace host {

class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens a name ("-": standard input, which stays open) for reading, and notes it as an input
  // of the run, `what` naming it in messages ("the module"); false with error() otherwise.
  bool open(const std::string& path, const std::string& what);
  // The size of a regular file, before it is read; empty for a pipe, a FIFO or a device.
  std::optional<std::uint64_t> regular_size() const { return size_; }

  // Reads to the end, or to max_bytes when there is more (more() then says so), or as far as
  // `enough` says, asked after each read; false with error() or signal() otherwise.
  bool read(std::vector<std::uint8_t>& bytes, std::size_t max_bytes,
            const std::function<bool(const std::vector<std::uint8_t>&)>& enough = {});
  bool more() const { return more_; }

  // The system's reason that the file could not be opened or read; empty when it could.
  const std::string& error() const { return error_; }
  // The signal that ended a wait for the file, 0 when none did.
  int signal() const { return signal_; }

 private:
  int fd_ = -1;
  bool owned_ = false;
  bool more_ = false;
  int signal_ = 0;
  std::optional<std::uint64_t> size_;
  std::string error_;
};

// Reads a RAD module whole. One longer than a module may be is refused by its size when it is a
// regular file (the validator's line, with that size), else as soon as the reading passes it
// ("file is more than 65535 bytes"). False with `fault` set to that line, or with the file's
// error() or signal().
bool read_module(InputFile& file, std::vector<std::uint8_t>& bytes, std::string& fault);

}  // namespace host
