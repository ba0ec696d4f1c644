/*
 * Answers in emulated time how much play is left and what position to show.
 */
#include "host/radplay_clock.h"

namespace host {

std::uint32_t RadplayTimer::microseconds_left() {
  const pc::Time now = pc::now();
  if (now >= end_time_) return 0;
  const pc::Time left = end_time_ - now;
  // Capped at a second: with the default end time the multiplication below would overflow.
  if (left >= pc::kClockHz) return 1000000;
  return static_cast<std::uint32_t>((left * 1000000 + pc::kClockHz - 1) / pc::kClockHz);
}

std::string RadplayTimer::position(pc::Time now) const {
  return radplay_position(pc::time_to_seconds(now > play_time_ ? now - play_time_ : 0));
}

}  // namespace host
