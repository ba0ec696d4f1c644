// The front of the video capture: finds the encoder, linked into the program or as the module
// beside it, and hands it the run. Only a run that records a video loads the module, and with
// it FFmpeg's libraries.
#include "host/video_writer.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace host {
namespace {

using EncoderEntry = VideoEncoder* (*)();

// The folder of the running program, with its trailing slash; empty when it cannot be told.
std::string program_folder() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  const std::string exe(buf, static_cast<std::size_t>(n));
  return exe.substr(0, exe.rfind('/') + 1);
}

// The encoder's entry point, or an error text. The module is beside the program in a build,
// and in the library folder of its own once installed (BBSADS_LIB_FROM_BIN, from the program's
// folder). It stays loaded for the rest of the process: FFmpeg's libraries are not made to be
// unloaded.
EncoderEntry find_encoder(std::string& error) {
  if (void* linked = dlsym(RTLD_DEFAULT, kVideoEncoderEntry))
    return reinterpret_cast<EncoderEntry>(linked);
  const std::string folder = program_folder();
  std::string file = folder + kVideoModuleFile;
  if (access(file.c_str(), F_OK) != 0) file = folder + BBSADS_LIB_FROM_BIN "/" + kVideoModuleFile;
  if (access(file.c_str(), F_OK) != 0) {
    error = std::string("this build has no video capture (no ") + kVideoModuleFile +
            " beside the program or in " + folder + BBSADS_LIB_FROM_BIN +
            ": it is built where FFmpeg's libraries are installed)";
    return nullptr;
  }
  void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  void* entry = module ? dlsym(module, kVideoEncoderEntry) : nullptr;
  if (!entry) {
    const char* why = dlerror();
    error = std::string("the video capture cannot be loaded: ") + (why ? why : "no entry point");
    return nullptr;
  }
  return reinterpret_cast<EncoderEntry>(entry);
}

}  // namespace

struct VideoWriter::Impl {
  std::unique_ptr<VideoEncoder> encoder;
};

VideoWriter::VideoWriter() : impl_(std::make_unique<Impl>()) {}
VideoWriter::~VideoWriter() = default;

std::string VideoWriter::open(OutputFile& file, const VideoFormat& format, int width, int height,
                              VideoQuality quality) {
  std::string error;
  if (!impl_->encoder) {
    const EncoderEntry entry = find_encoder(error);
    if (!entry) return "cannot write " + file.path() + ": " + error;
    impl_->encoder.reset(entry());
  }
  // The container's index is written at the end, in front of the pictures or behind them.
  if (!file.seekable()) {
    file.fail(
        "a video is finished by writing its index, so it needs a file, not a pipe or a "
        "terminal");
    return file.error();
  }
  error = impl_->encoder->open(file.hand_over(), file.path(), format, width, height, quality);
  if (!error.empty()) impl_->encoder->close();
  return error;
}

void VideoWriter::frame(const pc::Frame& frame) {
  if (!impl_->encoder) return;
  next_refresh_ = run_start_ + frame.number + 1;
  impl_->encoder->frame(next_refresh_ - 1, frame.pixels, frame.text, frame.dac);
}

void VideoWriter::samples(const std::int16_t* samples, std::size_t count) {
  if (!impl_->encoder) return;
  samples_made_ += count;
  impl_->encoder->samples(samples, count);
}

void VideoWriter::hold(const pc::Frame& last, double seconds) {
  if (!impl_->encoder) return;
  // The hold ends on a refresh: the one nearest `seconds` after the sound, whose start the
  // sound then reaches with silence.
  constexpr double kRefreshSeconds = double(kRefreshRateDenominator) / kRefreshRateNumerator;
  const double end_seconds = double(samples_made_) / pc::kOplSampleHz + seconds;
  const auto end = std::max<std::uint64_t>(
      next_refresh_, static_cast<std::uint64_t>(std::llround(end_seconds / kRefreshSeconds)));
  for (; next_refresh_ < end; ++next_refresh_)
    impl_->encoder->frame(next_refresh_, last.pixels, last.text, last.dac);
  const auto end_samples =
      static_cast<std::uint64_t>(std::llround(double(end) * kRefreshSeconds * pc::kOplSampleHz));
  static const std::int16_t kSilence[4096] = {};
  while (samples_made_ < end_samples)
    samples(kSilence,
            static_cast<std::size_t>(std::min<std::uint64_t>(end_samples - samples_made_, 4096)));
  run_start_ = end;
}

std::string VideoWriter::finish() { return impl_->encoder ? impl_->encoder->finish() : ""; }

void VideoWriter::abandon() {
  if (impl_->encoder) impl_->encoder->close();
}

bool VideoWriter::failed() const { return impl_->encoder && impl_->encoder->failed(); }

}  // namespace host
