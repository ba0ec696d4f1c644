// The headless host: no window and no sound device; emulated time runs as fast as the host
// allows, and what the PC shows and plays is captured to files.
//
// Every capture is an output file of the run (host/output_file.h): all are opened before the
// program starts, so that a name that cannot be written fails at once; all take their names
// together when the run has ended well, and none does when a write failed or a signal ended the
// run. PNG frames are written as they come, under temporary names like the others.
#include "host/headless/headless_host.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "assets/cp437.h"
#include "host/audio_files.h"
#include "host/output_file.h"
#include "host/png.h"
#include "host/printable.h"
#include "host/signals.h"
#include "host/text_ansi.h"
#include "host/video_writer.h"
#include "pc/pc.h"

namespace host {
namespace {

constexpr double kDefaultKeySeconds = 20.0;

// A video that cannot be made ends the run with this code, before or after it runs.
constexpr int kExitVideoFailed = 3;

// How a run ended, as far as the host tells: the first of these that happened decides.
enum class Stop { none, write_failed, video_failed, signalled };

// What the runs of one command write into: the outputs, the video and the sound captures.
struct Captures {
  Outputs outputs;
  VideoWriter video;
  SoundCaptures sound;
};

class HeadlessHost : public pc::Host {
 public:
  // `progress_label` goes before the seconds of the progress line ("loader, "), or is empty.
  HeadlessHost(const char* program_name, const Options& o, Captures& into,
               std::vector<double> key_times, std::string progress_label)
      : video(into.video),
        captures(into.sound),
        program_name_(program_name),
        options_(o),
        outputs_(into.outputs),
        progress_label_(std::move(progress_label)) {
    key_times_ = key_times.empty() ? std::vector<double>{kDefaultKeySeconds} : key_times;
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
    check();
  }

  void on_frame(const pc::Frame& frame) override {
    if (stop_ != Stop::none) return;
    last_frame_time_ = frame.time;
    if (recording()) video.frame(frame);
    if (progress_) show_progress(frame.time);
    if (options_.png_pattern.empty()) return;
    bool wanted = options_.png_all;
    while (next_png_ < png_times_.size() &&
           pc::time_to_seconds(frame.time) >= png_times_[next_png_]) {
      if (frame.pixels == nullptr) text_mode_times_.push_back(png_times_[next_png_]);
      wanted = true;
      ++next_png_;
    }
    if (!wanted || frame.pixels == nullptr) return;  // text-mode refreshes have no pixels
    char name[4096];
    std::snprintf(name, sizeof name, options_.png_pattern.c_str(), static_cast<int>(frame.number));
    OutputFile& file = outputs_.add();
    if (file.open(name)) write_indexed_png(file, frame.pixels, frame.dac);
    check();
  }

  void on_opl_write(std::uint64_t sample, std::uint8_t reg, std::uint8_t value) override {
    captures.write(sample, reg, value);
  }
  void on_opl_bus(std::uint64_t clock, pc::OplAccess access, std::uint8_t value) override {
    captures.bus(clock, access, value);
  }
  bool wants_opl_bus() const override { return captures.wants_bus(); }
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
    std::fprintf(stderr, "%s\n", printable(text).c_str());
  }

  // Stops the run at the first failed write or signal: the program ends through its exit chain.
  void check() {
    if (stop_ != Stop::none) return;
    if (!outputs_.ok() && !outputs_.stopped()) {  // a stopped file is the signal's
      stop_ = Stop::write_failed;
    } else if (recording() && video.failed()) {
      stop_ = Stop::video_failed;
    } else if ((signal_ = SignalWatch::first()) != 0) {
      stop_ = Stop::signalled;
    } else {
      return;
    }
    pc::request_halt(stop_ == Stop::signalled ? exit_code_of_signal(signal_) : 1);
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
      std::fprintf(stderr, "\r%s: %s: %s%.1f s of %.1f s to the key\033[K", program_name_,
                   printable(options_.video_path).c_str(), progress_label_.c_str(), seconds, key);
    } else {
      std::fprintf(stderr, "\r%s: %s: %s%.1f s, the key at %.1f s\033[K", program_name_,
                   printable(options_.video_path).c_str(), progress_label_.c_str(), seconds, key);
    }
    std::fflush(stderr);
  }
  void clear_progress() {
    if (!progress_shown_) return;
    std::fputs("\r\033[K", stderr);
    progress_shown_ = false;
  }

  // The --png-at times that gave no frame, as one line; empty when every one did.
  std::string missed_frames() const {
    if (options_.png_pattern.empty()) return {};
    std::vector<double> past(png_times_.begin() + static_cast<std::ptrdiff_t>(next_png_),
                             png_times_.end());
    if (text_mode_times_.empty() && past.empty()) return {};
    auto list = [](const std::vector<double>& times) {
      std::string out;
      char text[48];
      for (double t : times) {
        std::snprintf(text, sizeof text, "%s%g s", out.empty() ? "" : ", ", t);
        out += text;
      }
      return out;
    };
    std::string line = "no frame for --png-at ";
    if (!text_mode_times_.empty()) line += list(text_mode_times_) + " (text mode)";
    if (!past.empty()) {
      char end[64];
      std::snprintf(end, sizeof end, " (after the last refresh, at %.3f s)",
                    pc::time_to_seconds(last_frame_time_));
      line += (text_mode_times_.empty() ? "" : ", ") + list(past) + end;
    }
    return line;
  }

  bool recording() const { return !options_.video_path.empty(); }
  Stop stop() const { return stop_; }
  int signal() const { return signal_; }

  VideoWriter& video;
  SoundCaptures& captures;

 private:
  const char* program_name_;
  const Options& options_;
  Outputs& outputs_;
  std::string progress_label_;
  bool progress_ = false;
  bool progress_shown_ = false;
  std::chrono::steady_clock::time_point progress_at_;
  std::vector<double> key_times_;
  std::size_t next_key_ = 0;
  std::vector<double> png_times_;
  std::size_t next_png_ = 0;
  std::vector<double> text_mode_times_;  // --png-at times that came while in text mode
  pc::Time last_frame_time_ = 0;
  Stop stop_ = Stop::none;
  int signal_ = 0;
};

// The final text screen into its files, opened before the run.
void write_text_files(OutputFile* text, OutputFile* raw) {
  const std::uint8_t* screen = pc::memory() + pc::kTextScreen;
  if (raw) raw->write(screen, 4000);
  if (text) {
    for (int row = 0; row < 25; ++row) {
      std::string line;
      for (int col = 0; col < 80; ++col) line += cp437_to_utf8(screen[2 * (row * 80 + col)]);
      line += '\n';
      text->write(line.data(), line.size());
    }
  }
}

// Each file output of the command line, for finding two of one file.
std::vector<OutputName> output_names(const Options& o) {
  std::vector<OutputName> names;
  const std::pair<const char*, const std::string*> files[] = {
      {"--wav", &o.wav_path},
      {"--opl-log", &o.opl_log_path},
      {"--opl-bus-log", &o.opl_bus_log_path},
      {"--vgm", &o.vgm_path},
      {"--text", &o.text_path},
      {"--text-raw", &o.text_raw_path},
      {"--video", &o.video_path}};
  for (const auto& [option, path] : files)
    if (!path->empty()) names.push_back({option, *path});
  if (!o.png_pattern.empty()) names.push_back({"--png", o.png_pattern, true});
  return names;
}

// A pattern without %d names one file, which cannot hold several frames.
bool png_pattern_has_number(const std::string& p) {
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    if (p[i] == '%' && p[i + 1] == 'd') return true;
    if (p[i] == '%') ++i;
  }
  return false;
}

// The screen a run left, as the display would go on showing it: the text screen in a text mode,
// the VGA page in mode 13h, in the DAC's colours.
struct LeftScreen {
  std::uint8_t dac[768] = {};
  pc::Frame frame;
  LeftScreen() {
    pc::read_dac(dac);
    frame.mode = pc::video_mode();
    frame.dac = dac;
    if (frame.mode == 0x13) {
      frame.pixels = pc::memory() + pc::kVgaPage;
    } else {
      frame.text = pc::memory() + pc::kTextScreen;
    }
  }
};

// The runs of one command, one after another, into one set of outputs.
int run_all(const char* name, const std::vector<HeadlessRun>& runs, const Options& options,
            VideoQuality quality) {
  const SignalWatch signals;
  auto report = [&](const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", name, printable(line).c_str());
  };
  auto stopped = [&](int signal) {
    if (!output_names(options).empty())
      report(std::string("stopped by ") + signal_name(signal) + "; no file was written");
    return exit_code_of_signal(signal);
  };
  if (const std::string shared = find_shared_output(output_names(options)); !shared.empty()) {
    report(shared);
    return 2;
  }
  if (!options.png_pattern.empty() && !png_pattern_has_number(options.png_pattern) &&
      (options.png_all || options.png_at_seconds.size() > 1)) {
    report("--png " + options.png_pattern + " has no %d, so it names one file for one frame");
    return 2;
  }

  // Every output is opened before the run starts. One that a signal stopped while it waited
  // (for a FIFO's reader) ends the run as the signal does.
  Captures captures;
  Outputs& outputs = captures.outputs;
  auto failed_open = [&](const std::string& error, int code) {
    if (outputs.stopped()) return stopped(SignalWatch::first());
    report(error);
    return code;
  };
  const bool recording = !options.video_path.empty();
  if (recording) {
    OutputFile& file = outputs.add();
    std::string error = file.open(options.video_path) ? "" : file.error();
    if (error.empty())
      error = captures.video.open(file, *video_format_for(options.video_path), options.video_width,
                                  options.video_height, quality);
    if (!error.empty()) return failed_open(error, kExitVideoFailed);
  }
  if (const std::string error = captures.sound.open(outputs, options.wav_path, options.opl_log_path,
                                                    options.opl_bus_log_path, options.vgm_path);
      !error.empty())
    return failed_open(error, 1);
  OutputFile* text_files[2] = {nullptr, nullptr};
  const std::string* text_paths[2] = {&options.text_path, &options.text_raw_path};
  for (int i = 0; i < 2; ++i) {
    if (text_paths[i]->empty()) continue;
    text_files[i] = &outputs.add();
    if (!text_files[i]->open(*text_paths[i])) return failed_open(text_files[i]->error(), 1);
  }
  if (!options.png_pattern.empty() &&
      options.png_pattern.find('/', options.png_pattern.find("%d")) == std::string::npos) {
    // The frames' folder (unless the number names folders), tried with a first file that is
    // then removed.
    char first[4096];
    std::snprintf(first, sizeof first, options.png_pattern.c_str(), 0);
    OutputFile probe;
    if (!probe.open(first)) {
      if (probe.stopped()) return stopped(SignalWatch::first());
      report(probe.error());
      return 1;
    }
  }

  // Each run to its end; a run that is stopped ends them all.
  int program_code = 0;
  std::unique_ptr<HeadlessHost> host;
  for (const HeadlessRun& run : runs) {
    host = std::make_unique<HeadlessHost>(
        name, options, captures, run.key_at_seconds,
        runs.size() > 1 ? std::string(run.program.name) + ", " : std::string());
    const int code = pc::run(run.program, *host, options.pc);
    if (program_code == 0) program_code = code;
    host->clear_progress();
    host->check();
    if (host->stop() != Stop::none) break;
    if (recording && runs.size() > 1) captures.video.hold(LeftScreen().frame, run.hold_seconds);
  }

  // The files are completed, unless the run was stopped.
  std::string video_error;
  if (recording) {
    if (host->stop() == Stop::none || host->stop() == Stop::video_failed) {
      video_error = captures.video.finish();
    } else {
      captures.video.abandon();
    }
  }
  captures.sound.close(pc::opl_samples_made());
  write_text_files(text_files[0], text_files[1]);
  for (OutputFile* f : text_files)
    if (f) f->close();
  host->check();  // a signal while the files were completed counts too

  Stop stop = host->stop();
  if (stop == Stop::none && !video_error.empty()) stop = Stop::video_failed;
  if (stop != Stop::none) {
    outputs.discard();
    if (stop == Stop::signalled) return stopped(host->signal());
    report(stop == Stop::video_failed ? video_error : outputs.error());
    return stop == Stop::video_failed ? kExitVideoFailed : 1;
  }

  // The closing text, as the window host prints it (not into a capture on standard output), is
  // part of the run: when it cannot be written, no file takes its name.
  bool stdout_taken = false;
  for (const OutputName& n : output_names(options))
    if (!n.pattern && names_open_file(n.path, STDOUT_FILENO)) stdout_taken = true;
  if (!options.quiet && !stdout_taken) {
    if (const std::string error = print_final_text_screen(stdout); !error.empty()) {
      outputs.discard();
      report(error);
      return 1;
    }
  }
  if (const int signal = SignalWatch::first(); signal != 0) {
    outputs.discard();
    return stopped(signal);
  }
  if (const std::string error = outputs.commit(); !error.empty()) {
    outputs.discard();
    report(error);
    return 1;
  }

  int code = program_code;
  if (const std::string missed = host->missed_frames(); !missed.empty()) {
    report(missed);
    if (code == 0) code = 1;
  }
  return code;
}

}  // namespace

int run_headless(const pc::Program& program, const Options& options) {
  return run_all(program.name, {{program, options.key_at_seconds, 0}}, options,
                 VideoQuality::record);
}

int record_video(const char* name, const std::vector<HeadlessRun>& runs, const Options& options,
                 VideoQuality quality) {
  Options video;
  video.video_path = options.video_path;
  video.video_width = options.video_width;
  video.video_height = options.video_height;
  video.pc = options.pc;
  video.quiet = true;
  return run_all(name, runs, video, quality);
}

}  // namespace host
