#include "host/output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "host/signals.h"
#include "host/test_setting.h"

namespace host {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBufferBytes = 64 * 1024;

// A small disk, for the tests' builds: with the test setting BBSADS_TEST_DISK_BYTES, the regular
// files of the process may hold that many bytes together, and a write past them fails as on a
// full disk. In the programs (never set) there is no limit.
std::optional<std::uint64_t>& disk_bytes_left() {
  static std::optional<std::uint64_t> left = []() -> std::optional<std::uint64_t> {
    const char* text = test_setting("BBSADS_TEST_DISK_BYTES");
    if (text == nullptr || *text == 0) return std::nullopt;
    return std::strtoull(text, nullptr, 10);
  }();
  return left;
}

mode_t new_file_mode() {
  static const mode_t mode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// A name made absolute and without "." and "..", as written (no links followed).
std::string absolute_name(const std::string& path) {
  std::error_code error;  // no current folder: the name as it is
  const fs::path p = fs::absolute(path, error);
  return (error ? fs::path(path) : p).lexically_normal().string();
}

// The system's own files: a name there is a device or a process's descriptor (/dev/stdout,
// /proc/self/fd/1), never a place for a temporary file.
bool in_system_folder(const std::string& path) {
  const std::string normal = absolute_name(path);
  return normal.rfind("/dev/", 0) == 0 || normal.rfind("/proc/", 0) == 0;
}

// The file that a name leads to, links followed: the whole path when it exists, else its folder
// resolved and the last name added.
std::string resolved(const std::string& path) {
  std::error_code error;
  const fs::path p = fs::weakly_canonical(absolute_name(path), error);
  return error ? absolute_name(path) : p.string();
}

// Writes all the bytes at `offset` (a file's own place, never a stream); false with the
// system's error otherwise.
bool write_all_at(int fd, const std::uint8_t* data, std::size_t bytes, std::uint64_t offset,
                  int& error_number) {
  while (bytes > 0) {
    const ssize_t n = ::pwrite(fd, data, bytes, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      error_number = errno;
      return false;
    }
    data += n;
    bytes -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

// How long a FIFO's writer waits between tries for its reader to come.
constexpr int kFifoReaderPollMs = 10;

}  // namespace

bool OutputFile::fail_errno(int error_number) {
  if (error_number == EINTR && stopped_)
    return fail(std::string("stopped by ") + signal_name(SignalWatch::first()));
  return fail(std::strerror(error_number));
}

// Writes all the bytes at the descriptor's position. A stream is first waited for until it can
// take some, in a poll that a signal ends (the file is then stopped()): a write that then waits
// for more room has written some, so a signal ends it with what it wrote, as it ends a write to
// a stream opened not to block at once.
bool OutputFile::write_all(const std::uint8_t* data, std::size_t bytes, int& error_number) {
  while (bytes > 0) {
    if (stream_ && !wait_for_file(fd_, POLLOUT)) {
      stopped_ = true;
      error_number = EINTR;
      return false;
    }
    const ssize_t n = ::write(fd_, data, bytes);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      error_number = errno;
      return false;
    }
    data += n;
    bytes -= static_cast<std::size_t>(n);
  }
  return true;
}

// A FIFO is opened for writing once a reader has it open: until then, tried again and again in
// a wait that a signal ends.
bool OutputFile::open_fifo(const std::string& path) {
  for (;;) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ >= 0 || errno != ENXIO) break;
    if (!wait_ms(kFifoReaderPollMs)) {
      stopped_ = true;
      return fail_errno(EINTR);
    }
  }
  return fd_ >= 0 || fail_errno(errno);
}

bool OutputFile::fail(const std::string& reason) {
  if (error_.empty()) error_ = "cannot write " + path_ + ": " + reason;
  return false;
}

bool OutputFile::open(const std::string& path) {
  discard();
  path_ = path;
  error_.clear();
  size_ = 0;
  owned_ = true;
  stopped_ = false;
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return fail_errno(EISDIR);
  if (const std::string input = exists ? input_at(path) : ""; !input.empty())
    return fail("it is " + input + ", which this run reads");
  in_place_ = (exists && !S_ISREG(st.st_mode)) || in_system_folder(path);
  if (in_place_ && exists && S_ISFIFO(st.st_mode)) {
    if (!open_fifo(path)) return false;
    seekable_ = false;
  } else if (in_place_) {
    // A name of the file that standard output or standard error was sent to (/dev/stdout after
    // `>>` or `>`) is written through that descriptor, as the shell set it up: opened anew it
    // would be truncated, and what was in it before an `>>` lost.
    int standard = -1;
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO})
      if (standard < 0 && exists && S_ISREG(st.st_mode) && names_open_file(path, fd)) standard = fd;
    // A device or a pipe of its own is opened not to block, so that a write that would wait is
    // a poll instead.
    fd_ = standard >= 0
              ? ::fcntl(standard, F_DUPFD_CLOEXEC, 0)
              : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd_ < 0) return fail_errno(errno);
    // A file opened to append takes every write at its end, so no header is filled in later.
    const int flags = ::fcntl(fd_, F_GETFL);
    seekable_ = ::lseek(fd_, 0, SEEK_CUR) != -1 && flags != -1 && (flags & O_APPEND) == 0;
  } else {
    // An existing file that may not be written is not replaced, as it would not be overwritten.
    if (exists && ::access(path.c_str(), W_OK) != 0) return fail_errno(errno);
    target_ = resolved(path);
    std::string name = target_ + ".XXXXXX";
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) return fail_errno(errno);
    temp_ = name;
    // The permissions an existing file has, or those a new one gets.
    ::fchmod(fd_, exists ? (st.st_mode & 07777) : new_file_mode());
    seekable_ = true;
  }
  struct stat opened {};
  stream_ = in_place_ && ::fstat(fd_, &opened) == 0 && !S_ISREG(opened.st_mode);
  buffer_.reserve(kBufferBytes);
  state_ = State::open;
  return true;
}

void OutputFile::adopt(int fd, const std::string& name) {
  discard();
  path_ = name;
  error_.clear();
  size_ = 0;
  fd_ = fd;
  owned_ = false;
  in_place_ = true;
  stopped_ = false;
  seekable_ = ::lseek(fd_, 0, SEEK_CUR) != -1;
  struct stat st {};
  stream_ = ::fstat(fd_, &st) == 0 && !S_ISREG(st.st_mode);
  buffer_.reserve(kBufferBytes);
  state_ = State::open;
}

bool OutputFile::flush() {
  if (buffer_.empty() || !ok()) return ok();
  const std::size_t bytes = buffer_.size();
  std::size_t room = bytes;
  if (std::optional<std::uint64_t>& disk = disk_bytes_left(); disk && !in_place_) {
    room = static_cast<std::size_t>(std::min<std::uint64_t>(*disk, bytes));
    *disk -= room;
  }
  int error_number = 0;
  const bool written = write_all(buffer_.data(), room, error_number);
  buffer_.clear();
  if (!written) return fail_errno(error_number);
  if (room < bytes) return fail_errno(ENOSPC);
  return true;
}

bool OutputFile::write(const void* data, std::size_t bytes) {
  if (state_ != State::open || !ok()) return false;
  const auto* p = static_cast<const std::uint8_t*>(data);
  size_ += bytes;
  while (bytes > 0) {
    const std::size_t n = std::min(bytes, kBufferBytes - buffer_.size());
    buffer_.insert(buffer_.end(), p, p + n);
    p += n;
    bytes -= n;
    if (buffer_.size() == kBufferBytes && !flush()) return false;
  }
  return true;
}

bool OutputFile::write_at(std::uint64_t offset, const void* data, std::size_t bytes) {
  if (state_ != State::open || !flush()) return false;
  if (!seekable_) return fail("cannot go back in a stream to fill in its header");
  int error_number = 0;
  if (!write_all_at(fd_, static_cast<const std::uint8_t*>(data), bytes, offset, error_number))
    return fail_errno(error_number);
  size_ = std::max<std::uint64_t>(size_, offset + bytes);
  return true;
}

bool OutputFile::read_at(std::uint64_t offset, void* data, std::size_t bytes) {
  if (state_ != State::open || !flush()) return false;
  auto* p = static_cast<std::uint8_t*>(data);
  while (bytes > 0) {
    const ssize_t n = ::pread(fd_, p, bytes, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::string("cannot read it back: ") + std::strerror(errno));
    if (n == 0) {
      std::memset(p, 0, bytes);  // a device gives nothing back
      return true;
    }
    p += n;
    bytes -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool OutputFile::close() {
  if (state_ != State::open) return ok();
  flush();
  buffer_.clear();
  buffer_.shrink_to_fit();
  if (owned_ && ::close(fd_) != 0) fail_errno(errno);
  fd_ = -1;
  state_ = State::closed;
  return ok();
}

std::string OutputFile::hand_over() {
  if (state_ != State::open) return {};
  if (owned_) ::close(fd_);
  fd_ = -1;
  state_ = State::handed_over;
  return in_place_ ? path_ : temp_;
}

bool OutputFile::commit() {
  if (state_ == State::committed) return ok();
  close();
  if (!ok()) return false;
  if (!temp_.empty()) {
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) return fail_errno(errno);
    temp_.clear();
  }
  state_ = State::committed;
  return true;
}

void OutputFile::discard() {
  if (state_ == State::open && owned_) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  if (state_ != State::committed) state_ = State::closed;
}

// --- The files of a run ---------------------------------------------------------------------

std::string Outputs::error() const {
  for (const OutputFile& f : files_)
    if (!f.ok()) return f.error();
  return {};
}

bool Outputs::ok() const {
  return std::all_of(files_.begin(), files_.end(), [](const OutputFile& f) { return f.ok(); });
}

bool Outputs::stopped() const {
  return std::any_of(files_.begin(), files_.end(), [](const OutputFile& f) { return f.stopped(); });
}

std::string Outputs::commit() {
  for (OutputFile& f : files_) {
    if (!f.commit()) return f.error();
  }
  return {};
}

void Outputs::discard() {
  for (OutputFile& f : files_) f.discard();
}

// --- Names of one file ----------------------------------------------------------------------

namespace {

struct FileKey {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;  // resolved
  bool null_device = false;
};

FileKey key_of(const std::string& path) {
  FileKey k;
  k.path = resolved(path);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    k.exists = true;
    k.device = st.st_dev;
    k.inode = st.st_ino;
    struct stat null {};
    k.null_device =
        S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 && st.st_rdev == null.st_rdev;
  }
  return k;
}

bool same_file(const FileKey& a, const FileKey& b) {
  if (a.null_device || b.null_device) return false;
  if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
  return a.path == b.path;
}

// A --png pattern: the text before and after its %d (%% read as %), or the whole name when it
// has none. Its folder is resolved when the %d is in the last name.
struct Pattern {
  bool numbered = false;
  std::string before, after;
};

Pattern pattern_of(const std::string& pattern) {
  std::string name;  // the pattern as a name, %% read as %
  std::size_t number_at = std::string::npos;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'd') {
      number_at = name.size();
      ++i;
    } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
      name += '%';
      ++i;
    } else {
      name += pattern[i];
    }
  }
  Pattern p;
  if (number_at == std::string::npos) {
    p.before = name;
    return p;
  }
  p.numbered = true;
  p.after = name.substr(number_at);
  const std::size_t slash = name.rfind('/', number_at);
  if (name.find('/', number_at) == std::string::npos) {
    // The %d is in the last name: its folder is resolved as the other names' folders are.
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : name.substr(0, slash);
    std::string base = resolved(folder);
    if (base.empty() || base.back() != '/') base += '/';
    p.before = base + name.substr(slash == std::string::npos ? 0 : slash + 1,
                                  number_at - (slash == std::string::npos ? 0 : slash + 1));
  } else {
    // The %d names folders: compared as written.
    p.before = absolute_name(name.substr(0, number_at));
  }
  return p;
}

bool pattern_names(const Pattern& p, const std::string& resolved_path) {
  const std::string& s = resolved_path;
  if (s.size() <= p.before.size() + p.after.size()) return false;
  if (s.compare(0, p.before.size(), p.before) != 0) return false;
  if (s.compare(s.size() - p.after.size(), p.after.size(), p.after) != 0) return false;
  const std::string number = s.substr(p.before.size(), s.size() - p.before.size() - p.after.size());
  return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The inputs noted: each regular file with what names it.
struct Input {
  std::string what, name;
  FileKey key;
};
std::vector<Input>& inputs() {
  static std::vector<Input> noted;
  return noted;
}

}  // namespace

void note_input(const std::string& what, const std::string& name, int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  FileKey k;
  k.exists = true;
  k.device = st.st_dev;
  k.inode = st.st_ino;
  // Its name, for matching a --png pattern: where the descriptor leads.
  std::error_code error;
  const fs::path target = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  k.path = error ? std::string() : target.string();
  inputs().push_back({what, name, k});
}

std::string input_at(const std::string& path) {
  const FileKey k = key_of(path);
  if (!k.exists) return {};
  for (const Input& input : inputs())
    if (same_file(k, input.key)) return input.what;
  return {};
}

void forget_inputs() { inputs().clear(); }

std::string find_shared_output(const std::vector<OutputName>& names) {
  std::vector<FileKey> keys;
  std::vector<Pattern> patterns;
  for (const OutputName& n : names) {
    const Pattern p = n.pattern ? pattern_of(n.path) : Pattern{};
    patterns.push_back(p);
    keys.push_back(key_of(n.pattern && !p.numbered ? p.before : n.path));
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      const bool numbered_i = names[i].pattern && patterns[i].numbered;
      const bool numbered_j = names[j].pattern && patterns[j].numbered;
      bool shared = false;
      if (numbered_i && !numbered_j) {
        shared = pattern_names(patterns[i], keys[j].path);
      } else if (numbered_j && !numbered_i) {
        shared = pattern_names(patterns[j], keys[i].path);
      } else if (!numbered_i && !numbered_j) {
        shared = same_file(keys[i], keys[j]);
      }
      if (shared) {
        const std::string& named = numbered_i ? names[j].path : names[i].path;
        return names[j].option + " and " + names[i].option + " name the same file: " + named;
      }
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (const Input& input : inputs()) {
      const bool shared =
          names[i].pattern && patterns[i].numbered
              ? !input.key.path.empty() && pattern_names(patterns[i], input.key.path)
              : same_file(keys[i], input.key);
      if (shared)
        return input.what + " and " + names[i].option +
               " name the same file: " + (names[i].pattern ? input.name : names[i].path);
    }
  }
  return {};
}

bool names_open_file(const std::string& path, int fd) {
  struct stat a {
  }, b{};
  return ::stat(path.c_str(), &a) == 0 && ::fstat(fd, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace host
