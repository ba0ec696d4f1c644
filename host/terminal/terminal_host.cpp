// The terminal host. The program runs inside pc::run on this thread, paced to the wall clock;
// each refresh that the byte budget allows is mapped to cells, and the cells that changed are
// handed to a writer thread, so that a slow link shows fewer pictures and never slows the
// program. Keys are read from standard input while the pacing waits.
//
// The budget is kept in emulated time: a picture of N bytes lets the next one come N / rate
// seconds later, so that the pictures sent are the same on every run wherever the link keeps up;
// where it does not, a refresh that finds the writer still busy is passed over.
#include "host/terminal/terminal_host.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/pacer.h"
#include "host/raw_terminal.h"
#include "host/signals.h"
#include "host/sound_device.h"
#include "host/sound_pacing.h"
#include "host/terminal/cells.h"
#include "host/terminal/keys.h"
#include "host/terminal/painter.h"
#include "host/text_ansi.h"
#include "pc/pc.h"

namespace host {
namespace {

using terminal::Colors;
using terminal::Layout;

constexpr int kIn = STDIN_FILENO;
constexpr int kOut = STDOUT_FILENO;
constexpr int kExitWriteFailed = 1;
constexpr int kExitHangUp = exit_code_of_signal(SIGHUP);
constexpr int kDefaultColumns = 80, kDefaultRows = 25;
constexpr int kLargestSide = 1000;

// Pacing to the wall clock as the window does: wait once 2 ms ahead, until 0.5 ms ahead.
constexpr PaceSettings kTerminalPace{.wait_ahead_ms = 2.0, .resume_ahead_ms = 0.5};

// A picture between these is shown at once by terminals that know the synchronised update mode
// (the others ignore it), so that none shows half of one.
constexpr std::string_view kBeginUpdate = "\x1b[?2026h";
constexpr std::string_view kEndUpdate = "\x1b[?2026l";

double clock_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Writes all of it, through interruptions; the error number of a failed write, else 0.
int write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// --- Putting the terminal back ----------------------------------------------------------------
// What the terminal was, kept where the handler of a fatal signal reaches it too: that handler
// puts it back, then lets the signal end the process as it would have.

struct SavedTerminal {
  std::string_view restore;   // the bytes that undo the start's
  bool cancel_first = false;  // CAN ends a sequence a crash may have cut short
};
SavedTerminal saved;
std::atomic<bool> armed{false};

void put_back_terminal() {
  if (!armed.exchange(false)) return;
  RawTerminal::restore();
  write_all(kOut, saved.restore.data(), saved.restore.size());
}

constexpr int kFatalSignals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV};
struct sigaction saved_fatal[std::size(kFatalSignals)];

extern "C" void on_fatal_signal(int signal_number) {
  if (armed && saved.cancel_first) write_all(kOut, "\x18", 1);
  put_back_terminal();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// The terminal's modes for the run: standard input raw (every key comes as it is typed, Ctrl-C
// too, nothing echoed), the cursor hidden, the picture on the alternate screen (a board's
// terminal has none: its screen is cleared). The destructor, or a fatal signal, puts them back.
class TerminalModes {
 public:
  explicit TerminalModes(bool cp437) : cp437_(cp437) {}
  ~TerminalModes() { leave(); }
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;

  // The error number of a failed write of the start's bytes, else 0.
  int enter() {
    saved.restore = cp437_ ? "\x1b[0m\x1b[2J\x1b[H\x1b[?25h" : "\x1b[0m\x1b[?25h\x1b[?1049l";
    saved.cancel_first = !cp437_;
    input_is_terminal_ = raw_.enable(RawTerminal::CtrlC::key);
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
      sigaction(kFatalSignals[i], &action, &saved_fatal[i]);
    armed = true;
    entered_ = true;
    const std::string_view start =
        cp437_ ? "\x1b[0m\x1b[2J\x1b[?25l" : "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
    return write_all(kOut, start.data(), start.size());
  }

  void leave() {
    if (!entered_) return;
    entered_ = false;
    put_back_terminal();
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
      sigaction(kFatalSignals[i], &saved_fatal[i], nullptr);
  }

  bool input_is_terminal() const { return input_is_terminal_; }

 private:
  bool cp437_;
  RawTerminal raw_;
  bool input_is_terminal_ = false;
  bool entered_ = false;
};

// --- The writer thread ------------------------------------------------------------------------

class Writer {
 public:
  Writer() : thread_([this] { loop(); }) {}
  ~Writer() { finish(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  bool busy() {
    std::lock_guard lock(mutex_);
    return writing_ || !pending_.empty();
  }
  // Takes the bytes (leaving `bytes` with an empty buffer); the writer must not be busy.
  void send(std::string& bytes) {
    {
      std::lock_guard lock(mutex_);
      pending_.swap(bytes);
    }
    wake_.notify_one();
  }
  // Writes what is pending, then ends the thread.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  // The error number of the first failed write, 0 while none failed.
  int error() const { return error_.load(); }

 private:
  void loop() {
    std::string buffer;
    while (true) {
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
        if (pending_.empty()) return;
        buffer.swap(pending_);
        writing_ = true;
      }
      if (error_ == 0) {
        if (const int e = write_all(kOut, buffer.data(), buffer.size()); e != 0) error_ = e;
      }
      buffer.clear();
      std::lock_guard lock(mutex_);
      writing_ = false;
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::string pending_;
  bool writing_ = false;
  bool stopping_ = false;
  std::atomic<int> error_{0};
  std::thread thread_;
};

// --- The PC's side ----------------------------------------------------------------------------

struct Stats {
  std::uint64_t refreshes = 0, pictures = 0, bytes = 0, passed_over = 0;
};

// The terminal's size in cells as it says, or 80x25 where it cannot be asked.
void terminal_size(int& columns, int& rows) {
  winsize size{};
  for (const int fd : {kOut, kIn}) {
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      columns = std::min<int>(size.ws_col, kLargestSide);
      rows = std::min<int>(size.ws_row, kLargestSide);
      return;
    }
  }
  columns = kDefaultColumns;
  rows = kDefaultRows;
}

class TerminalHost : public pc::Host {
 public:
  TerminalHost(const Options& o, Colors colors, bool input_is_terminal, Writer& writer,
               SoundDevice& sound)
      : options_(o),
        colors_(colors),
        input_is_terminal_(input_is_terminal),
        output_is_terminal_(isatty(kOut) != 0),
        writer_(writer),
        sound_(sound),
        painter_(colors) {
    key_times_ = o.key_at_seconds;
    std::sort(key_times_.begin(), key_times_.end());
  }

  void on_tick(pc::Time now) override {
    take_stops();
    while (next_key_ < key_times_.size() && pc::time_to_seconds(now) >= key_times_[next_key_]) {
      pc::push_key(0x39, ' ');  // the space bar
      ++next_key_;
    }
    keep_sound_queue(sound_, pacer_);
    if (const Pace p = pacer_.pace(now, clock_ms()); p.wait) {
      read_keys(p.ms);
      pacer_.waited(clock_ms());
    } else if (++ticks_ % 16 == 0) {
      read_keys(0);
    }
  }

  void on_frame(const pc::Frame& frame) override {
    ++stats.refreshes;
    if (stop_code_ >= 0 || frame.time < next_picture_) return;
    if (writer_.busy()) {
      ++stats.passed_over;
      return;
    }
    const Layout layout = current_layout();
    out_.clear();
    if (!map_ || !(map_->layout() == layout)) {
      map_.emplace(layout, colors_);
      painter_.forget(layout.columns, layout.rows);
      out_ += "\x1b[0m\x1b[2J";
    }
    const bool synchronised = colors_ != Colors::cp437;
    if (synchronised) out_ += kBeginUpdate;
    const std::size_t before = out_.size();
    painter_.paint(map_->map(frame.pixels, frame.dac), out_);
    if (out_.size() == before) return;  // nothing changed
    if (synchronised) out_ += kEndUpdate;
    ++stats.pictures;
    stats.bytes += out_.size();
    if (options_.terminal_rate > 0)
      next_picture_ = frame.time + static_cast<pc::Time>(out_.size()) * pc::kClockHz /
                                       static_cast<pc::Time>(options_.terminal_rate);
    writer_.send(out_);
  }

  void on_opl_samples(const std::int16_t* samples, std::size_t count) override {
    sound_.add(samples, count);
  }
  bool wants_samples() const override { return sound_.is_open(); }
  std::uint32_t live_sample_block() const override { return 50; }  // about a millisecond

  // Kept for the end: a line now would land in the picture.
  void on_message(std::string_view text) override { messages_.emplace_back(text); }

  // Ends the run at the first signal, failed write or end of the input, once.
  void take_stops() {
    if (const int s = SignalWatch::first(); s != 0) stop(exit_code_of_signal(s));
    if (const int e = writer_.error(); e != 0) {
      write_error_ = e;
      // A terminal that hung up fails its writes with EIO; a closed pipe with EPIPE.
      stop(e == EPIPE                        ? exit_code_of_signal(SIGPIPE)
           : e == EIO && output_is_terminal_ ? kExitHangUp
                                             : kExitWriteFailed);
    }
    if (stop_code_ >= 0 && !halt_requested_) {
      halt_requested_ = true;
      pc::request_halt(static_cast<std::uint16_t>(stop_code_));
    }
  }

  int stop_code() const { return stop_code_; }
  int write_error() const { return write_error_; }
  const std::vector<std::string>& messages() const { return messages_; }
  const Pacer& pacer() const { return pacer_; }

  Stats stats;

 private:
  void stop(int code) {
    if (stop_code_ < 0) stop_code_ = code;
  }

  Layout current_layout() const {
    int columns = options_.terminal_columns, rows = options_.terminal_rows;
    if (columns == 0) {
      if (colors_ == Colors::cp437) {
        columns = kDefaultColumns;
        rows = kDefaultRows;
      } else {
        terminal_size(columns, rows);
      }
    }
    return terminal::fit_picture(columns, rows);
  }

  // Waits up to `ms` for keys on standard input and takes them.
  void read_keys(double ms) {
    if (!input_open_) {
      if (ms > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
      return;
    }
    pollfd p{kIn, POLLIN, 0};
    const auto ns = static_cast<long>(ms * 1e6);
    const timespec timeout{ns / 1'000'000'000, ns % 1'000'000'000};
    if (ppoll(&p, 1, &timeout, nullptr) <= 0) return;
    char bytes[256];
    const ssize_t n = read(kIn, bytes, sizeof bytes);
    if (n > 0) {
      for (const std::uint16_t key : terminal::keystrokes_of(
               std::string_view(bytes, static_cast<std::size_t>(n)), colors_ == Colors::cp437))
        pc::push_key(static_cast<std::uint8_t>(key >> 8), static_cast<std::uint8_t>(key));
      return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // The connection dropped. A terminal in raw mode reads an end only when it hangs up.
    input_open_ = false;
    stop(input_is_terminal_ ? kExitHangUp : 0);
  }

  const Options& options_;
  Colors colors_;
  bool input_is_terminal_;
  bool output_is_terminal_;
  Writer& writer_;
  SoundDevice& sound_;
  Pacer pacer_{kTerminalPace, clock_ms()};
  std::optional<terminal::CellMap> map_;
  terminal::Painter painter_;
  std::string out_;
  pc::Time next_picture_ = 0;
  std::vector<double> key_times_;
  std::size_t next_key_ = 0;
  std::uint64_t ticks_ = 0;
  bool input_open_ = true;
  int stop_code_ = -1;
  int write_error_ = 0;
  bool halt_requested_ = false;
  std::vector<std::string> messages_;
};

Colors colors_of(TerminalMode mode) {
  switch (mode) {
    case TerminalMode::truecolor:
      return Colors::truecolor;
    case TerminalMode::xterm256:
      return Colors::xterm256;
    case TerminalMode::cp437:
      return Colors::cp437;
    case TerminalMode::automatic:
      break;
  }
  const char* colorterm = std::getenv("COLORTERM");
  const bool truecolor = colorterm != nullptr && (std::strcmp(colorterm, "truecolor") == 0 ||
                                                  std::strcmp(colorterm, "24bit") == 0);
  return truecolor ? Colors::truecolor : Colors::xterm256;
}

// Over SSH the sound device is the far machine's, not the caller's.
bool over_ssh() {
  return std::getenv("SSH_CONNECTION") != nullptr || std::getenv("SSH_CLIENT") != nullptr ||
         std::getenv("SSH_TTY") != nullptr;
}

}  // namespace

int run_terminal(const pc::Program& program, const Options& options) {
  const SignalWatch signals;
  auto report = [&](const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", program.name, line.c_str());
  };
  const Colors colors = colors_of(options.terminal_mode);
  // The sound device first: its notice lands before the picture.
  SoundDevice sound;
  if (!options.nosound && !over_ssh()) {
    std::string error;
    if (!sound.open(options.volume, error))
      report("no sound device (" + error + "); running silently");
  }

  const auto wall_start = std::chrono::steady_clock::now();
  const double cpu_start = cpu_seconds();
  int exit_code = 0;
  int stop_code = -1;
  int write_error = 0;
  std::vector<std::string> messages;
  Stats stats;
  {
    TerminalModes modes(colors == Colors::cp437);
    if (const int e = modes.enter(); e != 0) {
      modes.leave();
      report(std::string("cannot write standard output: ") + std::strerror(e));
      return e == EPIPE ? exit_code_of_signal(SIGPIPE) : kExitWriteFailed;
    }
    Writer writer;
    TerminalHost host(options, colors, modes.input_is_terminal(), writer, sound);
    exit_code = pc::run(program, host, options.pc);
    writer.finish();
    host.take_stops();  // a write of the last pictures may have failed
    stop_code = host.stop_code();
    write_error = host.write_error();
    messages = host.messages();
    stats = host.stats;
  }  // the terminal is put back
  if (sound.is_open()) {
    sound.flush();
    if (stop_code < 0) sound.drain();
  }
  for (const std::string& m : messages) std::fprintf(stderr, "%s\n", m.c_str());
  if (stop_code == kExitWriteFailed)
    report(std::string("cannot write standard output: ") + std::strerror(write_error));
  if (stop_code >= 0) exit_code = stop_code;

  if (std::getenv("BBSADS_HOST_STATS") != nullptr) {
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    const double emulated = pc::time_to_seconds(pc::now());
    std::fprintf(stderr,
                 "%s: %.2f s emulated in %.2f s; CPU %.1f%% of one core; %.2f refreshes, %.2f "
                 "pictures and %.0f bytes a second to the terminal (%.0f bytes a picture); %llu "
                 "refreshes passed over while the terminal was busy\n",
                 program.name, emulated, wall, 100.0 * (cpu_seconds() - cpu_start) / wall,
                 stats.refreshes / emulated, stats.pictures / emulated, stats.bytes / emulated,
                 stats.pictures ? static_cast<double>(stats.bytes) / stats.pictures : 0.0,
                 static_cast<unsigned long long>(stats.passed_over));
  }

  // The closing text, where the caller still is.
  if (!options.quiet && stop_code < 0) {
    const std::string error = colors == Colors::cp437
                                  ? print_final_text_screen(stdout, TerminalColors::cp437)
                                  : print_final_text_screen(stdout);
    if (!error.empty()) {
      report(error);
      if (exit_code == 0) exit_code = kExitWriteFailed;
    }
  }
  return exit_code;
}

}  // namespace host
