/*
 * Reads a descriptor in chunks, each after a poll that a signal can end, up to the caller's byte
 * limit. open comes first and records a regular file's size, which read uses to reserve memory and
 * read_module to refuse an overlong module unread. On false, the reason is in error(), signal() or
 * read_module's fault.
 */
#include "host/input_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "host/output_file.h"
#include "host/signals.h"
#include "rad/validate.h"

namespace host {

InputFile::~InputFile() {
  if (owned_) ::close(fd_);
}

bool InputFile::open(const std::string& path, const std::string& what) {
  if (path == "-") {
    fd_ = STDIN_FILENO;
    owned_ = false;
  } else {
    // Not to block: a FIFO opens at once, and its writer is waited for in read's poll.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      error_ = std::strerror(errno);
      return false;
    }
    owned_ = true;
  }
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<std::uint64_t>(st.st_size);
  note_input(path == "-" ? "standard input" : what, path, fd_);
  return true;
}

bool InputFile::read(std::vector<std::uint8_t>& bytes, std::size_t max_bytes,
                     const std::function<bool(const std::vector<std::uint8_t>&)>& enough) {
  // bytes is not cleared, so what it already holds counts towards max_bytes.
  more_ = false;
  if (size_ && *size_ <= max_bytes) bytes.reserve(static_cast<std::size_t>(*size_) + 1);
  std::uint8_t chunk[65536];
  // One byte more than asked for tells that there is more.
  while (bytes.size() <= max_bytes) {
    if (!wait_for_file(fd_, POLLIN)) {
      signal_ = SignalWatch::first();
      return false;
    }
    // With max_bytes 65535, an empty buffer asks for 65536 bytes; one holding 65535 asks for 1,
    // which tells an exact fit from an overlong file.
    const std::size_t want = std::min(sizeof chunk, max_bytes + 1 - bytes.size());
    const ssize_t n = ::read(fd_, chunk, want);
    // A non-blocking descriptor can have nothing despite the poll, so it is waited for again.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      error_ = std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
    if (enough && enough(bytes)) break;
  }
  if (bytes.size() > max_bytes) {
    bytes.resize(max_bytes);
    more_ = true;
  }
  return true;
}

bool read_module(InputFile& file, std::vector<std::uint8_t>& bytes, std::string& fault) {
  if (const std::optional<std::uint64_t> size = file.regular_size()) {
    // Clamped, since a 32-bit size_t would wrap 4 GiB + 10 to 10.
    const RadValidation v = rad_validate_length(static_cast<std::size_t>(
        std::min<std::uint64_t>(*size, std::numeric_limits<std::size_t>::max())));
    if (!v.ok()) {
      fault = rad_finding_line(v.fault_at);
      return false;
    }
  }
  if (!file.read(bytes, kRadMaxModuleBytes)) return false;
  // Pipes, with no size to check beforehand, are refused here.
  if (file.more()) {
    fault = rad_finding_line(rad_validate_more_than(kRadMaxModuleBytes).fault_at);
    return false;
  }
  return true;
}

}  // namespace host
