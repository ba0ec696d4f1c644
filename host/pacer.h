// Pacing a run to a clock of the host's, whatever that clock is: the host reads its clock in
// milliseconds, asks at each tick whether to wait and for how long, and waits as it can (the
// window's program thread sleeps; the web page's program hands control back to the browser).
// Where the host can read how much sound waits in the device's queue, the pacer keeps that
// queue at its cushion: the sound device's clock and the host's drift apart slowly.
#pragma once

#include <cstdint>

#include "pc/host.h"

namespace host {

struct PaceSettings {
  // Wait once emulated time is this far ahead of the clock, until it is only this far ahead.
  double wait_ahead_ms = 2.0;
  double resume_ahead_ms = 0.5;
  // Wait (if only for no time) at least this often, for a host that must hand control back to
  // its event loop now and then; 0 for one that need not.
  double yield_every_ms = 0;
  // Emulated time 0 is this far before the clock's reading at the start: the program's start-up,
  // which shows and sounds nothing, takes that much less of the user's time.
  double start_ahead_ms = 0;
};

// What a tick asks of the host.
struct Pace {
  bool wait = false;
  double ms = 0;  // how long, at most; 0: hand control back and go on
};

class Pacer {
 public:
  // A run this far behind the clock (a stalled host) starts afresh instead of racing to catch
  // up.
  static constexpr double kGiveUpBehindMs = 250.0;
  // The sound queue's cushion: about 40 ms queued before the device plays, so the sound lags
  // the picture by that much. When the mean of 8 readings strays from it by more than 10 ms,
  // pacing moves half of the way back.
  static constexpr double kSoundQueueMs = 40.0;
  static constexpr double kSoundSlackMs = 10.0;
  static constexpr double kSoundPull = 0.5;
  static constexpr int kSoundReadings = 8;
  // The sound queue is read every so many ticks (emulated milliseconds).
  static constexpr int kSoundCheckTicks = 8;

  Pacer(const PaceSettings& settings, double clock_ms);

  // At a tick at emulated time `now` with the clock at `clock_ms`: whether to wait.
  Pace pace(pc::Time now, double clock_ms);
  // The host has waited: the clock after the wait.
  void waited(double clock_ms);
  // The clock stood still for the run (a hidden page): it goes on from `now`, with no catching
  // up.
  void resume(pc::Time now, double clock_ms);

  // Counts a tick; true on those at which the host reads its sound queue.
  bool sound_check_due() { return ++ticks_ % kSoundCheckTicks == 0; }
  // A reading of the sound queue, in milliseconds of sound.
  void sound_queued(double queued_ms);

  // Figures for measuring the host.
  std::uint64_t waits() const { return waits_; }
  std::uint64_t restarts() const { return restarts_; }        // fell too far behind
  std::uint64_t corrections() const { return corrections_; }  // moved for the sound queue

 private:
  PaceSettings settings_;
  double anchor_ms_;  // the clock's reading at emulated time 0
  double last_wait_ms_;
  double queue_sum_ms_ = 0;
  int readings_ = 0;
  std::uint64_t ticks_ = 0;
  std::uint64_t waits_ = 0, restarts_ = 0, corrections_ = 0;
};

}  // namespace host
