#include "tools/radplay_program.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "pc/pc.h"
#include "rad/player.h"
#include "vga/console.h"

RadplaySession radplay_session;

namespace {

void radplay_reset() { rad_reset_globals(); }

// A pass ends where the order list comes back to a position already played in it: a jump
// marker, the wrap after the last entry, or a break within a one-entry list.
void radplay_main() {
  RadplaySession& session = radplay_session;
  rad_install();
  session.status =
      rad_play(RadModule{session.bytes.data(), static_cast<std::uint16_t>(session.bytes.size())});
  if (session.status != 0) return;
  session.play_time = pc::now();
  bool played[256] = {};
  played[0] = true;
  std::uint32_t changes = rad_player.pattern_changes;
  while (pc::now() < session.end_time) {
    const pc::Time left = session.end_time - pc::now();
    if (left >= pc::ms_to_time(1)) {
      delay_ms(1);
    } else {
      pc::busy_wait_us(
          static_cast<std::uint32_t>((left * 1000000 + pc::kClockHz - 1) / pc::kClockHz));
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

}  // namespace

pc::Program radplay_program() { return pc::Program{"radplay", radplay_reset, radplay_main}; }

std::string radplay_position(pc::Time now) {
  const double elapsed =
      pc::time_to_seconds(now > radplay_session.play_time ? now - radplay_session.play_time : 0);
  const RadPlayer& p = rad_player;
  const int entry = module_order_entry(p.module, p.index, p.order_position);
  char where[96];
  // In tenths, rounded before the minutes are split off: 59.96 s is "1:00.0", not "0:60.0".
  const long long tenths = std::llround(elapsed * 10);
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
