// The headless host: no window and no sound device; emulated time runs as fast as the host
// allows, and what the PC shows and plays is captured to files.
#include "host/headless/headless_host.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>

#include "host/audio_files.h"
#include "host/cp437.h"
#include "host/png.h"
#include "pc/pc.h"

namespace host {
namespace {

constexpr double kDefaultKeySeconds = 20.0;

class HeadlessHost : public pc::Host {
 public:
  explicit HeadlessHost(const Options& o) : options_(o) {
    key_times_ =
        o.key_at_seconds.empty() ? std::vector<double>{kDefaultKeySeconds} : o.key_at_seconds;
    std::sort(key_times_.begin(), key_times_.end());
    png_times_ = o.png_at_seconds;
    if (png_times_.empty() && !o.png_all) png_times_.push_back(key_times_.front());
    std::sort(png_times_.begin(), png_times_.end());
  }

  void on_tick(pc::Time now) override {
    while (next_key_ < key_times_.size() && pc::time_to_seconds(now) >= key_times_[next_key_]) {
      pc::push_key(0x39, ' ');  // the space bar
      ++next_key_;
    }
  }

  void on_frame(const pc::Frame& frame) override {
    if (options_.png_pattern.empty() || !error_.empty()) return;
    bool wanted = options_.png_all;
    while (next_png_ < png_times_.size() &&
           pc::time_to_seconds(frame.time) >= png_times_[next_png_]) {
      wanted = true;
      ++next_png_;
    }
    if (!wanted || frame.pixels == nullptr) return;  // text-mode refreshes have no pixels
    char name[4096];
    std::snprintf(name, sizeof name, options_.png_pattern.c_str(), static_cast<int>(frame.number));
    error_ = write_indexed_png(name, frame.pixels, frame.dac);
  }

  void on_opl_write(std::uint64_t sample, std::uint8_t reg, std::uint8_t value) override {
    captures.write(sample, reg, value);
  }
  void on_opl_samples(const std::int16_t* samples, std::size_t count) override {
    captures.samples(samples, count);
  }
  bool wants_samples() const override { return captures.wants_samples(); }

  void on_message(std::string_view text) override {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  }

  const std::string& error() const { return error_; }

  SoundCaptures captures;

 private:
  const Options& options_;
  std::vector<double> key_times_;
  std::size_t next_key_ = 0;
  std::vector<double> png_times_;
  std::size_t next_png_ = 0;
  std::string error_;
};

std::string write_text_files(const Options& o) {
  const std::uint8_t* screen = pc::memory() + pc::kTextScreen;
  if (!o.text_raw_path.empty()) {
    std::ofstream f(o.text_raw_path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(screen), 4000);
    if (!f) return "cannot write " + o.text_raw_path;
  }
  if (!o.text_path.empty()) {
    std::ofstream f(o.text_path, std::ios::binary);
    for (int row = 0; row < 25; ++row) {
      std::string line;
      for (int col = 0; col < 80; ++col) line += cp437_to_utf8(screen[2 * (row * 80 + col)]);
      f << line << '\n';
    }
    if (!f) return "cannot write " + o.text_path;
  }
  return {};
}

// Ctrl-C or a termination signal ends the program at once through its exit chain, so the
// music is silenced and the capture files are closed whole.
extern "C" void halt_on_signal(int signal) { pc::request_halt(signal == SIGINT ? 130 : 143); }

}  // namespace

int run_headless(const pc::Program& program, const Options& options) {
  HeadlessHost host(options);
  if (std::string error =
          host.captures.open(options.wav_path, options.opl_log_path, options.vgm_path);
      !error.empty()) {
    std::fprintf(stderr, "%s: %s\n", program.name, error.c_str());
    return 1;
  }
  std::signal(SIGINT, halt_on_signal);
  std::signal(SIGTERM, halt_on_signal);
  const int code = pc::run(program, host, options.pc);
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  std::string error = host.captures.close(pc::opl_samples_made());
  if (error.empty()) error = host.error();
  if (error.empty()) error = write_text_files(options);
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\n", program.name, error.c_str());
    return code == 0 ? 1 : code;
  }
  return code;
}

}  // namespace host
