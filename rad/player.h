// The music player's global state and its inner procedures: the tick sequencer that reads the
// module in place, and the timer driver that runs one tick per timer interrupt.
#pragma once

#include <cstdint>

#include "pc/pc.h"
#include "rad/module.h"
#include "rad/opl.h"
#include "rad/rad.h"

// The slides of one channel. The three first fields are cleared at the start of every line;
// the tone slide's speed and target keep their values until an event changes them.
struct ChannelEffects {
  std::int8_t pitch_slide;   // added to the LinearPitch every tick
  std::int8_t volume_slide;  // subtracted from the volume every tick (negative: louder)
  std::uint8_t tone_slide_active;
  std::uint8_t tone_slide_speed;  // used as signed
  LinearPitch tone_slide_target;
};

// A read position that names no line header: the pattern has no further stored lines. Offset
// 0 is the signature, never a line header.
inline constexpr std::uint16_t kNoLine = 0;
// rad_channel_event's result when the event makes no pattern break.
inline constexpr std::uint8_t kNoBreak = 0xFF;

// Every field starts at 0 except the master volume, as in a freshly loaded program image.
struct RadPlayer {
  // Chip access.
  OplShadow shadow;
  std::uint8_t master_volume = 64;  // full scale; an initialised variable of the image
  std::uint8_t chip_present;

  // Sequencer.
  std::uint8_t playing;
  RadModule module;
  ModuleIndex index;
  std::uint8_t speed;
  std::uint8_t countdown;
  std::uint16_t order_position;
  std::uint8_t line;
  std::uint16_t read_position;  // kNoLine or the next stored line header
  ChannelEffects effects[9];
  // How many times rad_next_pattern has run: lets an observer see every pattern change,
  // also one that comes back to the same order position. The player itself never reads it.
  std::uint32_t pattern_changes;

  // Timer driver and lifecycle.
  std::uint8_t installed;
  std::uint8_t timer_fast;  // the player has set the timer to 50 Hz
  pc::FarPtr previous_timer_vector;
  pc::FarPtr previous_exit_proc;
  std::uint16_t rate_accumulator;
  std::uint16_t timer_divisor;
};
extern RadPlayer rad_player;

// Sequencer.
void rad_tick();
// Plays one channel event; the result is a pattern break's line 0-63, or kNoBreak.
std::uint8_t rad_channel_event(std::uint8_t channel, std::uint8_t note, std::uint8_t effect,
                               std::uint8_t parameter);
void rad_update_effects();
void rad_next_pattern();

// Timer driver.
inline constexpr std::uint32_t kTimerDividend = 1193080;
inline constexpr std::uint8_t kFastTimerHz = 50;
void rad_timer_handler();
void rad_exit_hook();
void rad_set_timer_rate(std::uint16_t rate_hz);
void rad_restore_timer_rate();
