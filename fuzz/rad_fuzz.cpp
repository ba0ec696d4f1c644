// Arbitrary bytes through the module validation, then through the sequencer for a bounded
// number of timer interrupts, with the chip writes going to a stub PC. The bytes are copied
// into a block of exactly their length, so any read outside the module is caught by
// AddressSanitizer (a read position may name an offset past the end: it is checked when read).
// The order position and the line are checked after every tick.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "rad/player.h"
#include "rad/validate.h"

namespace {

constexpr int kTicks = 3000;

void check(bool condition) {
  if (!condition) std::abort();
}

// What rad_play prepares, without its signature and version checks, so that every input
// reaches the sequencer.
void start_unchecked(const RadModule& module) {
  RadPlayer& p = rad_player;
  p.playing = 0;
  p.module = module;
  module_walk(module, p.index);
  p.speed = p.index.initial_speed;
  p.read_position = module_pattern_offset(module, p.index, module_order_entry(module, p.index, 0));
  p.order_position = 0;
  p.countdown = 0;
  p.line = 0;
  p.playing = 1;
}

void run_ticks() {
  for (int i = 0; i < kTicks; ++i) {
    rad_timer_handler();
    const RadPlayer& p = rad_player;
    check(p.order_position == 0 || p.order_position < p.index.order_length);
    check(p.line < kRadLines);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const RadValidation validation = rad_validate(data, size);
  if (size > 0xFFFF) return 0;
  auto bytes = std::make_unique<std::uint8_t[]>(size);
  if (size > 0) std::memcpy(bytes.get(), data, size);
  const RadModule module{bytes.get(), static_cast<std::uint16_t>(size)};

  rad_reset_globals();
  rad_player.installed = 1;
  rad_player.chip_present = 1;
  const RadStatus status = rad_play(module);
  check(status == module_check(module));
  // A module that validates has the header that rad_play accepts.
  check(!validation.ok() || status == 0);
  if (status != 0) start_unchecked(module);
  run_ticks();
  rad_stop();
  return 0;
}
