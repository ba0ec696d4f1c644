// The DOS side of the programs' start (what dos_main runs, supplied by each program's main file)
// and the runtime's helpers that the DOS programs share.
#pragma once

#include <cstdint>

struct LoaderContent;
struct ScrollerContent;

namespace dos {

// The program's own start-up (its globals and library units), then its main procedure. The
// runtime runs the exit chain and ends with exit code 0 when main returns. Before either, it
// takes from DOS the blocks that heap_blocks names (those main takes from the heap, in its
// order) and gives them back: when one does not fit, the program says "Not enough memory" and
// ends with exit code 203 before it has touched anything.
struct ProgramEntry {
  void (*reset_globals)();
  void (*main)();
  void (*heap_blocks)(void (*take)(std::uint16_t bytes)) = nullptr;  // none: no heap
};
extern const ProgramEntry program;

// The offset of a near pointer in the program's segment, which is all of a tiny-model address.
inline std::uint16_t offset_of(const volatile void* p) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p));
}

// int 21h with AX, BX, CX and DX; false when DOS sets the carry flag (AX then holds the error).
inline bool int21(std::uint16_t& ax, std::uint16_t bx, std::uint16_t cx, std::uint16_t dx) {
  std::uint16_t failed;
  asm volatile("int $0x21\n\tsbbw %1, %1"
               : "+a"(ax), "=r"(failed)
               : "b"(bx), "c"(cx), "d"(dx)
               : "cc", "memory");
  return !failed;
}

// Reads the program's content block into the records asked for (either may be null); a block
// that is missing or damaged ends the program with a message and exit code 1.
void read_content(LoaderContent* loader, ScrollerContent* scroller);

// Whether the loader's Real arithmetic found a coprocessor at start-up (real.cpp, in the programs
// that link it).
bool real_uses_coprocessor();

// Writes a NUL-terminated text to a DOS file handle (1: standard output, 2: standard error,
// where a run-time error's message goes).
void write_text(std::uint16_t handle, const char* text);

}  // namespace dos
