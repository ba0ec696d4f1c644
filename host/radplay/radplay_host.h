// radplay's host: the player of loader on the emulated PC, live through the sound device (paced
// by it, a key on the terminal stops it) or rendered to the sound captures as fast as the host
// can, with a progress line on standard error when it is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "host/audio_files.h"
#include "host/output_file.h"
#include "host/radplay_clock.h"
#include "host/sound_device.h"
#include "pc/host.h"

namespace host {

// What a run of radplay plays to.
struct RadplayRun {
  // The captures, each empty when not asked for.
  std::string wav_path, opl_log_path, opl_bus_log_path, vgm_path;
  int loops = 0;      // the passes asked for (0: none), for the progress bar
  bool live = false;  // through the sound device
};

class RadplayHost : public pc::Host {
 public:
  RadplayHost(const RadplayRun& run, const RadplayTimer& timer, Outputs& outputs);

  // Opens the captures and, live, the sound device; false with the error otherwise.
  bool open(std::string& error);
  // Completes the outputs; the first error, or empty.
  std::string finish(std::uint64_t total_samples);

  void on_opl_write(std::uint64_t sample, std::uint8_t reg, std::uint8_t value) override;
  void on_opl_bus(std::uint64_t clock, pc::OplAccess access, std::uint8_t value) override {
    captures_.bus(clock, access, value);
  }
  bool wants_opl_bus() const override { return captures_.wants_bus(); }
  bool wants_samples() const override { return captures_.wants_samples() || run_.live; }
  std::uint32_t live_sample_block() const override {
    return run_.live ? 50 : 0;
  }  // about a millisecond
  void on_opl_samples(const std::int16_t* samples, std::size_t count) override;
  void on_tick(pc::Time now) override;

  // Stops the player at a key, a signal or a failed write; the halt is asked for once.
  void check();

  int signal() const { return signal_; }
  bool write_failed() const { return write_failed_; }
  bool stopped_by_key() const { return stopped_ && signal_ == 0 && !write_failed_; }

 private:
  void show_progress(pc::Time now);

  const RadplayRun run_;
  const RadplayTimer& timer_;
  Outputs& outputs_;
  bool progress_ = false;
  bool shown_ = false;
  bool stopped_ = false;
  bool write_failed_ = false;
  int signal_ = 0;
  std::uint64_t ticks_ = 0;
  std::chrono::steady_clock::time_point last_shown_;
  SoundCaptures captures_;
  SoundDevice sound_;
};

}  // namespace host
