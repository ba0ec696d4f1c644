// SCROLLER.COM: the scroller's Parts on the real machine.
#include "dos/runtime.h"
#include "scroller/scroller.h"

const dos::ProgramEntry dos::program{scroller_reset_globals, scroller_main};
