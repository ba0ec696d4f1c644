#include "radplay/radplay_program.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "pc/pc.h"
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

const char* radplay_refusal(RadStatus status) {
  static const char* const kReasons[] = {"", "no OPL2 chip answers", "the player is not installed",
                                         "bad signature", "bad version"};
  return status < 5 ? kReasons[status] : "unknown";
}
