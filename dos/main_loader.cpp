// LOADER.COM: the loader's Parts on the real machine.
#include "dos/runtime.h"
#include "loader/loader.h"

const dos::ProgramEntry dos::program{loader_reset_globals, loader_main};
