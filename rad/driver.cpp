// The timer driver and the player's lifecycle: install, play, stop, remove, the interrupt 8
// handler, the interval timer's rate and the exit hook that every termination runs.
#include "rad/player.h"

RadPlayer rad_player;

void rad_reset_globals() { rad_player = RadPlayer{}; }

namespace {

constexpr pc::Addr kTimerVectorOffset = pc::kVectorTable + 4 * 8;  // 20h
constexpr pc::Addr kTimerVectorSegment = kTimerVectorOffset + 2;   // 22h
constexpr std::uint16_t kPitCommand = 0x43;
constexpr std::uint16_t kPitChannel0 = 0x40;
constexpr std::uint8_t kPitChannel0Mode3 = 0x36;  // channel 0, low then high byte, square wave
constexpr std::uint16_t kPicCommand = 0x20;
constexpr std::uint8_t kEndOfInterrupt = 0x20;

void write_timer_vector(pc::FarPtr vector) {
  pc::poke16(kTimerVectorOffset, vector.offset);
  pc::poke16(kTimerVectorSegment, vector.segment);
}

}  // namespace

void rad_install() {
  RadPlayer& p = rad_player;
  if (p.installed) return;
  opl_detect();
  pc::cli();
  p.previous_timer_vector = {pc::peek16(kTimerVectorOffset), pc::peek16(kTimerVectorSegment)};
  p.previous_exit_proc = pc::exit_proc();
  pc::set_exit_proc(pc::far_proc(rad_exit_hook));
  write_timer_vector(pc::far_proc(rad_timer_handler));
  p.installed = 1;
  p.timer_fast = 0;
  pc::sti();
}

RadStatus rad_play(const RadModule& module) {
  RadPlayer& p = rad_player;
  if (!p.chip_present) return 1;
  if (!p.installed) return 2;
  rad_stop();
  opl_write(0x01, 0x20);  // waveform selection on
  opl_write(0x08, 0x00);
  opl_write(0xBD, 0x00);  // rhythm mode off
  p.module = module;
  if (const RadStatus status = module_check(module)) return status;
  module_walk(module, p.index);
  p.speed = p.index.initial_speed;
  if (p.index.slow_timer) {
    if (p.timer_fast) {
      pc::cli();
      p.timer_fast = 0;
      rad_restore_timer_rate();
      pc::sti();
    }
  } else if (!p.timer_fast) {
    pc::cli();
    p.timer_fast = 1;
    rad_set_timer_rate(kFastTimerHz);
    pc::sti();
  }
  // Entry 0 is taken as a pattern number without the jump-marker test; a marker there is a
  // number above 31 and plays as an empty pattern.
  p.read_position = module_pattern_offset(module, p.index, module_order_entry(module, p.index, 0));
  p.order_position = 0;
  p.countdown = 0;
  p.line = 0;
  p.playing = 1;  // last: a tick never sees a half-prepared state
  return 0;
}

void rad_stop() {
  rad_player.playing = 0;
  opl_reset();
}

void rad_remove() {
  RadPlayer& p = rad_player;
  if (!p.installed) return;
  pc::cli();
  write_timer_vector(p.previous_timer_vector);
  if (p.timer_fast) rad_restore_timer_rate();
  pc::sti();
  p.installed = 0;
}

void rad_exit_hook() {
  pc::set_exit_proc(rad_player.previous_exit_proc);
  rad_stop();
  rad_remove();
}

// The dividend is 1193080, not the timer's 1193182 Hz: 50 Hz gives 23861, 50.0055 interrupts a
// second. Rates below 19 Hz do not fit the 16-bit divisor; the player asks only for 50.
void rad_set_timer_rate(std::uint16_t rate_hz) {
  const std::uint16_t divisor = static_cast<std::uint16_t>(kTimerDividend / rate_hz);
  pc::out8(kPitCommand, kPitChannel0Mode3);
  pc::out8(kPitChannel0, divisor & 0xFF);
  pc::out8(kPitChannel0, divisor >> 8);
  rad_player.timer_divisor = divisor;
  rad_player.rate_accumulator = 0;
}

// Divisor 0 counts 65536: the standard 18.2065 Hz.
void rad_restore_timer_rate() {
  pc::out8(kPitCommand, kPitChannel0Mode3);
  pc::out8(kPitChannel0, 0x00);
  pc::out8(kPitChannel0, 0x00);
}

// Runs with interrupts off from start to end. At 50 Hz the accumulator wraps on 23861 of every
// 65536 interrupts; those go on to the previous handler (the system clock), so the time of day
// keeps its 18.2 Hz. The others are ended here.
void rad_timer_handler() {
  RadPlayer& p = rad_player;
  p.rate_accumulator = static_cast<std::uint16_t>(p.rate_accumulator + p.timer_divisor);
  rad_tick();
  if (p.timer_fast && p.rate_accumulator >= p.timer_divisor) {
    pc::out8(kPicCommand, kEndOfInterrupt);
    return;
  }
  pc::call_far(p.previous_timer_vector);
}
