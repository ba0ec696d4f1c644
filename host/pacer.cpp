/*
 * Turns emulated time into waits through one anchor, the clock reading at which emulated time 0 is
 * due; stalls, resumes and sound queue drift are all absorbed by moving it.
 */
#include "host/pacer.h"

namespace host {
namespace {

double emulated_ms(pc::Time t) { return pc::time_to_seconds(t) * 1000.0; }

}  // namespace

Pacer::Pacer(const PaceSettings& settings, double clock_ms)
    : settings_(settings),
      anchor_ms_(clock_ms - settings.start_ahead_ms),
      last_wait_ms_(clock_ms) {}

Pace Pacer::pace(pc::Time now, double clock_ms) {
  const double due = anchor_ms_ + emulated_ms(now);
  Pace p;
  if (due - clock_ms > settings_.wait_ahead_ms) {
    p = Pace{true, due - clock_ms - settings_.resume_ahead_ms};
  } else if (settings_.yield_every_ms > 0 && clock_ms - last_wait_ms_ > settings_.yield_every_ms) {
    // Only waited() and resume() move last_wait_ms_, so a host that does not report its wait is
    // asked again at every tick.
    p = Pace{true, 0};
  }
  if (p.wait) ++waits_;
  // At 300 ms behind, the anchor moves 300 ms later and this tick becomes due now.
  if (clock_ms - due > kGiveUpBehindMs) {
    ++restarts_;
    anchor_ms_ += clock_ms - due;
  }
  return p;
}

void Pacer::waited(double clock_ms) { last_wait_ms_ = clock_ms; }

void Pacer::resume(pc::Time now, double clock_ms) {
  anchor_ms_ = clock_ms - emulated_ms(now);
  last_wait_ms_ = clock_ms;
}

void Pacer::sound_queued(double queued_ms) {
  queue_sum_ms_ += queued_ms;
  if (++readings_ < kSoundReadings) return;
  const double off_ms = queue_sum_ms_ / readings_ - kSoundQueueMs;
  if (off_ms > kSoundSlackMs || off_ms < -kSoundSlackMs) {
    ++corrections_;
    // A mean of 60 ms is 20 over, so the anchor moves 10 ms later and the queue drains during the
    // longer waits.
    anchor_ms_ += off_ms * kSoundPull;  // later while the queue is too long
  }
  queue_sum_ms_ = 0;
  readings_ = 0;
}

}  // namespace host
