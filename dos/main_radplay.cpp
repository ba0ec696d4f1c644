// RADPLAY.COM: radplay for DOS (radplay/radplay_dos.h) on the real machine. Its command line comes
// from the PSP; the module goes into what the segment leaves between the zeroed data and the
// stack.
#include <cstdint>

#include "dos/program.h"
#include "radplay/radplay_dos.h"

extern "C" char __bss_end[];
extern "C" char __data_limit[];  // its address is where the stack's room begins (see com.ld)

namespace {

char command_line[128];

void start() {
  // The command tail: its length at 80h of the program's segment, the text from 81h.
  const auto* tail = reinterpret_cast<const volatile char*>(0x80);
  const int length = tail[0] & 0x7F;
  int n = 0;
  while (n < length && tail[1 + n] != '\r') {
    command_line[n] = tail[1 + n];
    ++n;
  }
  command_line[n] = 0;
  radplay_dos.command_line = command_line;
  radplay_dos.buffer = reinterpret_cast<std::uint8_t*>(__bss_end);
  radplay_dos.capacity =
      static_cast<std::uint16_t>(dos::offset_of(__data_limit) - dos::offset_of(__bss_end));
  radplay_dos_reset_globals();
}

}  // namespace

const dos::ProgramEntry dos::program{start, radplay_dos_main};
