// The program of the command-line radplay and of the web page's player, on the emulated PC:
// rad_install, rad_play, then it waits while the timer interrupt plays the module, counting
// the passes through the order list, until its caller's clock says the time is up.
#pragma once

#include <cstdint>
#include <string>

#include "rad/rad.h"

// How long a play may last, by the clock of whoever runs the program: the program says when
// the module starts to play, and asks before each wait how long is left.
class RadplayClock {
 public:
  virtual void started() = 0;
  // The time left, in microseconds rounded up (a long time may say less than it is); 0 when
  // the time is up.
  virtual std::uint32_t microseconds_left() = 0;

 protected:
  ~RadplayClock() = default;
};

// A session's status until rad_play has returned (a run stopped before then has it still).
inline constexpr RadStatus kRadplayNotStarted = 0xFF;

struct RadplaySession {
  const std::uint8_t* module = nullptr;  // validated by the caller, who keeps it
  std::uint16_t module_bytes = 0;
  RadplayClock* clock = nullptr;
  int loops = 0;  // ends after this many passes through the order list, when not 0
  RadStatus status = kRadplayNotStarted;  // what rad_play returned
  int passes = 0;                         // passes through the order list so far
};
extern RadplaySession radplay_session;

void radplay_reset_globals();
void radplay_main();

// Where the player is: "order   3/12  pattern  4  line 17  0:12.3", with the seconds since it
// started to play.
std::string radplay_position(double elapsed_seconds);

// The passes through the order list that end by a tick of the timer interrupt, counted as
// radplay_main counts them, found by walking the module's lines as the sequencer plays them
// (their breaks, speeds and the order list's jumps) without playing them: `passes`, at most
// `loops`, end at ticks 0 to `last_tick` (tick 0 plays the first line), the last of them at
// `end_tick`. So a render's length is known before it is made.
struct RadplayPasses {
  int passes = 0;
  std::uint64_t end_tick = 0;
};
RadplayPasses radplay_walk_passes(const RadModule& module, int loops, std::uint64_t last_tick);

// The timer's period while a module plays, in counts of the interval timer's 1193182 Hz: the
// standard 65536 for a slow-timer module, else the player's divisor for 50 Hz.
std::uint32_t radplay_tick_counts(const RadModule& module);

// Whether rad_play refused the module; not when the run was stopped before it returned.
inline bool radplay_refused(RadStatus status) {
  return status != 0 && status != kRadplayNotStarted;
}
// Why rad_play refused the module, for a status other than 0.
const char* radplay_refusal(RadStatus status);
