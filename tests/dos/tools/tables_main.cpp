// TABLES.COM: the loader's start-up tables made on the real machine and written to TABLES.BIN,
// for the DOSBox test to compare with the native build's; it prints which arithmetic made them,
// "coprocessor" or "software". Exit code 0, or 1 when the file cannot be written.
#include <cstdint>

#include "dos/program.h"
#include "pc/pc.h"
#include "tests/dos/tools/loader_tables.h"

namespace {

using dos::offset_of;

void write_tables() {
  build_start_tables();
  std::uint16_t ax = 0x3C00;  // create
  if (!dos::int21(ax, 0, 0, offset_of("TABLES.BIN"))) pc::halt(1);
  const std::uint16_t handle = ax;
  for (int i = 0; i < kLoaderTableBlocks; ++i) {
    const LoaderTableBlock block = loader_table_blocks(i);
    ax = 0x4000;  // write
    if (!dos::int21(ax, handle, block.length, offset_of(block.bytes)) || ax != block.length) {
      pc::halt(1);
    }
  }
  ax = 0x3E00;  // close
  dos::int21(ax, handle, 0, 0);
  dos::write_text(1, dos::real_uses_coprocessor() ? "coprocessor\r\n" : "software\r\n");
}

void no_globals_to_reset() {}

}  // namespace

const dos::ProgramEntry dos::program{no_globals_to_reset, write_tables};
