// The radplay program on the emulated PC, shared by the command-line radplay and the web page:
// rad_install, rad_play, then it waits while the timer interrupt plays the module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/host.h"
#include "rad/rad.h"

struct RadplaySession {
  std::vector<std::uint8_t> bytes;  // the module, validated by the caller
  pc::Time end_time = 0;            // ends there at the latest
  int loops = 0;            // ends after this many passes through the order list, when not 0
  RadStatus status = 0xFF;  // what rad_play returned
  pc::Time play_time = 0;   // when it started to play
  int passes = 0;           // passes through the order list so far
};
extern RadplaySession radplay_session;

// The program that plays radplay_session's module.
pc::Program radplay_program();

// Where the player is: "order   3/12  pattern  4  line 17  0:12.3" (the time since it started
// to play at `now`).
std::string radplay_position(pc::Time now);

// Why rad_play refused the module, for a status other than 0.
const char* radplay_refusal(RadStatus status);
