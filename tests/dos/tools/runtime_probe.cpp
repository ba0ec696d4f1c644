// RTPROBE.COM: the DOS runtime's ways to end, and its interrupt entries, on the real machine,
// for the DOSBox test. The letter on the command line picks a case; exit procedures print
// their names to standard output, so the test sees which ran, in which order, with which code.
//   E  main returns             H  halt(7)               M  the heap runs out (203)
//   F  an invalid free (204)    B  Ctrl-Break (255)      C  Ctrl-C seen by DOS (255)
//   R  a halt inside the exit chain (9)
//   T  a timer handler of ours chained to the BIOS's for half a second of busy wait: prints
//      the handler's count and the BIOS's ticks
#include <cstdint>

#include "console/decimal.h"
#include "dos/program.h"
#include "pc/pc.h"

namespace {

void print(const char* text) { dos::write_text(1, text); }

void print_number(std::uint32_t n) {
  char digits[kDecimalChars + 1];
  digits[decimal_text(n, digits)] = 0;
  print(digits);
}

// Two exit procedures chained as a unit does it: each keeps the one before and puts it back.
pc::FarPtr before_first, before_second;
bool second_halts;

void first_exit() {
  pc::set_exit_proc(before_first);
  print("first ");
}

void second_exit() {
  pc::set_exit_proc(before_second);
  print("second ");
  if (second_halts) pc::halt(9);
}

void install_exit_procs() {
  before_first = pc::exit_proc();
  pc::set_exit_proc(pc::far_proc(first_exit));
  before_second = pc::exit_proc();
  pc::set_exit_proc(pc::far_proc(second_exit));
}

constexpr pc::Addr kTimerVector = 4 * 8;
constexpr pc::Addr kTicks = pc::kBiosData + 0x6C;
pc::FarPtr bios_timer;
volatile std::uint32_t timer_count;

void timer_handler() {
  timer_count = timer_count + 1;
  pc::call_far(bios_timer);  // the BIOS counts its tick and ends the interrupt
}

void timer_case() {
  pc::cli();
  bios_timer = {pc::peek16(kTimerVector), pc::peek16(kTimerVector + 2)};
  const pc::FarPtr ours = pc::far_proc(timer_handler);
  pc::poke16(kTimerVector, ours.offset);
  pc::poke16(kTimerVector + 2, ours.segment);
  pc::sti();
  const std::uint16_t ticks = pc::peek16(kTicks);
  pc::busy_wait_us(500000);
  const std::uint16_t elapsed = static_cast<std::uint16_t>(pc::peek16(kTicks) - ticks);
  pc::cli();
  pc::poke16(kTimerVector, bios_timer.offset);
  pc::poke16(kTimerVector + 2, bios_timer.segment);
  pc::sti();
  print_number(timer_count);
  print(" ");
  print_number(elapsed);
}

void probe() {
  // The command tail: its length at 80h of the program's segment, the text from 81h.
  const auto* tail = reinterpret_cast<const volatile char*>(0x81);
  char letter = 0;
  for (int i = 0; i < 16 && tail[i] != '\r'; ++i) {
    if (tail[i] != ' ') {
      letter = tail[i];
      break;
    }
  }
  if (letter == 'T') return timer_case();
  install_exit_procs();
  switch (letter) {
    case 'H':
      pc::halt(7);
    case 'M':
      for (;;) {
        const pc::Addr block = pc::heap_alloc(64000);
        pc::poke8(block + 63999, 0xA5);  // the block is memory of its own
        if (pc::peek8(block + 63999) != 0xA5) pc::halt(1);
      }
    case 'F':
      pc::heap_free(0x12345, 10);
      break;
    case 'B':
      asm volatile("int $0x1B");  // what the BIOS's keyboard interrupt does on Ctrl-Break
      pc::bios_key_waiting();
      break;
    case 'C':
      asm volatile("int $0x23");  // what DOS does when it sees Ctrl-C during one of its calls
      break;
    case 'R':
      second_halts = true;
      pc::halt(3);
    default:
      break;
  }
}

void nothing_to_reset() {}

}  // namespace

const dos::ProgramEntry dos::program{nothing_to_reset, probe};
