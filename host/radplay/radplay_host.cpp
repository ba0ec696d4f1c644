/*
 * Feeds the player's sound to its outputs and decides when the run ends. A block of samples goes
 * to the captures and, when the sound device is open, straight into its queue. A tick looks for a
 * reason to stop, sleeps while that queue is over its cushion, and now and then redraws the
 * progress line. open() comes before the run and finish() after it, where stopped_ decides whether
 * the queued sound still plays out.
 */
#include "host/radplay/radplay_host.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "host/pacer.h"
#include "host/raw_terminal.h"
#include "host/signals.h"
#include "pc/pc.h"
#include "radplay/radplay_program.h"

namespace host {
namespace {

// Live, the play keeps this much sound queued: the sound device's cushion.
constexpr std::uint32_t kSoundQueueSamples =
    static_cast<std::uint32_t>(pc::kOplSampleHz * Pacer::kSoundQueueMs / 1000);

}  // namespace

RadplayHost::RadplayHost(const RadplayRun& run, const RadplayTimer& timer, Outputs& outputs)
    : run_(run), timer_(timer), outputs_(outputs) {
  progress_ = isatty(STDERR_FILENO);
}

bool RadplayHost::open(std::string& error) {
  error = captures_.open(outputs_, run_.wav_path, run_.opl_log_path, run_.opl_bus_log_path,
                         run_.vgm_path);
  if (!error.empty()) return false;
  // Volume 100 leaves the samples as they are. The device opens last, so a capture that fails to
  // open leaves it untouched.
  if (run_.live && !sound_.open(100, error)) {
    error = "no sound device: " + error;
    return false;
  }
  return true;
}

std::string RadplayHost::finish(std::uint64_t total_samples) {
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

void RadplayHost::on_opl_write(std::uint64_t sample, std::uint8_t reg, std::uint8_t value) {
  captures_.write(sample, reg, value);
}

void RadplayHost::on_opl_samples(const std::int16_t* samples, std::size_t count) {
  captures_.samples(samples, count);
  if (sound_.is_open()) {
    sound_.add(samples, count);
    sound_.flush();
  }
}

void RadplayHost::on_tick(pc::Time now) {
  check();
  // Paced by the sound device: keep its cushion queued.
  if (sound_.is_open()) {
    // Only a playing device empties its queue, so waiting on a paused one would not end. A signal
    // breaks the wait, and the next check() acts on it.
    while (sound_.playing() && sound_.queued_samples() > kSoundQueueSamples) {
      if (SignalWatch::first() != 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (++ticks_ % 16 == 0) show_progress(now);
}

void RadplayHost::check() {
  if (stopped_) return;
  write_failed_ = !outputs_.ok() && !outputs_.stopped();  // a stopped file is the signal's
  if (!write_failed_) signal_ = SignalWatch::first();
  // A failed write outranks a signal, and a signal outranks a key: the key is read, and so used
  // up, only when neither is there.
  if (!write_failed_ && signal_ == 0 && !RawTerminal::key_pressed()) return;
  stopped_ = true;
  pc::request_halt(write_failed_ ? 1 : signal_ != 0 ? exit_code_of_signal(signal_) : 0);
}

void RadplayHost::show_progress(pc::Time now) {
  if (!progress_) return;
  const auto wall = std::chrono::steady_clock::now();
  if (wall - last_shown_ < std::chrono::milliseconds(100)) return;
  last_shown_ = wall;
  shown_ = true;
  const std::string where = timer_.position(now);
  if (run_.live) {
    std::fprintf(stderr, "\r%s \033[K", where.c_str());
  } else {
    double fraction = 0;
    if (run_.loops > 0) {
      fraction = std::min(1.0, static_cast<double>(radplay_session.passes) / run_.loops);
    } else {
      fraction = std::min(1.0, pc::time_to_seconds(now) / pc::time_to_seconds(timer_.end_time()));
    }
    constexpr int kWidth = 30;
    // One of four passes gives 0.25, so 7 marks, 23 dots and 25%. The cap at 1.0 above keeps the
    // count of dots from going negative.
    const int filled = static_cast<int>(fraction * kWidth);
    std::fprintf(stderr, "\r[%s%s] %3d%%  %s \033[K", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '.').c_str(), static_cast<int>(fraction * 100),
                 where.c_str());
  }
  std::fflush(stderr);
}

}  // namespace host
