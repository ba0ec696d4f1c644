// radplay: plays a RAD version 1 module file through the same player that loader uses, on the
// emulated PC: rad_install, rad_play, and the ticks come from the timer interrupt.
//
//   radplay FILE                       live through the sound device until a key or Ctrl-C
//   radplay FILE --wav OUT [--seconds N | --loops N] [--opl-log LOG] [--vgm OUT]
//   radplay FILE --info
//
// A file from disk is untrusted: it is validated before it plays, and rejected with one line
// naming the fault and its offset. The outputs are written as the programs' captures are
// (host/output_file.h): whole under their names when the render ended well, else not at all.
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "assets/cp437.h"
#include "host/audio_files.h"
#include "host/output_file.h"
#include "host/pacer.h"
#include "host/radplay_clock.h"
#include "host/signals.h"
#include "host/sound_device.h"
#include "host/terminal.h"
#include "pc/host.h"
#include "pc/pc.h"
#include "rad/player.h"
#include "rad/validate.h"
#include "radplay/radplay_program.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitBadFile = 1;
constexpr int kExitUsage = 2;
constexpr int kExitOutput = 3;  // no sound device, or an output file that cannot be written
constexpr std::size_t kMaxWarnings = 20;
// Live, the play keeps this much sound queued: the sound device's cushion.
constexpr std::uint32_t kSoundQueueSamples =
    static_cast<std::uint32_t>(pc::kOplSampleHz * host::Pacer::kSoundQueueMs / 1000);

// The longest render or play that --seconds or --loops may ask for, with the one line that
// says so for both.
constexpr double kLimitSeconds = 86400;
constexpr const char* kLimitLine = "a render or play lasts at most 24 hours (86400 s)";

// Where --loops stops at the latest: the limit, or for a test (BBSADS_TEST_LOOPS_LIMIT_SECONDS)
// a shorter time, so that the limit's message is seen without rendering 24 hours.
double loops_limit_seconds() {
  const char* text = std::getenv("BBSADS_TEST_LOOPS_LIMIT_SECONDS");
  const double seconds = text != nullptr ? std::atof(text) : 0;
  return seconds > 0 && seconds < kLimitSeconds ? seconds : kLimitSeconds;
}

struct Options {
  std::string file;
  std::string wav_path, opl_log_path, vgm_path;
  double seconds = 0;  // 0: not given
  int loops = 0;       // 0: not given
  bool info = false, help = false, version = false;
};

std::string usage() {
  return "usage: radplay FILE [options]\n"
         "Plays a RAD version 1 module on the emulated PC's OPL2, through the player of loader.\n"
         "\n"
         "  (no output option)  play live through the sound device; a key or Ctrl-C stops\n"
         "  --wav OUT           render 16-bit mono PCM at 49716 Hz, as fast as the host can\n"
         "                      (RF64, the WAV for large files, past 4 GiB: about 12 hours)\n"
         "  --opl-log LOG       the chip's register writes, one \"SAMPLE REG VAL\" a line\n"
         "  --vgm OUT           the chip's register writes as a VGM file\n"
         "  --seconds N         length of the render or the live play\n"
         "  --loops N           passes through the order list (default for a render: 1),\n"
         "                      however long they last\n"
         "  --info              print what the module holds and exit\n"
         "  --help, --version\n"
         "\n"
         "A render or play lasts at most 24 hours (86400 s), by --seconds or by --loops.\n"
         "Each output is written under a temporary name beside it and takes its name when the\n"
         "render has ended well; a render that fails or is stopped leaves the files that were\n"
         "there. The WAV and VGM files are finished by filling in their headers, so they need a\n"
         "file, not a pipe (the register log may go to standard output).\n"
         "\n"
         "Exit code 0 on success (also when a key stops the live play), 1 when the file cannot\n"
         "be read or is not a valid module, 2 on a bad command line (also --loops that last\n"
         "longer than a render may, or two outputs of one file), 3 when the sound device or an\n"
         "output file fails, 128 + the signal's number when a signal stops it (130: Ctrl-C).\n";
}

bool parse_number(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end != text && *end == 0 && std::isfinite(out) && out > 0;
}

std::string parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--info") {
      o.info = true;
    } else if (a == "--wav" || a == "--opl-log" || a == "--vgm") {
      const char* v = value();
      if (!v) return a + " needs a file name";
      (a == "--wav" ? o.wav_path : a == "--vgm" ? o.vgm_path : o.opl_log_path) = v;
    } else if (a == "--seconds") {
      const char* v = value();
      if (!v || !parse_number(v, o.seconds)) return "--seconds needs a number of seconds above 0";
      if (o.seconds > kLimitSeconds) return std::string("--seconds ") + v + ": " + kLimitLine;
    } else if (a == "--loops") {
      double n = 0;
      const char* v = value();
      if (!v || !parse_number(v, n) || n != std::floor(n) || n > 10000) {
        return "--loops needs a whole number from 1 to 10000";
      }
      o.loops = static_cast<int>(n);
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      return "unknown option " + a;
    } else if (o.file.empty()) {
      o.file = a;
    } else {
      return "more than one file: " + a;
    }
  }
  if (o.help || o.version) return "";
  if (o.file.empty()) return "no module file given";
  if (o.seconds > 0 && o.loops > 0) return "--seconds and --loops exclude each other";
  return "";
}

// Reads the whole file; false with a reason when it cannot be read.
bool read_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!f) {
    error = std::strerror(errno);
    return false;
  }
  // A file that is too long by its size alone is refused unread, with the validator's line.
  struct stat st;
  if (f != stdin && fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) {
    const RadValidation v = rad_validate_length(static_cast<std::size_t>(st.st_size));
    if (!v.ok()) {
      std::fclose(f);
      error = rad_finding_line(v.fault_at);
      return false;
    }
  }
  // Far more than a module can hold (a pipe's length is known only once read): the validator
  // names the length.
  constexpr std::size_t kLimit = 16 << 20;
  std::uint8_t chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + n);
    if (bytes.size() > kLimit) break;
  }
  // The reason of a failed read, as the system gives it: a folder opens, then reads as
  // "Is a directory".
  const int read_errno = std::ferror(f) ? errno : 0;
  if (f != stdin) std::fclose(f);
  if (read_errno != 0) {
    error = std::strerror(read_errno);
    return false;
  }
  return true;
}

// --- --info -----------------------------------------------------------------------------

std::string hex2(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", v);
  return text;
}

// printf into a string.
[[gnu::format(printf, 2, 3)]] void add(std::string& out, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n > 0) out.append(line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1));
}

std::string info_text(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::string out;
  const RadModule m{bytes.data(), static_cast<std::uint16_t>(bytes.size())};
  ModuleIndex index;
  module_walk(m, index);
  const std::uint8_t flags = bytes[17];
  add(out, "file:        %s, %zu bytes, RAD version 1.0\n", name.c_str(), bytes.size());
  add(out, "flags:       %s%s%s, initial speed %u\n", hex2(flags).c_str(),
      flags & 0x80 ? ", description" : "", flags & 0x40 ? ", slow timer" : "", index.initial_speed);
  add(out, "speed:       %u ticks a line%s\n", index.initial_speed,
      index.initial_speed == 0 ? " (0: 256 ticks)" : "");
  add(out, "timer:       %s\n", index.slow_timer ? "slow timer, the standard 18.2 Hz" : "50 Hz");
  if (flags & 0x80) {
    add(out, "description:\n  ");
    for (std::size_t at = 18; at < bytes.size() && bytes[at] != 0; ++at) {
      const std::uint8_t c = bytes[at];
      if (c == 1) {
        add(out, "\n  ");
      } else if (c >= 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
      } else {
        const std::string_view utf8 = cp437_to_utf8(c);
        out += utf8;
      }
    }
    add(out, "\n");
  }
  int count = 0;
  for (std::uint16_t at : index.instrument) count += at != 0;
  add(out, "instruments: %d\n", count);
  for (int n = 1; n <= kRadInstruments; ++n) {
    const std::uint16_t at = index.instrument[n - 1];
    if (at == 0) continue;
    add(out, "  %2d at %5u:", n, at);
    for (int i = 0; i < kRadInstrumentBytes; ++i) add(out, " %02X", bytes[at + i]);
    add(out, "\n");
  }
  add(out, "order list:  %u entries at %u:", index.order_length, index.order_list);
  for (int i = 0; i < index.order_length; ++i) {
    const int e = module_order_entry(m, index, static_cast<std::uint16_t>(i));
    if (i % 16 == 0) add(out, "\n  %3d:", i);
    if (e < 0) {
      add(out, "   ?");
    } else if (e & kRadJumpMarker) {
      add(out, " J%-2d", e & 0x7F);
    } else {
      add(out, " %3d", e);
    }
  }
  add(out, "\npatterns:    table at %u\n", index.pattern_table);
  for (int p = 0; p < kRadPatterns; ++p) {
    const std::uint16_t at = module_pattern_offset(m, index, p);
    if (at == 0) continue;
    std::string lines;
    int stored = 0;
    for (PatternWalk walk = pattern_walk(m, at); pattern_next_line(walk);) {
      ++stored;
      lines += " " + std::to_string(walk.line);
    }
    add(out, "  %2d at %5u: %2d stored lines:%s\n", p, at, stored, lines.c_str());
  }
  return out;
}

// --- Stopping from outside: the terminal (the signals are host/signals.h's) ---------------

class RawTerminal {
 public:
  void enable() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= ~(ICANON | ECHO);  // ISIG stays: Ctrl-C arrives as SIGINT
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) active_ = this;
  }
  ~RawTerminal() { restore(); }
  static void restore() {
    if (active_) {
      tcsetattr(STDIN_FILENO, TCSANOW, &active_->saved_);
      active_ = nullptr;
    }
  }
  // A key waiting on the terminal, read and dropped.
  static bool key_pressed() {
    if (!active_) return false;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    char c;
    return read(STDIN_FILENO, &c, 1) == 1;
  }

 private:
  termios saved_{};
  static inline RawTerminal* active_ = nullptr;
};

// --- The host -----------------------------------------------------------------------------

class RadplayHost : public pc::Host {
 public:
  RadplayHost(const Options& o, bool live, const host::RadplayTimer& timer, host::Outputs& outputs)
      : options_(o), live_(live), timer_(timer), outputs_(outputs) {
    progress_ = isatty(STDERR_FILENO);
  }

  bool open(std::string& error) {
    error = captures_.open(outputs_, options_.wav_path, options_.opl_log_path, options_.vgm_path);
    if (!error.empty()) return false;
    if (live_ && !sound_.open(100, error)) {
      error = "no sound device: " + error;
      return false;
    }
    return true;
  }

  // Completes the outputs; the first error, or empty.
  std::string finish(std::uint64_t total_samples) {
    const std::string error = captures_.close(total_samples);
    if (sound_.is_open()) {
      // What is queued plays out, unless the play was stopped.
      sound_.flush();
      if (!stopped_) sound_.drain();
      sound_.close();
    }
    if (shown_) std::fprintf(stderr, "\r\033[K");
    return error;
  }

  void on_opl_write(std::uint64_t sample, std::uint8_t reg, std::uint8_t value) override {
    captures_.write(sample, reg, value);
  }
  bool wants_samples() const override { return captures_.wants_samples() || live_; }
  std::uint32_t live_sample_block() const override {
    return live_ ? 50 : 0;
  }  // about a millisecond
  void on_opl_samples(const std::int16_t* samples, std::size_t count) override {
    captures_.samples(samples, count);
    if (sound_.is_open()) {
      sound_.add(samples, count);
      sound_.flush();
    }
  }

  void on_tick(pc::Time now) override {
    check();
    // Paced by the sound device: keep its cushion queued.
    if (sound_.is_open()) {
      while (sound_.playing() && sound_.queued_samples() > kSoundQueueSamples) {
        if (host::SignalWatch::first() != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    if (++ticks_ % 16 == 0) show_progress(now);
  }

  // Stops the player at a key, a signal or a failed write; the halt is asked for once.
  void check() {
    if (stopped_) return;
    write_failed_ = !outputs_.ok();
    if (!write_failed_) signal_ = host::SignalWatch::first();
    if (!write_failed_ && signal_ == 0 && !RawTerminal::key_pressed()) return;
    stopped_ = true;
    pc::request_halt(write_failed_ ? 1 : signal_ != 0 ? host::exit_code_of_signal(signal_) : 0);
  }

  int signal() const { return signal_; }
  bool write_failed() const { return write_failed_; }
  bool stopped_by_key() const { return stopped_ && signal_ == 0 && !write_failed_; }

 private:
  void show_progress(pc::Time now) {
    if (!progress_) return;
    const auto wall = std::chrono::steady_clock::now();
    if (wall - last_shown_ < std::chrono::milliseconds(100)) return;
    last_shown_ = wall;
    shown_ = true;
    const std::string where = timer_.position(now);
    if (live_) {
      std::fprintf(stderr, "\r%s \033[K", where.c_str());
    } else {
      double fraction = 0;
      if (options_.loops > 0) {
        fraction = std::min(1.0, static_cast<double>(radplay_session.passes) / options_.loops);
      } else {
        fraction = std::min(1.0, pc::time_to_seconds(now) / pc::time_to_seconds(timer_.end_time()));
      }
      constexpr int kWidth = 30;
      const int filled = static_cast<int>(fraction * kWidth);
      std::fprintf(stderr, "\r[%s%s] %3d%%  %s \033[K", std::string(filled, '#').c_str(),
                   std::string(kWidth - filled, '.').c_str(), static_cast<int>(fraction * 100),
                   where.c_str());
    }
    std::fflush(stderr);
  }

  const Options& options_;
  bool live_;
  const host::RadplayTimer& timer_;
  host::Outputs& outputs_;
  bool progress_ = false;
  bool shown_ = false;
  bool stopped_ = false;
  bool write_failed_ = false;
  int signal_ = 0;
  std::uint64_t ticks_ = 0;
  std::chrono::steady_clock::time_point last_shown_;
  host::SoundCaptures captures_;
  host::SoundDevice sound_;
};

int print(const std::string& text) {
  if (const std::string error = host::write_standard_output(stdout, text); !error.empty()) {
    std::fprintf(stderr, "radplay: %s\n", error.c_str());
    return kExitBadFile;
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // From the start, so that a closed pipe is a write error like any other.
  const host::SignalWatch signals;
  Options o;
  if (const std::string error = parse(argc, argv, o); !error.empty()) {
    std::fprintf(stderr, "radplay: %s\n%s", error.c_str(), usage().c_str());
    return kExitUsage;
  }
  if (o.help) return print(usage());
  if (o.version) return print(std::string("radplay ") + BBSADS_VERSION + "\n");

  // The module is read whole before any output is opened; an output of its name would still
  // replace it, so it is refused with the outputs that name one file.
  const std::vector<host::OutputName> names = [&] {
    std::vector<host::OutputName> n;
    if (o.file != "-") n.push_back({"the module", o.file});
    if (!o.wav_path.empty()) n.push_back({"--wav", o.wav_path});
    if (!o.opl_log_path.empty()) n.push_back({"--opl-log", o.opl_log_path});
    if (!o.vgm_path.empty()) n.push_back({"--vgm", o.vgm_path});
    return n;
  }();
  if (const std::string shared = host::find_shared_output(names); !shared.empty()) {
    std::fprintf(stderr, "radplay: %s\n", shared.c_str());
    return kExitUsage;
  }

  std::string error;
  std::vector<std::uint8_t> module;
  if (!read_file(o.file, module, error)) {
    std::fprintf(stderr, "radplay: %s: %s\n", o.file.c_str(), error.c_str());
    return kExitBadFile;
  }
  const RadValidation v = rad_validate(module.data(), module.size());
  if (!v.ok()) {
    std::fprintf(stderr, "radplay: %s: %s\n", o.file.c_str(), rad_finding_line(v.fault_at).c_str());
    return kExitBadFile;
  }
  for (std::size_t i = 0; i < v.warnings.size() && i < kMaxWarnings; ++i) {
    std::fprintf(stderr, "radplay: %s: warning: %s\n", o.file.c_str(),
                 rad_finding_line(v.warnings[i]).c_str());
  }
  if (v.warnings.size() > kMaxWarnings) {
    std::fprintf(stderr, "radplay: %s: %zu more warnings\n", o.file.c_str(),
                 v.warnings.size() - kMaxWarnings);
  }
  if (o.info) return print(info_text(o.file, module));

  const bool render = !o.wav_path.empty() || !o.opl_log_path.empty() || !o.vgm_path.empty();
  const bool live = !render;
  if (live && !host::SoundDevice::built()) {
    std::fprintf(stderr,
                 "radplay: built without the sound device; use --wav, --opl-log or --vgm\n");
    return kExitUsage;
  }
  radplay_session.module = module.data();
  radplay_session.module_bytes = static_cast<std::uint16_t>(module.size());
  pc::Time end_time = 0;
  if (o.seconds > 0) {
    end_time = pc::ms_to_time(o.seconds * 1000);
  } else {
    radplay_session.loops = o.loops > 0 ? o.loops : render ? 1 : 0;
    end_time = live && radplay_session.loops == 0 ? ~pc::Time{0}
                                                  : pc::ms_to_time(loops_limit_seconds() * 1000);
  }
  host::RadplayTimer timer(end_time);
  radplay_session.clock = &timer;

  RawTerminal terminal;
  if (live) terminal.enable();
  std::atexit(RawTerminal::restore);

  host::Outputs outputs;
  RadplayHost host(o, live, timer, outputs);
  if (!host.open(error)) {
    std::fprintf(stderr, "radplay: %s\n", error.c_str());
    return kExitOutput;
  }
  pc::run(pc::Program{"radplay", radplay_reset_globals, radplay_main}, host, pc::Config{});
  const std::string written = host.finish(pc::now() / pc::kOplSampleCycles);
  RawTerminal::restore();
  host.check();  // a signal while the outputs were completed counts too
  if (radplay_session.status != 0) {
    std::fprintf(stderr, "radplay: %s: the player refused the module: %s\n", o.file.c_str(),
                 radplay_refusal(radplay_session.status));
    return kExitBadFile;
  }
  if (host.signal() != 0 && !host.write_failed()) {
    outputs.discard();
    if (render) {
      std::fprintf(stderr, "radplay: stopped by %s; no file was written\n",
                   host::signal_name(host.signal()));
    }
    return host::exit_code_of_signal(host.signal());
  }
  if (!written.empty()) {
    outputs.discard();
    std::fprintf(stderr, "radplay: %s\n", written.c_str());
    return kExitOutput;
  }
  if (radplay_session.loops > 0 && radplay_session.passes < radplay_session.loops &&
      !host.stopped_by_key()) {
    outputs.discard();
    std::fprintf(stderr, "radplay: %s: --loops %d: %s; %d of %d passes fit in it\n", o.file.c_str(),
                 radplay_session.loops, kLimitLine, radplay_session.passes, radplay_session.loops);
    return kExitUsage;
  }
  if (const std::string committed = outputs.commit(); !committed.empty()) {
    outputs.discard();
    std::fprintf(stderr, "radplay: %s\n", committed.c_str());
    return kExitOutput;
  }
  return kExitOk;
}
