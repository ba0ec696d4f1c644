/*
 * Hands the scroller's reset and main functions to the shared entry.
 */
#include "scroller/scroller.h"
#include "host/main/main.h"

int main(int argc, char** argv) {
  return host::main(pc::Program{"scroller", scroller_reset_globals, scroller_main}, argc, argv);
}
