// The native build's loader tables (see loader_tables.h), written to a file for the DOSBox
// test to compare with what TABLES.COM makes on the DOS side.
#include <cstdio>

#include "tests/dos/tools/loader_tables.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: loader_tables OUT\n");
    return 2;
  }
  build_start_tables();
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) return 1;
  for (int i = 0; i < kLoaderTableBlocks; ++i) {
    const LoaderTableBlock block = loader_table_blocks(i);
    std::fwrite(block.bytes, 1, block.length, f);
  }
  return std::fclose(f) == 0 ? 0 : 1;
}
