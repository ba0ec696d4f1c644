// LOADER.COM: the loader's code on the real machine.
#include "advert/content.h"
#include "dos/program.h"
#include "loader/loader.h"

namespace {
void start() {
  dos::read_content(&loader_content, nullptr);
  loader_reset_globals();
}
}  // namespace

const dos::ProgramEntry dos::program{start, loader_main, loader_heap_blocks};
