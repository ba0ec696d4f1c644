/*
 * Hands the loader's reset and main functions to the shared entry.
 */
#include "loader/loader.h"
#include "host/main/main.h"

int main(int argc, char** argv) {
  return host::main(pc::Program{"loader", loader_reset_globals, loader_main}, argc, argv);
}
