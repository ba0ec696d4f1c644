// SCROLLER.COM: the scroller's code on the real machine.
#include "advert/content.h"
#include "dos/program.h"
#include "scroller/scroller.h"

namespace {
void start() {
  dos::read_content(nullptr, &scroller_content);
  scroller_reset_globals();
}
}  // namespace

const dos::ProgramEntry dos::program{start, scroller_main, scroller_heap_blocks};
