// What the compiler and the programs call besides pc/pc.h: the C library's block functions and
// the square root (the other mathematical functions are the maths library's own). The block
// functions work inside the program's segment (DS = ES), with the string instructions.
#include <cstddef>
#include <cstdint>

#include "dos/runtime.h"

using dos::offset_of;

extern "C" {

void* memcpy(void* dst, const void* src, std::size_t n) {
  std::uint16_t d = offset_of(dst), s = offset_of(src), c = static_cast<std::uint16_t>(n);
  asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(c) : : "memory");
  return dst;
}

void* memmove(void* dst, const void* src, std::size_t n) {
  if (offset_of(dst) <= offset_of(src) || offset_of(dst) >= offset_of(src) + n) {
    return memcpy(dst, src, n);
  }
  // Overlapping with the destination above: from the last byte down.
  std::uint16_t d = static_cast<std::uint16_t>(offset_of(dst) + n - 1);
  std::uint16_t s = static_cast<std::uint16_t>(offset_of(src) + n - 1);
  std::uint16_t c = static_cast<std::uint16_t>(n);
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(c) : : "memory");
  return dst;
}

void* memset(void* dst, int v, std::size_t n) {
  std::uint16_t d = offset_of(dst), c = static_cast<std::uint16_t>(n);
  asm volatile("rep stosb" : "+D"(d), "+c"(c) : "a"(static_cast<std::uint8_t>(v)) : "memory");
  return dst;
}

int memcmp(const void* a, const void* b, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(a);
  const auto* q = static_cast<const unsigned char*>(b);
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
  }
  return 0;
}

// The 387's square root, rounded to double by the precision the start-up sets: correctly
// rounded, as the native build's.
double sqrt(double x) {
  asm("fsqrt" : "+t"(x));
  return x;
}
}
