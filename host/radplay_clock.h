// radplay's clock on the emulated PC, for the command-line radplay and the web page: the play
// ends at an emulated time, and the position line counts from the moment it started to play.
#pragma once

#include <string>

#include "pc/host.h"
#include "radplay/radplay_program.h"

namespace host {

class RadplayTimer final : public RadplayClock {
 public:
  // Ends the play there at the latest.
  explicit RadplayTimer(pc::Time end_time = ~pc::Time{0}) : end_time_(end_time) {}

  void started() override { play_time_ = pc::now(); }
  std::uint32_t microseconds_left() override;

  pc::Time end_time() const { return end_time_; }
  pc::Time play_time() const { return play_time_; }
  // radplay_position at `now`.
  std::string position(pc::Time now) const;

 private:
  pc::Time end_time_;
  pc::Time play_time_ = 0;
};

}  // namespace host
