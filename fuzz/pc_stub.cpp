// The parts of the PC that the music player touches, as a stub without time: ports answer FFh
// (the chip's status reads as idle), the vector table is a small array, far procedures are
// called at once. Enough to drive the sequencer tick by tick at fuzzing speed.
#include <cstdint>
#include <vector>

#include "console/console.h"
#include "pc/pc.h"

namespace pc {
namespace {

std::uint8_t low_memory[0x500];
std::vector<void (*)()> procs;
FarPtr exit_head;
bool interrupt_flag = true;

}  // namespace

void out8(std::uint16_t, std::uint8_t) {}
std::uint8_t in8(std::uint16_t) { return 0xFF; }
std::uint16_t peek16(Addr a) {
  return a + 1 < sizeof low_memory ? low_memory[a] | low_memory[a + 1] << 8 : 0;
}
void poke16(Addr a, std::uint16_t v) {
  if (a + 1 >= sizeof low_memory) return;
  low_memory[a] = v & 0xFF;
  low_memory[a + 1] = v >> 8;
}
void cli() { interrupt_flag = false; }
void sti() { interrupt_flag = true; }
bool interrupts_enabled() { return interrupt_flag; }
FarPtr far_proc(void (*proc)()) {
  for (std::size_t i = 0; i < procs.size(); ++i) {
    if (procs[i] == proc) return {static_cast<std::uint16_t>(0x100 + 16 * i), 0x1000};
  }
  procs.push_back(proc);
  return {static_cast<std::uint16_t>(0x100 + 16 * (procs.size() - 1)), 0x1000};
}
void call_far(FarPtr target) {
  const std::size_t i = (target.offset - 0x100u) / 16;
  if (target.segment == 0x1000 && i < procs.size()) procs[i]();
}
FarPtr exit_proc() { return exit_head; }
void set_exit_proc(FarPtr proc) { exit_head = proc; }

}  // namespace pc

void delay_ms(std::uint16_t) {}
