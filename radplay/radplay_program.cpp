/*
 * Plays a module until the caller's clock or a number of passes ends it, and works out the same
 * passes in advance without sound. Both count by one rule: a table of 256 order positions, where
 * coming to a marked one ends the pass and starts a fresh table. radplay_main polls rad_player,
 * which the timer interrupt moves on, and takes its settings from radplay_session, filled before
 * the call. radplay_walk_passes moves a copy of its own through the module, so a change to the
 * sequencer or to the counting must be made on both sides.
 */
#include "radplay/radplay_program.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "pc/pc.h"
#include "rad/module.h"
#include "rad/player.h"

RadplaySession radplay_session;

void radplay_reset_globals() { rad_reset_globals(); }

// A pass ends where the order list comes back to a position already played in it: a jump
// marker, the wrap after the last entry, or a break within a one-entry list.
void radplay_main() {
  RadplaySession& session = radplay_session;
  rad_install();
  session.status = rad_play(RadModule{session.module, session.module_bytes});
  if (session.status != 0) return;
  session.clock->started();
  bool played[256] = {};
  played[0] = true;
  std::uint32_t changes = rad_player.pattern_changes;
  for (;;) {
    const std::uint32_t left_us = session.clock->microseconds_left();
    if (left_us == 0) return;
    // A rest under a millisecond is waited out exactly: with 400 us left, a whole delay_ms(1)
    // would overrun the clock by 600.
    if (left_us >= 1000) {
      delay_ms(1);
    } else {
      pc::busy_wait_us(left_us);
    }
    if (rad_player.pattern_changes == changes) continue;
    changes = rad_player.pattern_changes;
    const std::uint16_t position = rad_player.order_position & 0xFF;
    if (played[position]) {
      ++session.passes;
      if (session.loops != 0 && session.passes >= session.loops) return;
      // The position met again is the first of the next pass, so it is marked in the cleared
      // table: positions 0, 1, 2, 1, 2, 1 end passes at the second and the third 1.
      std::memset(played, 0, sizeof played);
    }
    played[position] = true;
  }
}

std::string radplay_position(double elapsed_seconds) {
  const RadPlayer& p = rad_player;
  const int entry = module_order_entry(p.module, p.index, p.order_position);
  char where[96];
  // In tenths, rounded before the minutes are split off: 59.96 s is "1:00.0", not "0:60.0".
  const long long tenths = std::llround(elapsed_seconds * 10);
  std::snprintf(where, sizeof where, "order %3u/%u  pattern %2d  line %2u  %lld:%02lld.%lld",
                p.order_position, p.index.order_length, entry < 0 ? -1 : entry, p.line,
                tenths / 600, tenths % 600 / 10, tenths % 10);
  return where;
}

namespace {

// The walk's copy of the sequencer's place in the module (rad/sequencer.cpp).
struct SequencerPlace {
  const RadModule& module;
  ModuleIndex index;
  std::uint8_t speed, countdown = 0, line = 0;
  std::uint16_t order_position = 0, read_position;

  // rad_next_pattern: the next order entry, jump markers followed.
  void next_pattern() {
    const std::uint16_t length = index.order_length;
    std::uint16_t position = order_position + 1;
    if (position >= length) position = 0;
    int entry = module_order_entry(module, index, position);
    // The low seven bits name the target, 0x83 going to position 3, which may hold a marker again.
    // Markers that lead round in a circle would never end, so after as many jumps as the list has
    // entries the walk falls back to position 0.
    for (std::uint16_t jumps = 0; entry >= 0 && (entry & kRadJumpMarker); ++jumps) {
      if (jumps >= length) {
        position = 0;
        entry = module_order_entry(module, index, 0);
        break;
      }
      position = entry & 0x7F;
      if (position >= length) position = 0;
      entry = module_order_entry(module, index, position);
    }
    order_position = position;
    read_position = module_pattern_offset(module, index, entry);
  }

  // seek_line: the first stored line numbered `target` or more.
  void seek_line(std::uint8_t target) {
    PatternWalk walk = pattern_walk(module, read_position);
    read_position = kNoLine;
    while (pattern_next_line(walk)) {
      if (walk.line >= target) {
        read_position = walk.line_at;
        return;
      }
    }
  }

  // rad_tick without the sound: true when the tick changed the pattern.
  bool tick() {
    if (countdown != 0) {
      --countdown;
      return false;
    }
    PatternWalk walk = pattern_walk(module, read_position);
    if (!pattern_next_line(walk)) {
      read_position = kNoLine;
    } else if (walk.line == line) {
      // A stored line further on is only looked at: read_position stays, and the line is found
      // again each time until `line` reaches its number.
      PatternEvent event;
      while (pattern_next_event(walk, event)) {
        if ((event.channel & 0x7F) > 8) continue;
        const std::uint8_t effect = event.effect & 0x0F;
        if (event.note != 0 && effect == 3) continue;  // a tone slide's note: nothing else
        // A break leaves at once, so events after it on the line are not read and a speed set
        // there has no effect. next_pattern must come before seek_line, which searches from the
        // read_position it sets.
        if (effect == 13 && event.parameter < kRadLines) {
          countdown = speed;  // the line with the break lasts one tick longer
          line = event.parameter;
          next_pattern();
          seek_line(event.parameter);
          return true;
        }
        if (effect == 15) speed = event.parameter;
      }
      read_position = walk.end == PatternEnd::none ? walk.at : kNoLine;
    }
    // Speed 6 gives 5 more ticks of waiting, six in all; speed 0 wraps to 255, so the line lasts
    // 256. A speed just read already counts for this line.
    countdown = static_cast<std::uint8_t>(speed - 1);
    if (++line != kRadLines) return false;
    line = 0;
    next_pattern();
    return true;
  }
};

}  // namespace

RadplayPasses radplay_walk_passes(const RadModule& module, int loops, std::uint64_t last_tick) {
  SequencerPlace place{module, {}, 0, 0, 0, 0, 0};
  module_walk(module, place.index);
  place.speed = place.index.initial_speed;
  place.read_position =
      module_pattern_offset(module, place.index, module_order_entry(module, place.index, 0));
  RadplayPasses found;
  bool played[256] = {};
  played[0] = true;
  // Here `loops` 0 returns at once with no pass, while in radplay_main it means no limit.
  for (std::uint64_t tick = 0; tick <= last_tick && found.passes < loops; ++tick) {
    if (!place.tick()) continue;
    const std::uint16_t position = place.order_position & 0xFF;
    if (played[position]) {
      ++found.passes;
      found.end_tick = tick;
      std::memset(played, 0, sizeof played);
    }
    played[position] = true;
  }
  return found;
}

std::uint32_t radplay_tick_counts(const RadModule& module) {
  ModuleIndex index;
  module_walk(module, index);
  return index.slow_timer ? 65536u : kTimerDividend / kFastTimerHz;
}

const char* radplay_refusal(RadStatus status) {
  static const char* const kReasons[] = {"", "no OPL2 chip answers", "the player is not installed",
                                         "bad signature", "bad version"};
  return status < 5 ? kReasons[status] : "unknown";
}
