// LOADTIME.COM (and LDTIMESW.COM, without the coprocessor path): the loader as LOADER.COM runs
// it, with a timer handler of ours under the player's that notes at every tick of the BIOS
// clock how far the frame loop has come: half the loader's second animation angle, 0 through
// the start-up, 90 just before the first frame and 1 more (modulo 180) after each. The exit
// chain writes the notes to TIMING.TXT, one tick a line, for tests/dos/dosbox_bench.py, after
// a first line with the most stack the run took: the room under it is filled with a pattern at
// the start, and the lowest byte changed is found at the end.
#include <cstdint>

#include "advert/content.h"
#include "console/decimal.h"
#include "dos/program.h"
#include "loader/loader.h"
#include "pc/pc.h"

namespace {

constexpr pc::Addr kTimerVector = 4 * 8;
constexpr int kTicks = 640;  // 35 seconds of the BIOS's 18.2 Hz: the bench's longest run

std::uint8_t half_angles[kTicks];
volatile std::uint16_t ticks;
pc::FarPtr bios_timer, previous_exit_proc;

// The tune keeps the BIOS's rate, so the player passes every tick on to the handler it found.
void note_tick() {
  if (ticks < kTicks) {
    half_angles[ticks] = static_cast<std::uint8_t>(loader.second_angle / 2);
    ticks = ticks + 1;
  }
  pc::call_far(bios_timer);
}

void set_timer_vector(pc::FarPtr p) {
  pc::cli();
  pc::poke16(kTimerVector, p.offset);
  pc::poke16(kTimerVector + 2, p.segment);
  pc::sti();
}

extern "C" char __bss_end[];
constexpr std::uint8_t kUnused = 0xA5;
constexpr std::uint16_t kStackTop = 0xFFF0;  // where the start-up puts it

std::uint16_t stack_pointer() {
  std::uint16_t sp;
  asm volatile("movw %%sp, %0" : "=r"(sp));
  return sp;
}

void fill_stack_room() {
  volatile std::uint8_t* p = reinterpret_cast<volatile std::uint8_t*>(__bss_end);
  const std::uint16_t below = stack_pointer() - 64;
  for (std::uint16_t at = dos::offset_of(__bss_end); at < below; ++at) *p++ = kUnused;
}

std::uint16_t stack_used() {
  std::uint16_t at = dos::offset_of(__bss_end);
  while (*reinterpret_cast<volatile std::uint8_t*>(at) == kUnused) ++at;
  return static_cast<std::uint16_t>(kStackTop - at);
}

void write_line(std::uint16_t handle, std::uint16_t n);

// After the player's exit hook, which gives the timer back to us.
void write_notes() {
  const std::uint16_t stack = stack_used();
  pc::set_exit_proc(previous_exit_proc);
  set_timer_vector(bios_timer);
  std::uint16_t ax = 0x3C00;  // create
  if (!dos::int21(ax, 0, 0, dos::offset_of("TIMING.TXT"))) return;
  const std::uint16_t handle = ax;
  write_line(handle, stack);
  for (int i = 0; i < ticks; ++i) write_line(handle, half_angles[i]);
  ax = 0x3E00;  // close
  dos::int21(ax, handle, 0, 0);
}

// As LOADER.COM starts: its content, then its globals.
void start() {
  dos::read_content(&loader_content, nullptr);
  loader_reset_globals();
}

void write_line(std::uint16_t handle, std::uint16_t n) {
  char line[kDecimalChars + 2];
  int length = decimal_text(n, line);
  line[length++] = '\r';
  line[length++] = '\n';
  std::uint16_t ax = 0x4000;  // write
  dos::int21(ax, handle, static_cast<std::uint16_t>(length), dos::offset_of(line));
}

void timed_loader() {
  fill_stack_room();
  bios_timer = {pc::peek16(kTimerVector), pc::peek16(kTimerVector + 2)};
  previous_exit_proc = pc::exit_proc();
  pc::set_exit_proc(pc::far_proc(write_notes));
  set_timer_vector(pc::far_proc(note_tick));
  loader_main();
}

}  // namespace

const dos::ProgramEntry dos::program{start, timed_loader};
