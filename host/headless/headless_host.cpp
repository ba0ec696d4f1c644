// The headless host: no window and no sound device; emulated time runs as fast as the host
// allows, and what the PC shows and plays is captured to files.
#include "host/headless/headless_host.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>

#include "host/audio_files.h"
#include "host/cp437.h"
#include "host/png.h"
#include "host/video/video_writer.h"
#include "pc/pc.h"

namespace host {
namespace {

constexpr double kDefaultKeySeconds = 20.0;

class HeadlessHost : public pc::Host {
 public:
  HeadlessHost(const char* program_name, const Options& o)
      : program_name_(program_name), options_(o) {
    key_times_ =
        o.key_at_seconds.empty() ? std::vector<double>{kDefaultKeySeconds} : o.key_at_seconds;
    std::sort(key_times_.begin(), key_times_.end());
    png_times_ = o.png_at_seconds;
    if (png_times_.empty() && !o.png_all) png_times_.push_back(key_times_.front());
    std::sort(png_times_.begin(), png_times_.end());
    progress_ = recording() && isatty(STDERR_FILENO);
  }

  void on_tick(pc::Time now) override {
    while (next_key_ < key_times_.size() && pc::time_to_seconds(now) >= key_times_[next_key_]) {
      pc::push_key(0x39, ' ');  // the space bar
      ++next_key_;
    }
  }

  void on_frame(const pc::Frame& frame) override {
    if (recording()) video.frame(frame.number, frame.pixels, frame.dac);
    if (progress_) show_progress(frame.time);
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
    if (recording()) video.samples(samples, count);
  }
  bool wants_samples() const override { return captures.wants_samples() || recording(); }
  // The video's sound comes as emulated time passes, so that it is muxed beside its pictures
  // even while the chip is not written.
  std::uint32_t live_sample_block() const override { return recording() ? 2048 : 0; }

  void on_message(std::string_view text) override {
    clear_progress();
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  }

  // Emulated seconds recorded, of the time to the key that ends the run (the fade-out after it
  // is the program's and not known here), at most five times a second.
  void show_progress(pc::Time now) {
    const auto wall = std::chrono::steady_clock::now();
    if (progress_shown_ && wall - progress_at_ < std::chrono::milliseconds(200)) return;
    progress_at_ = wall;
    progress_shown_ = true;
    const double seconds = pc::time_to_seconds(now);
    const double key = key_times_.front();
    if (seconds < key) {
      std::fprintf(stderr, "\r%s: %s: %.1f s of %.1f s to the key\033[K", program_name_,
                   options_.video_path.c_str(), seconds, key);
    } else {
      std::fprintf(stderr, "\r%s: %s: %.1f s, the key at %.1f s\033[K", program_name_,
                   options_.video_path.c_str(), seconds, key);
    }
    std::fflush(stderr);
  }
  void clear_progress() {
    if (!progress_shown_) return;
    std::fputs("\r\033[K", stderr);
    progress_shown_ = false;
  }

  const std::string& error() const { return error_; }
  bool recording() const { return !options_.video_path.empty(); }

  SoundCaptures captures;
  VideoWriter video;

 private:
  const char* program_name_;
  const Options& options_;
  bool progress_ = false;
  bool progress_shown_ = false;
  std::chrono::steady_clock::time_point progress_at_;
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
// music is silenced and the capture files are closed whole; a video cut short is not kept.
volatile std::sig_atomic_t signalled = 0;
extern "C" void halt_on_signal(int signal) {
  signalled = 1;
  pc::request_halt(signal == SIGINT ? 130 : 143);
}

// A video that cannot be made ends the run with this code, before or after it runs.
constexpr int kExitVideoFailed = 3;

}  // namespace

int run_headless(const pc::Program& program, const Options& options) {
  HeadlessHost host(program.name, options);
  if (host.recording()) {
    const std::string error =
        host.video.open(options.video_path, *video_format_for(options.video_path),
                        options.video_width, options.video_height);
    if (!error.empty()) {
      std::fprintf(stderr, "%s: %s\n", program.name, error.c_str());
      return kExitVideoFailed;
    }
  }
  if (std::string error =
          host.captures.open(options.wav_path, options.opl_log_path, options.vgm_path);
      !error.empty()) {
    std::fprintf(stderr, "%s: %s\n", program.name, error.c_str());
    return 1;
  }
  std::signal(SIGINT, halt_on_signal);
  std::signal(SIGTERM, halt_on_signal);
  const int code = pc::run(program, host, options.pc);
  host.clear_progress();
  std::string video_error;
  // The handlers stay while the video is completed, so that a signal then cannot leave its
  // temporary file behind.
  if (host.recording()) {
    if (signalled) {
      host.video.abandon();
    } else {
      video_error = host.video.finish();
    }
  }
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  std::string error = host.captures.close(pc::opl_samples_made());
  if (error.empty()) error = host.error();
  if (error.empty()) error = write_text_files(options);
  for (const std::string* e : {&video_error, &error}) {
    if (!e->empty()) std::fprintf(stderr, "%s: %s\n", program.name, e->c_str());
  }
  if (code != 0) return code;
  if (!video_error.empty()) return kExitVideoFailed;
  return error.empty() ? 0 : 1;
}

}  // namespace host
